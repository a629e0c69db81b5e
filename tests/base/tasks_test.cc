#include "base/tasks.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

namespace vantor {
namespace {

using namespace std::chrono_literals;

TEST(TasksTest, ShutdownCancelsAndWaits) {
  Tasks tasks;
  std::atomic<int> ended = 0;
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(tasks.Go([&](const Context& ctx) {
      EXPECT_TRUE(Is(ctx.WaitDone(), ErrCanceled));
      std::this_thread::sleep_for(20ms);  // still working after the cancel
      ++ended;
    }));
  }
  EXPECT_TRUE(tasks.Shutdown(5s));
  EXPECT_EQ(ended, 4) << "Shutdown returned before its tasks ended";
  EXPECT_TRUE(tasks.Ctx().Done());
  EXPECT_FALSE(tasks.Go([](const Context&) { ADD_FAILURE() << "ran after shut-down"; }));
}

TEST(TasksTest, ShutdownIsBounded) {
  auto release = std::make_shared<std::atomic<bool>>(false);
  {
    Tasks tasks;
    // A task that ignores its context.
    tasks.Go([release](const Context&) {
      while (!*release) std::this_thread::sleep_for(5ms);
    });
    auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(tasks.Shutdown(100ms));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    *release = true;  // the destructor waits for it
  }
}

TEST(TasksTest, DestructorWaitsForTasks) {
  std::atomic<bool> done = false;
  {
    Tasks tasks;
    tasks.Go([&](const Context& ctx) {
      (void)ctx.Wait(10s);
      done = true;
    });
  }
  EXPECT_TRUE(done);
}

#if !defined(_WIN32) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// What the process holds of its address space now (VmSize), in bytes.
rlim_t AddressSpaceInUse() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
  }
  return 0;
}

// When no thread can be made (here: the address space is used up, so no
// thread's stack fits), Go says no, as it does at shut-down; it never
// throws, and nothing counts as running, so Shutdown does not wait for a
// task that never began. In a process of its own: the limit stays there.
[[noreturn]] void GoWithNoThreadToBeHad() {
  Tasks tasks;
  rlimit limit{AddressSpaceInUse() + (1 << 20), RLIM_INFINITY};
  if (limit.rlim_cur <= (1 << 20) || setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(2);
  bool ran = false;
  bool went = tasks.Go([&ran](const Context&) { ran = true; });
  bool ended = tasks.Shutdown(1s);
  std::_Exit(!went && !ran && ended ? 0 : 1);
}

TEST(TasksDeathTest, NoThreadToBeHadIsARefusal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(GoWithNoThreadToBeHad(), ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
}  // namespace vantor
