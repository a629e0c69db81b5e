#include <time.h>

#include "base/time_format.h"

namespace vantor {

int LocalOffsetSeconds(WallTime t) {
  time_t secs = std::chrono::system_clock::to_time_t(t);
  struct tm local{};
  if (localtime_r(&secs, &local) == nullptr) return 0;
  return static_cast<int>(local.tm_gmtoff);
}

}  // namespace vantor
