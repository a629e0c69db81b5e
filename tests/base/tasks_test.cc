#include "base/tasks.h"

#include <gtest/gtest.h>

#include <atomic>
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

}  // namespace
}  // namespace vantor
