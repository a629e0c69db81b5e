#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

#include "base/files.h"
#include "support/filehost.h"

namespace vantor::testing {

FileHost::FileHost() {
  std::string script = std::string(VANTOR_SOURCE_DIR) + "/tools/devservice/filehost.py";
  std::string ready = (state_ / "ready.json").string();
  std::vector<std::string> args = {"/usr/bin/python3",    script,    "--root",
                                   root_.path().string(), "--state", state_.path().string(),
                                   "--ready-file",        ready};
  pid_ = fork();
  if (pid_ == 0) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    freopen("/dev/null", "w", stdout);
    execv(argv[0], argv.data());
    _exit(127);
  }
  for (int i = 0; i < 300; ++i) {
    if (auto text = ReadFile(ready)) {
      Json j = ParseJson(*text).value();
      origin_ = j["origin"].get<std::string>();
      ca_file_ = j["ca_file"].get<std::string>();
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  throw std::runtime_error("the file host did not start");
}

FileHost::~FileHost() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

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
