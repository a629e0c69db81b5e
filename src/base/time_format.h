// RFC 3339 times as the program writes and reads them: local offset, seconds
// fraction trimmed of trailing zeros (none at all on a whole second), "Z" when
// the offset is zero.
#ifndef VANTOR_BASE_TIME_FORMAT_H_
#define VANTOR_BASE_TIME_FORMAT_H_

#include <chrono>
#include <string>
#include <string_view>

#include "base/error.h"

namespace vantor {

using WallTime = std::chrono::system_clock::time_point;

// In the machine's local time zone.
std::string FormatTime(WallTime t);
// With a given offset from UTC, in seconds east of Greenwich.
std::string FormatTimeAt(WallTime t, int offset_seconds);

// Accepts any RFC 3339 date-time ("Z" or a numeric offset, any fraction).
Result<WallTime> ParseTime(std::string_view text);

// The local zone's offset from UTC at t, in seconds east (platform part).
int LocalOffsetSeconds(WallTime t);

}  // namespace vantor

#endif  // VANTOR_BASE_TIME_FORMAT_H_
