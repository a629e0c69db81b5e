#include "support/killed_writer.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace vantor::testing {

namespace {

// The temporary files of `path`'s writes (TempSibling's names) now in its
// folder.
std::vector<std::filesystem::path> Temporaries(const std::filesystem::path& path) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  const std::string prefix = path.filename().string() + ".";
  for (const auto& entry : std::filesystem::directory_iterator(path.parent_path(), ec)) {
    std::string name = entry.path().filename().string();
    if (name.starts_with(prefix) && name.ends_with(".tmp")) out.push_back(entry.path());
  }
  return out;
}

}  // namespace

Result<bool> KillWriterOnce(const std::vector<std::string>& args, const std::filesystem::path& path,
                            std::mt19937& rng, const std::function<bool()>& ready) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
  for (const auto& tmp : Temporaries(path)) std::filesystem::remove(tmp, ec);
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
  return !Temporaries(path).empty();
}

}  // namespace vantor::testing
