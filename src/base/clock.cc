#include "base/clock.h"

namespace vantor {

SystemClock& SystemClock::Instance() {
  static SystemClock clock;
  return clock;
}

}  // namespace vantor
