#include "support/fake_client.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/drawn.h"
#include "support/managed_windows_linux.h"

namespace vantor::testing {

FakeClient::FakeClient(const TempDir& dir, std::string name, std::vector<std::string> args,
                       Pixels pixels)
    : record_(dir / (name + ".json")), dump_(dir / (name + ".px")) {
  // A record left by an earlier client of the same name would answer
  // WaitFor before this one has drawn anything.
  std::error_code ignored;
  std::filesystem::remove(record_, ignored);
  std::string exe = std::string(VANTOR_FAKECLIENTS) + "/" + name;
  args.insert(args.begin(), {exe, "--record", record_.string()});
  if (pixels == kDumpPixels) args.insert(args.begin() + 3, {"--dump", dump_.string()});
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
}

FakeClient::~FakeClient() {
  if (pid_ > 0) {
    // The next client may get this one's window ids.
    auto windows = ManagedWindowsOf(pid_);
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    WaitUnmanaged(windows);
  }
}

Json FakeClient::Record() const {
  std::ifstream f(record_);
  std::stringstream s;
  s << f.rdbuf();
  auto j = ParseJson(s.str());
  return j ? *j : Json();
}

Json FakeClient::WaitFor(const std::function<bool(const Json&)>& ok) const {
  Json r;
  for (int i = 0; i < 250; ++i) {
    r = Record();
    if (!r.is_null() && ok(r)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return r;
}

Image FakeClient::Drawn() const { return ReadDrawn(dump_.string()); }

}  // namespace vantor::testing
