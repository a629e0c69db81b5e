#include "base/clock.h"

namespace vantor {

Result<void> Clock::WaitUntil(const Context& ctx,
                              std::chrono::steady_clock::time_point when) const {
  auto left = when - Monotonic();
  if (left <= left.zero()) {
    if (auto err = ctx.Err()) return *err;
    return Ok();
  }
  return ctx.Wait(left);
}

SystemClock& SystemClock::Instance() {
  static SystemClock clock;
  return clock;
}

}  // namespace vantor
