#include "base/context.h"

#include <gtest/gtest.h>

#include <thread>

namespace vantor {
namespace {

using namespace std::chrono_literals;

TEST(ContextTest, BackgroundWaitsTheWholeDuration) {
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(Context::Background().Wait(20ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
  EXPECT_FALSE(Context::Background().Err());
}

TEST(ContextTest, CancelWakesAWaiterEarly) {
  auto [ctx, cancel] = WithCancel(Context::Background());
  std::thread t([cancel = cancel] {
    std::this_thread::sleep_for(20ms);
    cancel();
  });
  auto r = ctx.Wait(1h);
  t.join();
  ASSERT_FALSE(r);
  EXPECT_TRUE(Is(r.error(), ErrCanceled));
  EXPECT_FALSE(Is(r.error(), ErrDeadlineExceeded));
  EXPECT_TRUE(Is(*ctx.Err(), ErrCanceled));
}

TEST(ContextTest, DeadlineEndsAWaitWithTheDeadlineError) {
  auto [ctx, cancel] = WithTimeout(Context::Background(), 30ms);
  auto r = ctx.Wait(1h);
  ASSERT_FALSE(r);
  EXPECT_TRUE(Is(r.error(), ErrDeadlineExceeded));
  cancel();  // cancelling after the deadline keeps the first reason
  EXPECT_TRUE(Is(*ctx.Err(), ErrDeadlineExceeded));
}

TEST(ContextTest, ShortWaitBeforeDeadlineSucceeds) {
  auto [ctx, cancel] = WithTimeout(Context::Background(), 1h);
  EXPECT_TRUE(ctx.Wait(5ms));
  EXPECT_FALSE(ctx.Done());
}

TEST(ContextTest, ParentCancellationReachesChildrenNotTheOtherWay) {
  auto parent = WithCancel(Context::Background());
  auto child = WithTimeout(parent.ctx, 1h);
  auto grandchild = WithCancel(child.ctx);
  auto sibling = WithCancel(parent.ctx);

  sibling.cancel();
  EXPECT_FALSE(parent.ctx.Done());
  EXPECT_FALSE(grandchild.ctx.Done());

  std::thread t([&] { parent.cancel(); });
  Error why = grandchild.ctx.WaitDone();
  t.join();
  EXPECT_TRUE(Is(why, ErrCanceled));
  EXPECT_TRUE(child.ctx.Done());
}

TEST(ContextTest, ChildOfDoneParentIsBornDoneAndDeadlinesOnlyShrink) {
  auto parent = WithTimeout(Context::Background(), 50ms);
  auto later = WithTimeout(parent.ctx, 1h);
  EXPECT_EQ(later.ctx.Deadline(), parent.ctx.Deadline());
  auto sooner = WithTimeout(parent.ctx, 1ms);
  EXPECT_LT(*sooner.ctx.Deadline(), *parent.ctx.Deadline());

  parent.cancel();
  auto born = WithCancel(parent.ctx);
  ASSERT_TRUE(born.ctx.Err());
  EXPECT_TRUE(Is(*born.ctx.Err(), ErrCanceled));
}

TEST(ContextTest, ChildrenLeaveTheirParentWhenTheyEnd) {
  auto parent = WithCancel(Context::Background());
  {
    auto cancelled = WithCancel(parent.ctx);
    auto dropped = WithTimeout(parent.ctx, 1h);
    auto grandchild = WithCancel(dropped.ctx);
    EXPECT_EQ(parent.ctx.Children(), 2u);
    cancelled.cancel();
    EXPECT_EQ(parent.ctx.Children(), 1u) << "a cancelled child leaves at once";
    EXPECT_EQ(dropped.ctx.Children(), 1u);
  }
  EXPECT_EQ(parent.ctx.Children(), 0u) << "a child nobody holds leaves too";

  // One context per request, for a long time: the parent does not grow.
  for (int i = 0; i < 1000; ++i) {
    auto [ctx, cancel] = WithTimeout(parent.ctx, 20s);
    cancel();
  }
  for (int i = 0; i < 1000; ++i) (void)WithCancel(parent.ctx);
  EXPECT_EQ(parent.ctx.Children(), 0u);

  // Cancelling still reaches a child that is still held.
  auto held = WithCancel(parent.ctx);
  parent.cancel();
  EXPECT_TRUE(held.ctx.Done());
  EXPECT_EQ(parent.ctx.Children(), 0u);
}

}  // namespace
}  // namespace vantor
