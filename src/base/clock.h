// Wall-clock and monotonic time behind an interface, so timed behaviour (idle
// locks, rates per hour, code periods) can be tested on a clock the test moves.
#ifndef VANTOR_BASE_CLOCK_H_
#define VANTOR_BASE_CLOCK_H_

#include <chrono>

#include "base/context.h"

namespace vantor {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::system_clock::time_point Now() const = 0;
  virtual std::chrono::steady_clock::time_point Monotonic() const = 0;
  // Sleeps until Monotonic() reaches `when`, or until the context ends (then
  // its error). The default sleeps in real time for the difference; a clock
  // that tests move wakes its sleepers when it is moved.
  virtual Result<void> WaitUntil(const Context& ctx,
                                 std::chrono::steady_clock::time_point when) const;
};

// The real clocks.
class SystemClock final : public Clock {
 public:
  std::chrono::system_clock::time_point Now() const override {
    return std::chrono::system_clock::now();
  }
  std::chrono::steady_clock::time_point Monotonic() const override {
    return std::chrono::steady_clock::now();
  }
  static SystemClock& Instance();
};

}  // namespace vantor

#endif  // VANTOR_BASE_CLOCK_H_
