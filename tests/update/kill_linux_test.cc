// However applyUpdate ends (killed at a random moment between taking the
// offer and finishing the swap, on a disk slow enough that kills also land
// between two renames), the program at the executable's path starts the next
// time: the old one or the new one, whole, and the start-up's clean-up leaves
// it so.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <random>
#include <thread>

#include "base/files.h"
#include "support/temp_dir.h"
#include "update/update.h"

extern char** environ;

namespace vantor::update {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A build of the payload program: its own bytes, a megabyte of noise (a
// download and a flush long enough to be killed in), and its tag.
std::string Build(const std::string& payload, std::mt19937& rng, const char* tag) {
  std::string out = payload;
  std::uniform_int_distribution<int> byte(0, 255);
  for (int i = 0; i < (1 << 20); ++i) out.push_back(static_cast<char>(byte(rng)));
  return out + "\nvantor-payload:" + tag;
}

// Starts args[0] with args; with `slow`, on the slow disk (its renames,
// links and flushes written to `log` when one is given). The child only
// calls exec: everything is made before the fork.
pid_t Start(const std::vector<std::string>& args, bool slow, int out_fd = -1,
            const std::string& log = "") {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  if (slow) env.push_back(std::string("LD_PRELOAD=") + SLOW_DISK);
  if (!log.empty()) env.push_back("SLOW_DISK_LOG=" + log);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    if (out_fd >= 0) dup2(out_fd, 1);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  return pid;
}

// What the program at `path` prints when started; empty when it does not
// start or fails.
std::string Started(const fs::path& path) {
  int out[2];
  if (pipe(out) != 0) return "";
  pid_t pid = Start({path.string()}, false, out[1]);
  close(out[1]);
  std::string text;
  char buf[256];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : "";
}

TEST(UpdateKillTest, TheExecutableAlwaysStartsOldOrNew) {
  testing::TempDir dir;
  const fs::path exe = dir / "vantor-app", ready = dir / "ready", fresh = dir / "fresh";
  auto payload = ReadFile(UPDATE_PAYLOAD);
  ASSERT_TRUE(payload) << payload.error().Message();
  std::mt19937 rng(2212);
  const std::string old_build = Build(*payload, rng, "old"),
                    new_build = Build(*payload, rng, "new");
  ASSERT_TRUE(WriteFileAtomic(fresh, new_build));

  // The old program back in place (no need to flush: no power is cut here).
  auto reset = [&] {
    for (const fs::path& p : {ready, NewPath(exe), OldPath(exe), exe}) fs::remove(p);
    std::ofstream(exe, std::ios::binary) << old_build;
    fs::permissions(exe, fs::perms::owner_all);
  };
  // Starts the helper and waits until its apply begins; the time it began.
  auto begin = [&](pid_t& pid, const std::string& log = "") {
    pid = Start({UPDATE_APPLIER, exe.string(), fresh.string(), ready.string()}, true, -1, log);
    for (int i = 0; i < 10000 && !fs::exists(ready); ++i) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(fs::exists(ready)) << "the helper did not get to the apply";
    return std::chrono::steady_clock::now();
  };

  // One apply left alone: how long a whole one takes here, that it works,
  // and the order in which it reaches the disk: the new file's data before
  // its rename over the executable, the folder's entry after it (either one
  // missing, a power cut could leave an empty program, or none).
  reset();
  pid_t pid = 0;
  const fs::path log = dir / "disk.log";
  auto started = begin(pid, log.string());
  int status = 0;
  waitpid(pid, &status, 0);
  const auto whole = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  ASSERT_EQ(Started(exe), "new");
  std::cout << "a whole apply: "
            << std::chrono::duration_cast<std::chrono::milliseconds>(whole).count() << " ms\n";
  std::vector<std::string> disk;
  {
    std::string text = ReadFile(log).value_or("");
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find('\n', at);
      disk.push_back(text.substr(at, end - at));
      at = end + 1;
    }
  }
  // Where `line` first comes at or after `from`.
  auto when = [&](const std::string& line, long from = 0) {
    return std::find(disk.begin() + std::min<long>(from, static_cast<long>(disk.size())),
                     disk.end(), line) -
           disk.begin();
  };
  const auto data = when("fsync " + NewPath(exe).string());
  const auto swap = when("rename " + NewPath(exe).string() + " " + exe.string());
  const auto folder = when("fsync " + dir.Path().string(), swap);
  std::string seen;
  for (const auto& line : disk) seen += line + "\n";
  EXPECT_LT(data, swap) << seen;
  EXPECT_LT(swap, static_cast<long>(disk.size())) << seen;
  EXPECT_GT(folder, swap) << seen;
  EXPECT_LT(folder, static_cast<long>(disk.size())) << seen;

  std::uniform_int_distribution<int64_t> at(
      0, std::chrono::duration_cast<std::chrono::microseconds>(whole).count() * 5 / 4);
  int olds = 0, news = 0;
  for (int run = 0; run < 100; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    reset();
    begin(pid);
    std::this_thread::sleep_for(std::chrono::microseconds(at(rng)));
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);

    // The next start: the program at the path runs, whole.
    auto text = ReadFile(exe);
    ASSERT_TRUE(text) << "no program at the executable's path";
    ASSERT_TRUE(*text == old_build || *text == new_build) << "a torn program";
    std::string said = Started(exe);
    ASSERT_EQ(said, *text == old_build ? "old" : "new");
    (said == "old" ? olds : news)++;
    // Its clean-up leaves it as it is and takes the leftovers away.
    ASSERT_TRUE(CleanupAfterUpdate(exe));
    ASSERT_EQ(Started(exe), said);
    EXPECT_FALSE(fs::exists(NewPath(exe)));
    EXPECT_FALSE(fs::exists(OldPath(exe)));
  }
  // Kills landed before the swap and after it: the runs covered the apply.
  EXPECT_GT(olds, 0);
  EXPECT_GT(news, 0);
}

}  // namespace
}  // namespace vantor::update
