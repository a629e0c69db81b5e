// The real clock, moved on by the test: time passes as ever (pairing polls,
// timeouts), and a step forward wakes whoever sleeps on it at once, as a
// quarter hour gone by would.
#ifndef VANTOR_TESTS_SUPPORT_SHIFTED_CLOCK_H_
#define VANTOR_TESTS_SUPPORT_SHIFTED_CLOCK_H_

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "base/clock.h"

namespace vantor::testing {

class ShiftedClock final : public Clock {
 public:
  std::chrono::system_clock::time_point Now() const override {
    return std::chrono::system_clock::now() + Shift();
  }
  std::chrono::steady_clock::time_point Monotonic() const override {
    return std::chrono::steady_clock::now() + Shift();
  }
  Result<void> WaitUntil(const Context& ctx,
                         std::chrono::steady_clock::time_point when) const override {
    std::unique_lock lock(mu_);
    for (;;) {
      if (auto err = ctx.Err()) return *err;
      auto left = when - (std::chrono::steady_clock::now() + shift_);
      if (left <= left.zero()) return Ok();
      // Short naps: the context has no way to wake this wait itself.
      moved_.wait_for(
          lock, std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(20)));
    }
  }
  void Shift(std::chrono::milliseconds by) {
    {
      std::lock_guard lock(mu_);
      shift_ += by;
    }
    moved_.notify_all();
  }

 private:
  std::chrono::milliseconds Shift() const {
    std::lock_guard lock(mu_);
    return shift_;
  }
  mutable std::mutex mu_;
  mutable std::condition_variable moved_;
  std::chrono::milliseconds shift_{0};
};

}  // namespace vantor::testing

#endif  // VANTOR_TESTS_SUPPORT_SHIFTED_CLOCK_H_
