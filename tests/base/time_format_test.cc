#include "base/time_format.h"

#include <gtest/gtest.h>

namespace vantor {
namespace {

using namespace std::chrono;

// 2026-12-15 07:10:23 UTC
const WallTime kBase = WallTime{seconds{1797318623}};

TEST(TimeFormatTest, Formats) {
  struct Row {
    const char* name;
    WallTime t;
    int offset;
    const char* want;
  } rows[] = {
      {"whole second has no fraction", kBase, 0, "2026-12-15T07:10:23Z"},
      {"half second writes .5", kBase + milliseconds(500), 0, "2026-12-15T07:10:23.5Z"},
      {"trailing zeros trimmed", kBase + microseconds(120), 0, "2026-12-15T07:10:23.00012Z"},
      {"nanoseconds kept", kBase + nanoseconds(1), 0, "2026-12-15T07:10:23.000000001Z"},
      {"negative offset", kBase, -3 * 3600, "2026-12-15T04:10:23-03:00"},
      {"offset crosses midnight", kBase, -(7 * 3600 + 30 * 60), "2026-12-14T23:40:23-07:30"},
      {"positive half-hour offset", kBase + milliseconds(1500), 5 * 3600 + 1800,
       "2026-12-15T12:40:24.5+05:30"},
      {"before the epoch", WallTime{} - seconds(1), 0, "1969-12-31T23:59:59Z"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(FormatTimeAt(row.t, row.offset), row.want) << row.name;
    auto back = ParseTime(row.want);
    ASSERT_TRUE(back) << row.name;
    EXPECT_EQ(*back, row.t) << row.name;
  }
}

TEST(TimeFormatTest, LocalFormReadsBack) {
  WallTime now = time_point_cast<WallTime::duration>(system_clock::now());
  std::string text = FormatTime(now);
  auto back = ParseTime(text);
  ASSERT_TRUE(back) << text;
  EXPECT_EQ(*back, now) << text;
}

TEST(TimeFormatTest, RejectsMalformed) {
  for (const char* bad :
       {"", "2026-12-15", "2026-12-15T07:10:23", "2026-13-01T00:00:00Z", "2026-02-30T00:00:00Z",
        "2026-12-15T24:00:00Z", "2026-12-15T07:10:23.Z", "2026-12-15T07:10:23+0300",
        "2026-12-15T07:10:23Zjunk", "2026-12-15 07:10:23Z"}) {
    EXPECT_FALSE(ParseTime(bad)) << "'" << bad << "'";
  }
}

TEST(TimeFormatTest, RejectsDatesTheClockCannotHold) {
  for (const char* far : {"9999-01-01T00:00:00Z", "0001-01-01T00:00:00Z"}) {
    EXPECT_FALSE(ParseTime(far)) << far;
  }
  for (const char* near : {"1900-01-01T00:00:00Z", "2200-12-31T23:59:59.5-03:00"}) {
    auto t = ParseTime(near);
    ASSERT_TRUE(t) << near;
    EXPECT_EQ(ParseTime(FormatTimeAt(*t, 0)).value(), *t) << near;
  }
}

}  // namespace
}  // namespace vantor
