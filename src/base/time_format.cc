#include "base/time_format.h"

#include <cstdio>

#include "base/strings.h"

namespace vantor {
namespace {

using std::chrono::days;
using std::chrono::duration_cast;
using std::chrono::nanoseconds;
using std::chrono::seconds;

// Days since 1970-01-01 to a civil date and back (proleptic Gregorian).
std::chrono::year_month_day CivilFromDays(int64_t z) {
  return std::chrono::year_month_day{std::chrono::sys_days{days{z}}};
}

Error BadTime(std::string_view text) {
  return Errorf("parsing time \"%.*s\": not an RFC 3339 time", static_cast<int>(text.size()),
                text.data());
}

bool Digits(std::string_view s, size_t at, size_t n, int& out) {
  if (at + n > s.size()) return false;
  int v = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

}  // namespace

std::string FormatTime(WallTime t) { return FormatTimeAt(t, LocalOffsetSeconds(t)); }

std::string FormatTimeAt(WallTime t, int offset_seconds) {
  auto ns_total = duration_cast<nanoseconds>(t.time_since_epoch()).count() +
                  int64_t{offset_seconds} * 1'000'000'000;
  int64_t secs = ns_total / 1'000'000'000;
  int64_t frac = ns_total % 1'000'000'000;
  if (frac < 0) {
    frac += 1'000'000'000;
    --secs;
  }
  int64_t day = secs / 86400;
  int64_t sod = secs % 86400;
  if (sod < 0) {
    sod += 86400;
    --day;
  }
  auto ymd = CivilFromDays(day);
  std::string out = Format("%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(ymd.year()),
                           static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                           static_cast<int>(sod / 3600), static_cast<int>(sod / 60 % 60),
                           static_cast<int>(sod % 60));
  if (frac != 0) {
    std::string digits = Format("%09lld", static_cast<long long>(frac));
    while (digits.back() == '0') digits.pop_back();
    out += '.';
    out += digits;
  }
  if (offset_seconds == 0) {
    out += 'Z';
  } else {
    int off = offset_seconds / 60;
    char sign = off < 0 ? '-' : '+';
    if (off < 0) off = -off;
    out += Format("%c%02d:%02d", sign, off / 60, off % 60);
  }
  return out;
}

Result<WallTime> ParseTime(std::string_view s) {
  int year, month, day, hour, minute, second;
  if (!Digits(s, 0, 4, year) || s.size() < 19 || s[4] != '-' || !Digits(s, 5, 2, month) ||
      s[7] != '-' || !Digits(s, 8, 2, day) || (s[10] != 'T' && s[10] != 't') ||
      !Digits(s, 11, 2, hour) || s[13] != ':' || !Digits(s, 14, 2, minute) || s[16] != ':' ||
      !Digits(s, 17, 2, second)) {
    return BadTime(s);
  }
  std::chrono::year_month_day ymd{std::chrono::year{year}, std::chrono::month{unsigned(month)},
                                  std::chrono::day{unsigned(day)}};
  if (!ymd.ok() || hour > 23 || minute > 59 || second > 59) return BadTime(s);
  size_t i = 19;
  int64_t frac_ns = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    size_t start = i;
    int64_t scale = 100'000'000;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      frac_ns += (s[i] - '0') * scale;
      scale /= 10;
      ++i;
    }
    if (i == start) return BadTime(s);
  }
  int offset = 0;
  if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) {
    ++i;
  } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    int oh, om;
    if (!Digits(s, i + 1, 2, oh) || i + 3 >= s.size() || s[i + 3] != ':' ||
        !Digits(s, i + 4, 2, om) || oh > 23 || om > 59) {
      return BadTime(s);
    }
    offset = (oh * 60 + om) * 60 * (s[i] == '-' ? -1 : 1);
    i += 6;
  } else {
    return BadTime(s);
  }
  if (i != s.size()) return BadTime(s);
  auto since = std::chrono::sys_days{ymd}.time_since_epoch() + std::chrono::hours{hour} +
               std::chrono::minutes{minute} + seconds{second} - seconds{offset};
  // The clock counts in fine units over a few centuries only; a date it
  // cannot hold is refused instead of wrapping around.
  constexpr int64_t kLimit = duration_cast<seconds>(WallTime::duration::max()).count() - 1;
  if (since.count() > kLimit || since.count() < -kLimit) {
    return Errorf("parsing time \"%.*s\": out of range", static_cast<int>(s.size()), s.data());
  }
  return WallTime{duration_cast<WallTime::duration>(since + nanoseconds{frac_ns})};
}

}  // namespace vantor
