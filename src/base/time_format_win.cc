#include <time.h>

#include "base/time_format.h"

namespace vantor {

int LocalOffsetSeconds(WallTime t) {
  __time64_t secs = std::chrono::system_clock::to_time_t(t);
  struct tm local{};
  if (_localtime64_s(&local, &secs) != 0) return 0;
  // _mkgmtime reads the broken-down local time as if it were UTC; the
  // difference to the real instant is the zone's offset at that moment.
  __time64_t as_utc = _mkgmtime64(&local);
  if (as_utc == -1) return 0;
  return static_cast<int>(as_utc - secs);
}

}  // namespace vantor
