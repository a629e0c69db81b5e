#include "support/killed_writer.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace vantor::testing {

Result<bool> KillWriterOnce(const std::vector<std::string>& args, const std::filesystem::path& path,
                            std::mt19937& rng, const std::function<bool()>& ready) {
  std::filesystem::path tmp = path;
  tmp += ".tmp";
  std::error_code ec;
  std::filesystem::remove(path, ec);
  std::filesystem::remove(tmp, ec);
  // Built before the fork: the child only calls exec.
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) return Errorf("fork failed");
  if (pid == 0) {
    execv(argv[0], argv.data());
    _exit(127);
  }
  // Let the writer get going (start-up time varies a lot, sanitizers and a
  // busy machine included), then kill it at a random moment. The bound only
  // keeps a writer that never gets going from holding the test forever.
  auto going = [&] { return std::filesystem::exists(path, ec) && (!ready || ready()); };
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!going() && std::chrono::steady_clock::now() < give_up) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid)
      return Errorf("writer ended by itself, status %d", status);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::uniform_int_distribution<int> delay_us(0, 20000);
  std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFSIGNALED(status)) return Errorf("writer ended by itself, status %d", status);
  return std::filesystem::exists(tmp, ec);
}

}  // namespace vantor::testing
