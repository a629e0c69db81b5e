#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

#include "base/files.h"
#include "support/filehost.h"
#include "support/local_server.h"

namespace vantor::testing {

FileHost::FileHost() {
  std::string script = std::string(VANTOR_SOURCE_DIR) + "/tools/devservice/filehost.py";
  std::string ready = (state_ / "ready.json").string();
  std::vector<std::string> args = {"/usr/bin/python3",    script,    "--root",
                                   root_.Path().string(), "--state", state_.Path().string(),
                                   "--ready-file",        ready};
  LocalServer server = StartLocalServer(std::move(args), ready, "the file host");
  pid_ = server.pid;
  origin_ = server.origin;
  ca_file_ = server.ca_file;
}

FileHost::~FileHost() { StopLocalServer(pid_); }

std::string FileHost::Put(const std::string& name, std::string_view content) {
  if (!WriteFileAtomic(root_ / name, content)) throw std::runtime_error("cannot write " + name);
  return Url("/" + name);
}

std::vector<Json> FileHost::Requests() const {
  std::vector<Json> out;
  auto text = ReadFile(state_ / "requests.jsonl");
  if (!text) return out;
  size_t start = 0;
  while (start < text->size()) {
    size_t end = text->find('\n', start);
    if (end == std::string::npos) end = text->size();
    if (end > start) out.push_back(ParseJson(text->substr(start, end - start)).value());
    start = end + 1;
  }
  return out;
}

}  // namespace vantor::testing
