#include "support/local_server.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

#include "base/files.h"
#include "base/json.h"

namespace vantor::testing {

LocalServer StartLocalServer(std::vector<std::string> args, const std::string& ready_file,
                             const std::string& what) {
  LocalServer server;
  server.pid = fork();
  if (server.pid == 0) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    freopen("/dev/null", "w", stdout);
    execv(argv[0], argv.data());
    _exit(127);
  }
  for (int i = 0; i < 300; ++i) {
    if (auto text = ReadFile(ready_file)) {
      Json j = ParseJson(*text).value();
      server.origin = j["origin"].get<std::string>();
      server.ca_file = j["ca_file"].get<std::string>();
      return server;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  StopLocalServer(server.pid);
  throw std::runtime_error(what + " did not start");
}

void StopLocalServer(int pid) {
  if (pid > 0) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
}

}  // namespace vantor::testing
