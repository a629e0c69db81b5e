#include "hunt/journal.h"

#include <gtest/gtest.h>

#include "base/files.h"
#include "hunt/tracker.h"
#include "hunt_fixtures.h"
#include "support/temp_dir.h"

namespace vantor::hunt {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using testing::LocalTime;
using testing::P;
using testing::R;
using vantor::testing::TempDir;

const WallTime kJournalT0 = LocalTime(2025, 3, 1, 14, 5, 9);

TEST(JournalTest, EntryLineForms) {
  std::string at = FormatTime(kJournalT0 + 500ms);
  std::string started = FormatTime(kJournalT0);
  struct Row {
    const char* name;
    Entry entry;
    std::string want;
  } rows[] = {
      {"hunt",
       {"hunt", kJournalT0 + 500ms, HuntHeader{"20250301-140509-rubinot", "rubinot", kJournalT0}},
       R"({"kind":"hunt","at":")" + at +
           R"(","hunt":{"id":"20250301-140509-rubinot","client":"rubinot","started":")" + started +
           R"("}})"},
      {"reading",
       {"reading", kJournalT0 + 500ms, std::nullopt, R(1, {{"loot", 2}})},
       R"({"kind":"reading","at":")" + at +
           R"(","reading":{"session_seconds":60,"values":{"loot":{"value":2,"approximate":false}},)"
           R"("verified":null}})"},
      {"event",
       {"event", kJournalT0 + 500ms, std::nullopt, std::nullopt, Event{kJournalT0, "waste", "a<b"}},
       R"({"kind":"event","at":")" + at + R"(","event":{"at":")" + started +
           R"(","kind":"waste","text":"a\u003cb"}})"},
      {"a party hunt",
       {"hunt", kJournalT0 + 500ms,
        HuntHeader{"20250301-140509-official", "official", kJournalT0, true}},
       R"({"kind":"hunt","at":")" + at +
           R"(","hunt":{"id":"20250301-140509-official","client":"official","started":")" +
           started + R"(","party":true}})"},
      {"a party reading",
       {"party", kJournalT0 + 500ms, std::nullopt, std::nullopt, std::nullopt,
        P(1, {{"<Ana>", 5}})},
       R"({"kind":"party","at":")" + at +
           R"(","party":{"session_seconds":60,"loot_type":"Market","loot":105,"supplies":100,)"
           R"("balance":5,"members":[{"name":"\u003cAna\u003e","leader":true,"loot":105,)"
           R"("supplies":100,"balance":5,"damage":0,"healing":0}],"consistent":true}})"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(EncodeEntry(row.entry), row.want) << row.name;
    auto back = DecodeEntry(row.want);
    ASSERT_TRUE(back) << row.name << ": " << back.error().Message();
    EXPECT_EQ(*back, row.entry) << row.name;
  }
}

TEST(JournalTest, ReaderToleratesATornLastLine) {
  std::string hunt = EncodeEntry({"hunt", kJournalT0, HuntHeader{"x", "y", kJournalT0}});
  std::string reading = EncodeEntry({"reading", kJournalT0, std::nullopt, R(2)});
  struct Row {
    const char* name;
    std::string text;
    size_t entries;
    bool torn;
    std::vector<int> bad;
  } rows[] = {
      {"empty", "", 0, false, {}},
      {"complete", hunt + "\n" + reading + "\n", 2, false, {}},
      {"torn last line", hunt + "\n" + reading.substr(0, 20), 1, true, {}},
      {"torn after a newline-less whole object", hunt + "\n" + reading, 1, true, {}},
      {"bad middle line skipped",
       hunt + "\n{\"kind\":\"what\"}\n\n" + reading + "\n",
       2,
       false,
       {2, 3}},
      {"a carriage return before the newline is white space", hunt + "\r\n", 1, false, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto got = ReadJournal(row.text);
    EXPECT_EQ(got.entries.size(), row.entries);
    EXPECT_EQ(got.torn_tail, row.torn);
    EXPECT_EQ(got.bad_lines, row.bad);
  }
}

TEST(JournalTest, FileJournals) {
  TempDir dir;
  fs::path folder = dir / "VantorLogin" / "hunts";
  OpenJournal open = FileJournals(folder);
  for (const char* bad : {"", "a/b", "a\\b", "20250301:140509", "../x"}) {
    auto j = open(bad);
    ASSERT_FALSE(j) << bad;
    EXPECT_TRUE(Is(j.error(), ErrInvalidHuntID)) << bad;
  }
  EXPECT_FALSE(fs::exists(folder)) << "a refused ID creates nothing";

  Entry e{"event", kJournalT0, std::nullopt, std::nullopt, Event{kJournalT0, "start", "x"}};
  for (int round = 0; round < 2; ++round) {  // the second open continues the file
    auto j = open("20250301-140509-rubinot");
    ASSERT_TRUE(j) << j.error().Message();
    ASSERT_TRUE((*j)->Write(e));
    ASSERT_TRUE((*j)->Close());
    EXPECT_FALSE((*j)->Close()) << "a second close reports the closed file";
    EXPECT_FALSE((*j)->Write(e));
  }
  auto text = ReadFile(folder / "20250301-140509-rubinot.jsonl");
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, EncodeEntry(e) + "\n" + EncodeEntry(e) + "\n");
}

// A writer killed inside its write leaves a line without its newline;
// continuing the journal must not run the next entry into it.
TEST(JournalTest, ContinuingDropsATornLastLine) {
  TempDir dir;
  OpenJournal open = FileJournals(dir.Path());
  Entry e{"event", kJournalT0, std::nullopt, std::nullopt, Event{kJournalT0, "start", "x"}};
  std::string whole = EncodeEntry(e) + "\n";
  std::string big(5000, 'x');  // a torn line longer than one read of the end
  struct Row {
    const char* name;
    std::string before, after;
  } rows[] = {
      {"whole lines stay", whole, whole + whole},
      {"a torn last line goes", whole + "{\"kind\":\"ev", whole + whole},
      {"a torn line longer than the read", whole + whole + big, whole + whole + whole},
      {"only a torn line", "{\"kind", whole},
      {"empty", "", whole},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    fs::path file = dir / "20250301-140509-rubinot.jsonl";
    ASSERT_TRUE(WriteFileAtomic(file, r.before));
    auto j = open("20250301-140509-rubinot");
    ASSERT_TRUE(j) << j.error().Message();
    ASSERT_TRUE((*j)->Write(e));
    ASSERT_TRUE((*j)->Close());
    auto text = ReadFile(file);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, r.after);
    auto read = ReadJournal(*text);
    EXPECT_TRUE(read.bad_lines.empty());
    EXPECT_FALSE(read.torn_tail);
  }
}

TEST(JournalTest, StartedHuntHasHeaderStartAndReading) {
  TempDir dir;
  Tracker tracker("rubinot", FileJournals(dir / "hunts"));
  auto r = R(12, {{"loot", 10}});
  ASSERT_FALSE(tracker.Observe(kJournalT0, r).error);
  std::string id = tracker.Hunt(kJournalT0)->id;
  auto text = ReadFile(dir / "hunts" / (id + ".jsonl"));
  ASSERT_TRUE(text) << text.error().Message();
  auto got = ReadJournal(*text);
  EXPECT_FALSE(got.torn_tail);
  EXPECT_TRUE(got.bad_lines.empty());
  ASSERT_EQ(got.entries.size(), 3u);
  EXPECT_EQ(got.entries[0].kind, "hunt");
  EXPECT_EQ(got.entries[0].hunt->id, id);
  EXPECT_EQ(got.entries[1].event->kind, "start");
  EXPECT_EQ(got.entries[2].reading, r);
}

}  // namespace
}  // namespace vantor::hunt
