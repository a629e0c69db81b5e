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

}  // namespace
}  // namespace vantor
