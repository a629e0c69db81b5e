#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

#include "base/files.h"
#include "http/http.h"
#include "support/devservice.h"
#include "support/local_server.h"

namespace vantor::testing {
namespace {

const char kPython[] = "/usr/bin/python3";

std::string Script() { return std::string(VANTOR_SOURCE_DIR) + "/tools/devservice/devservice.py"; }

std::string RunCapture(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) throw std::runtime_error("cannot run " + command);
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  if (pclose(p) != 0) throw std::runtime_error("failed: " + command);
  return out;
}

}  // namespace

DevService::DevService(std::vector<std::string> serve_options) {
  std::string state = state_.Path().string();
  world_ =
      ParseJson(RunCapture(std::string(kPython) + " " + Script() + " seed --state '" + state + "'"))
          .value();
  std::string ready = state + "/ready.json";
  std::vector<std::string> args = {kPython, Script(),       "serve", "--state",
                                   state,   "--ready-file", ready};
  args.insert(args.end(), serve_options.begin(), serve_options.end());
  LocalServer server = StartLocalServer(std::move(args), ready, "the service");
  pid_ = server.pid;
  origin_ = server.origin;
  ca_file_ = server.ca_file;
}

DevService::~DevService() { StopLocalServer(pid_); }

Json DevService::Control(const std::string& path, const Json& body) const {
  auto http = http::NewHttpClient({.timeout = std::chrono::seconds(20), .extra_ca_file = ca_file_});
  http::HttpRequest req{
      "POST", origin_ + path, {{"Content-Type", "application/json"}}, WriteJson(body)};
  auto res = http->Do(Context::Background(), req, 1 << 20);
  if (!res || res->status != 200) throw std::runtime_error("control " + path + " failed");
  return ParseJson(res->body).value();
}

}  // namespace vantor::testing
