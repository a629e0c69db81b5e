#include "analyser/copy.h"

#include <gtest/gtest.h>

#include "analyser/panels.h"

#include <chrono>

#include "tools/panelgen/panelgen.h"

namespace vantor::analyser {
namespace {

using namespace std::chrono;

TEST(CopyTest, CopyLines) {
  struct Row {
    const char* name;
    std::string text;
    std::vector<CopyLine> want;
  } rows[] = {
      {"case and spaces round the colon", "RAW XP/H :  1,000 ", {{"raw_xp_per_hour", "1,000"}}},
      {"session keeps its h", "Session: 01:23h", {{"session", "01:23h"}}},
      {"crlf line ends", "Loot: 5\r\nSupplies: 3\r\n", {{"loot", "5"}, {"supplies", "3"}}},
      {"empty value is ignored", "Loot:\nLoot:   \n", {}},
      {"a later line replaces", "Loot:\nLoot: 1\nLoot: 2", {{"loot", "2"}}},
      {"leading space is no label", " Loot: 1", {}},
      {"leading digit is no label", "1Loot: 1", {}},
      {"unknown labels ignored", "Session data: From a to b\nLoot Type: Market", {}},
      {"value keeps inner spaces", "Balance: -1,500 gp", {{"balance", "-1,500 gp"}}},
      {"panel order, not text order",
       "Healing/h: 9\nSession: 00:10h\nXP Gain: 2",
       {{"session", "00:10h"}, {"xp_gain", "2"}, {"healing_per_hour", "9"}}},
      {"labels are exact", "XP gains: 3\nRaw  XP Gain: 4", {}},
      {"empty text", "", {}},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(CopyLines(row.text), row.want) << row.name;
  }
}

Reading Sample() {
  Reading r;
  r.session_seconds = 3 * 3600 + 5 * 60;
  r.values["raw_xp_gain"] = {1234567, false};
  r.values["loot"] = {12345000, true};
  r.values["balance"] = {-1500, false};
  r.values["healing_per_hour"] = {0, false};
  return r;
}

TEST(CopyTest, CopyTextFormat) {
  auto start = sys_days(year{2025} / March / 1) + hours(14) + minutes(5) + seconds(9);
  auto end = start + hours(3) + minutes(5) + milliseconds(400);
  // The start in UTC-3, the end an hour later in its own zone.
  EXPECT_EQ(CopyText(Sample(), start, -3 * 3600, end, -2 * 3600),
            "Session data: From 2025-03-01, 11:05:09 to 2025-03-01, 15:10:09\n"
            "Session: 03:05h\n"
            "Raw XP Gain: 1,234,567\n"
            "Loot: 12,345,000\n"
            "Balance: -1,500\n"
            "Healing/h: 0");
  Reading long_session;
  long_session.session_seconds = 125 * 3600 + 59;
  EXPECT_EQ(CopyText(long_session, start, 0, start, 0),
            "Session data: From 2025-03-01, 14:05:09 to 2025-03-01, 14:05:09\n"
            "Session: 125:00h");
}

TEST(CopyTest, CopyTextReadsBack) {
  for (uint64_t seed : {1, 2, 3, 4}) {
    Reading r = panelgen::RandomReading(seed);
    auto t = system_clock::now();
    auto lines = CopyLines(CopyText(r, t, t + seconds(r.session_seconds)));
    ASSERT_EQ(lines.size(), 12u);
    char session[48];
    std::snprintf(session, sizeof session, "%02lld:%02lldh",
                  static_cast<long long>(r.session_seconds / 3600),
                  static_cast<long long>(r.session_seconds / 60 % 60));
    EXPECT_EQ(lines[0], (CopyLine{"session", session}));
    for (size_t i = 0; i < kFields.size(); ++i) {
      EXPECT_EQ(lines[i + 1].field, kFields[i]);
      EXPECT_EQ(lines[i + 1].printed, GroupThousands(r.values.at(std::string(kFields[i])).value));
    }
  }
}

TEST(CopyTest, IsSoloCopy) {
  Reading r = panelgen::RandomReading(9);
  std::string solo = panelgen::SoloCopy(r);
  EXPECT_TRUE(IsSoloCopy(solo));
  EXPECT_FALSE(IsSoloCopy(panelgen::PartyCopy(panelgen::RandomParty(9, 2))));
  // Any one label missing makes it incomplete.
  for (const char* label : {"Session:", "Raw XP Gain:", "Healing/h:"}) {
    std::string cut = solo;
    cut.replace(cut.find(label), 1, "#");
    EXPECT_FALSE(IsSoloCopy(cut)) << label;
  }
}

TEST(CopyTest, GroupThousands) {
  struct Row {
    int64_t v;
    const char* want;
  } rows[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1,000"},
      {-1500, "-1,500"},
      {1234567, "1,234,567"},
      {-999, "-999"},
      {INT64_MAX, "9,223,372,036,854,775,807"},
      {INT64_MIN, "-9,223,372,036,854,775,808"},
  };
  for (const auto& row : rows) EXPECT_EQ(GroupThousands(row.v), row.want) << row.v;
}

}  // namespace
}  // namespace vantor::analyser
