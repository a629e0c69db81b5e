// The hunt history over journals written into a folder of the test's own:
// solo and party hunts, a reset, damage of every kind, files that are no
// journal, the bin and back, the totals of a week and a month, and the CSV.
#include "hunt/history.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "analyser/copy.h"
#include "analyser/party.h"
#include "analyser/split.h"
#include "base/files.h"
#include "hunt/hunt_fixtures.h"
#include "hunt/journal.h"
#include "hunt/party_hunt.h"
#include "support/temp_dir.h"

namespace vantor::hunt {
namespace {

using namespace std::chrono_literals;
using testing::LocalTime;
using testing::R;

// Journal lines, written by the journal's own encoder where it has one.
std::string HuntLine(WallTime at, const std::string& id, const std::string& client,
                     WallTime started, const Json& extra = Json::object()) {
  Json j = ToJson(Entry{std::string(kEntryHunt), at, HuntHeader{id, client, started}, {}, {}});
  for (const auto& [k, v] : extra.items()) j["hunt"][k] = v;
  return WriteJson(j);
}
std::string ReadingLine(WallTime at, const analyser::Reading& r) {
  return EncodeEntry(Entry{std::string(kEntryReading), at, std::nullopt, r, std::nullopt});
}
std::string EventLine(WallTime at, const std::string& kind, const std::string& text) {
  return EncodeEntry(
      Entry{std::string(kEntryEvent), at, std::nullopt, std::nullopt, Event{at, kind, text}});
}
std::string PartyLine(WallTime at, const analyser::PartyReading& p) {
  Json j = Json::object();
  j["kind"] = "party";
  j["at"] = FormatTime(at);
  j["party"] = analyser::ToJson(p);
  return WriteJson(j);
}

analyser::PartyReading Party(int64_t minutes, int64_t a_balance, int64_t b_balance) {
  analyser::PartyReading p;
  p.session_seconds = minutes * 60;
  p.members = {
      {.name = "Knight One",
       .leader = true,
       .loot = a_balance + 100,
       .supplies = 100,
       .balance = a_balance},
      {.name = "Paladin Two", .loot = b_balance + 50, .supplies = 50, .balance = b_balance}};
  p.loot = p.members[0].loot + p.members[1].loot;
  p.supplies = 150;
  p.balance = a_balance + b_balance;
  p.consistent = true;
  return p;
}

class HistoryTest : public ::testing::Test {
 protected:
  void Write(const std::string& name, const std::vector<std::string>& lines,
             const std::string& tail = "") {
    std::ofstream f(dir_ / name, std::ios::binary);
    for (const auto& l : lines) f << l << "\n";
    f << tail;
    ASSERT_TRUE(f.good());
  }
  // A solo hunt of `minutes`, a reading a minute, balance 1000 and XP 5000 a
  // minute.
  void Solo(const std::string& id, WallTime started, int minutes) {
    std::vector<std::string> lines = {HuntLine(started, id, "official", started),
                                      EventLine(started, "start", "Hunt começou.")};
    for (int m = 1; m <= minutes; ++m) {
      lines.push_back(ReadingLine(started + std::chrono::minutes(m),
                                  R(m, {{"balance", 1000 * m}, {"xp_gain", 5000 * m}})));
    }
    Write(id + ".jsonl", lines);
  }
  std::vector<HuntSummary> List() {
    auto l = ListHunts(dir_.Path());
    EXPECT_TRUE(l) << l.error().Message();
    return l ? *l : std::vector<HuntSummary>{};
  }

  vantor::testing::TempDir dir_;
  const WallTime t0_ = LocalTime(2026, 12, 9, 14, 0, 0);  // a Wednesday
};

TEST_F(HistoryTest, SummariesOfEachKindOfJournal) {
  Solo("20261209-140000-official", t0_, 120);
  // A party hunt of an hour, the player named in the header.
  {
    WallTime start = t0_ + 3h;
    std::vector<std::string> lines = {HuntLine(start, "20261209-170000-rubinot", "rubinot", start,
                                               {{"party", true}, {"character", "Knight One"}})};
    for (int m = 1; m <= 60; ++m) {
      lines.push_back(PartyLine(start + std::chrono::minutes(m), Party(m, 3000 * m, -1000 * m)));
    }
    lines.push_back(EventLine(start + 30min, "idle", "Parado há 3 min."));
    Write("20261209-170000-rubinot.jsonl", lines);
  }
  // Reset: the old hunt's journal ends with the reset event.
  Write("20261208-100000-official.jsonl",
        {HuntLine(t0_ - 28h, "20261208-100000-official", "official", t0_ - 28h),
         ReadingLine(t0_ - 28h + 30min, R(30, {{"balance", -6000}, {"xp_gain", 90000}})),
         EventLine(t0_ - 27h, "reset", "Analyser zerado.")});
  struct Row {
    const char* id;
    bool party;
    int64_t seconds, balance;
    std::optional<int64_t> xp_per_hour, profit_per_hour;
    size_t events;
    std::string character;
  };
  const Row rows[] = {
      // Newest first. 60 min of 2000/min: 120000 in an hour.
      {"20261209-170000-rubinot", true, 3600, 120000, std::nullopt, 120000, 1, "Knight One"},
      // 120 min: 120000 balance, 600000 XP, over two hours.
      {"20261209-140000-official", false, 7200, 120000, 300000, 60000, 1, ""},
      // 30 min: -6000 and 90000 XP, doubled for the hour.
      {"20261208-100000-official", false, 1800, -6000, 180000, -12000, 1, ""},
  };
  auto list = List();
  ASSERT_EQ(list.size(), std::size(rows));
  for (size_t i = 0; i < list.size(); ++i) {
    const Row& row = rows[i];
    const HuntSummary& s = list[i];
    SCOPED_TRACE(row.id);
    EXPECT_EQ(s.id, row.id);
    EXPECT_EQ(s.party, row.party);
    EXPECT_EQ(s.seconds, row.seconds);
    EXPECT_EQ(s.balance, row.balance);
    EXPECT_EQ(s.xp_per_hour ? std::optional(s.xp_per_hour->per_hour) : std::nullopt,
              row.xp_per_hour);
    EXPECT_EQ(s.profit_per_hour ? std::optional(s.profit_per_hour->per_hour) : std::nullopt,
              row.profit_per_hour);
    EXPECT_EQ(s.events.size(), row.events);
    EXPECT_EQ(s.character, row.character);
    EXPECT_FALSE(s.damaged);
  }
}

// What a crash, a disk or a stranger leaves in the folder: each journal is
// listed with what it still says, flagged when lines were lost; what is no
// journal is left out. Nothing is written while reading.
TEST_F(HistoryTest, DamageAndStrangers) {
  const std::string r30 = ReadingLine(t0_ + 30min, R(30, {{"balance", 3000}}));
  const std::string r40 = ReadingLine(t0_ + 40min, R(40, {{"balance", 4000}}));
  struct Row {
    const char* name;
    std::vector<std::string> lines;
    std::string tail;
    bool listed;
    bool damaged;
    int64_t balance;
  };
  const std::vector<Row> rows = {
      {"cut in the middle of a line",
       {HuntLine(t0_, "a-1-official", "official", t0_), r30},
       r40.substr(0, r40.size() / 2),
       true,
       true,
       3000},
      {"a line of garbage",
       {HuntLine(t0_, "b-1-official", "official", t0_), "not json", r30},
       "",
       true,
       true,
       3000},
      {"the last reading damaged",
       {HuntLine(t0_, "c-1-official", "official", t0_), r30, r40.substr(0, r40.size() - 3) + "}"},
       "",
       true,
       true,
       3000},
      {"no hunt entry", {r30, r40}, "", true, true, 4000},
      {"a reading from the future",
       {HuntLine(t0_, "e-1-official", "official", t0_),
        ReadingLine(t0_ + 24h * 365 * 30, R(50, {{"balance", 5000}}))},
       "",
       true,
       false,
       5000},
      {"empty", {}, "", false, false, 0},
      {"no journal at all", {"hello", "world"}, "", false, false, 0},
  };
  char letter = 'a';
  for (const Row& row : rows)
    Write(std::string(1, letter++) + "-1-official.jsonl", row.lines, row.tail);
  Write("notes.txt", {"not a journal"});
  Solo("in-the-bin", t0_, 5);
  ASSERT_TRUE(MakeDirs(dir_ / "apagadas"));
  std::filesystem::rename(dir_ / "in-the-bin.jsonl", dir_ / "apagadas" / "in-the-bin.jsonl");
  auto before = ReadFile(dir_ / "a-1-official.jsonl");

  auto list = List();
  letter = 'a';
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string id = std::string(1, letter++) + "-1-official";
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& s) { return s.id == id; });
    ASSERT_EQ(it != list.end(), row.listed);
    if (!row.listed) continue;
    EXPECT_EQ(it->damaged, row.damaged);
    EXPECT_EQ(it->balance, row.balance);
    EXPECT_EQ(it->client, "official");
  }
  EXPECT_EQ(list.size(), 5u) << "no file of another kind, nothing from the bin";
  EXPECT_EQ(ReadFile(dir_ / "a-1-official.jsonl").value_or("<gone>"), before.value_or(""))
      << "reading changed the journal";
  // Opening one reads every line and says the same.
  auto opened = OpenHunt(dir_.Path(), "b-1-official");
  ASSERT_TRUE(opened) << opened.error().Message();
  EXPECT_TRUE(opened->summary.damaged);
  EXPECT_EQ(opened->readings, 1u);
}

TEST_F(HistoryTest, ManyFilesAndAHugeOne) {
  for (int i = 0; i < 10000; ++i) {
    WallTime start = t0_ + std::chrono::minutes(i);
    std::string id = "h" + std::to_string(i) + "-x-official";
    Write(id + ".jsonl", {HuntLine(start, id, "official", start),
                          ReadingLine(start + 1min, R(1, {{"balance", i}}))});
  }
  auto list = List();
  ASSERT_EQ(list.size(), 10000u);
  EXPECT_EQ(list.front().balance, 9999) << "newest first";
  // Twelve hours of readings every second, about 2 MB of lines: the chart
  // keeps at most 2000 points, the first and the last among them.
  {
    std::string text = HuntLine(t0_, "long-official", "official", t0_) + "\n";
    for (int s = 60; s <= 12 * 3600; s += 10) {
      text += ReadingLine(t0_ + std::chrono::seconds(s), R(s / 60, {{"balance", s}})) + "\n";
    }
    std::ofstream(dir_ / "long-official.jsonl", std::ios::binary) << text;
  }
  auto view = OpenHunt(dir_.Path(), "long-official");
  ASSERT_TRUE(view) << view.error().Message();
  EXPECT_GT(view->readings, kMaxChartPoints);
  EXPECT_LE(view->points.size(), kMaxChartPoints);
  EXPECT_GE(view->points.size(), kMaxChartPoints / 2) << "thinned, not emptied";
  EXPECT_EQ(view->points.front().balance, 60);
  EXPECT_EQ(view->points.back().balance, 12 * 3600);
  EXPECT_EQ(view->points.back().seconds, 12 * 3600);
  for (size_t i = 1; i < view->points.size(); ++i) {
    EXPECT_LE(view->points[i - 1].seconds, view->points[i].seconds);
  }
}

TEST_F(HistoryTest, OpenedHuntHasItsSeriesEventsAndCopy) {
  Solo("20261209-140000-official", t0_, 90);
  auto view = OpenHunt(dir_.Path(), "20261209-140000-official");
  ASSERT_TRUE(view) << view.error().Message();
  ASSERT_EQ(view->points.size(), 90u);
  EXPECT_EQ(view->points[9], (ChartPoint{600, 10000, 50000, std::nullopt}));
  EXPECT_EQ(view->summary.events.size(), 1u);
  EXPECT_EQ(view->copy_text,
            analyser::CopyText(R(90, {{"balance", 90000}, {"xp_gain", 450000}}), t0_, t0_ + 90min));
  // A party hunt's chart carries the split's share: (3000 - 1000) * m / 2.
  Write("p-official.jsonl", {HuntLine(t0_, "p-official", "official", t0_, {{"party", true}}),
                             PartyLine(t0_ + 10min, Party(10, 30000, -10000))});
  auto party = OpenHunt(dir_.Path(), "p-official");
  ASSERT_TRUE(party) << party.error().Message();
  ASSERT_EQ(party->points.size(), 1u);
  EXPECT_EQ(party->points[0].share, 10000);
  EXPECT_EQ(party->points[0].xp, std::nullopt);
  // The stop's text, the split's lines after the copy.
  auto split = analyser::SplitLoot(Party(10, 30000, -10000));
  ASSERT_TRUE(split);
  EXPECT_EQ(party->copy_text, PartySummary(Party(10, 30000, -10000), *split, t0_, t0_ + 10min));
  EXPECT_NE(party->copy_text.find("Divisão: cada um"), std::string::npos);
}

TEST_F(HistoryTest, BinAndBack) {
  Solo("20261209-140000-official", t0_, 3);
  ASSERT_TRUE(DeleteHunt(dir_.Path(), "20261209-140000-official"));
  EXPECT_TRUE(List().empty());
  EXPECT_TRUE(std::filesystem::exists(dir_ / "apagadas" / "20261209-140000-official.jsonl"));
  EXPECT_TRUE(Is(OpenHunt(dir_.Path(), "20261209-140000-official").error(), ErrNoSuchHunt));
  ASSERT_TRUE(RestoreHunt(dir_.Path(), "20261209-140000-official"));
  EXPECT_EQ(List().size(), 1u);
  EXPECT_TRUE(Is(RestoreHunt(dir_.Path(), "20261209-140000-official").error(), ErrNoSuchHunt));
  // Deleted again after a journal of that name came back meanwhile.
  ASSERT_TRUE(DeleteHunt(dir_.Path(), "20261209-140000-official"));
  Solo("20261209-140000-official", t0_, 4);
  EXPECT_TRUE(Is(RestoreHunt(dir_.Path(), "20261209-140000-official").error(), ErrHuntExists));
}

// Names that are no plain journal name are refused by every operation that
// takes one, before anything is opened or moved.
TEST_F(HistoryTest, HostileNames) {
  ASSERT_TRUE(WriteFileAtomic(dir_ / "settings.json", "{}"));
  Solo("x-official", t0_, 2);
  const std::string absolute = (dir_ / "x-official").string();
  for (const std::string& id :
       {std::string("../settings"), std::string("../settings.json"), absolute, std::string("a:b"),
        std::string("a\\b"), std::string(""), std::string(".."), std::string("a\nb")}) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(Is(OpenHunt(dir_.Path(), id).error(), ErrInvalidHuntID));
    EXPECT_TRUE(Is(DeleteHunt(dir_.Path(), id).error(), ErrInvalidHuntID));
    EXPECT_TRUE(Is(RestoreHunt(dir_.Path(), id).error(), ErrInvalidHuntID));
  }
  EXPECT_TRUE(std::filesystem::exists(dir_ / "settings.json"));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "x-official.jsonl"));
}

TEST_F(HistoryTest, WeekAndMonthTotals) {
  // Now: Wednesday 2026-12-09 20:00. The week began on Sunday the 6th, the
  // month on the 1st.
  const WallTime now = LocalTime(2026, 12, 9, 20, 0, 0);
  auto hunt = [](int d, int h, int64_t seconds, int64_t balance) {
    HuntSummary s;
    s.started = LocalTime(2026, 12, d, h, 0, 0);
    s.seconds = seconds;
    s.balance = balance;
    return s;
  };
  std::vector<HuntSummary> hunts = {
      hunt(9, 14, 7200, 100000),  // this week
      hunt(6, 0, 3600, 20000),    // Sunday at midnight: this week
      hunt(5, 23, 3600, -5000),   // Saturday night: the month only
      hunt(1, 0, 1800, 1000),     // the month's first minute
      hunt(9, 21, 3600, 99999),   // later today, after "now": neither
  };
  hunts.push_back(HuntSummary{
      .started = LocalTime(2026, 11, 30, 23, 0, 0), .seconds = 600, .balance = 7});  // last month
  HistoryTotals t = TotalsOf(hunts, now);
  EXPECT_EQ(t.week, (HuntTotals{10800, 120000, 40000, 2}));
  EXPECT_EQ(t.month, (HuntTotals{16200, 116000, 25777, 4}));
  EXPECT_EQ(TotalsOf({}, now).week, (HuntTotals{0, 0, std::nullopt, 0}));
}

TEST_F(HistoryTest, CsvOfTheList) {
  HuntSummary a{.id = "1-official",
                .client = "official",
                .character = "=cmd|'/c calc'!A1",
                .party = true,
                .started = t0_,
                .seconds = 3600,
                .profit_per_hour = Rate{-1200, false},
                .balance = -1200};
  HuntSummary b{.id = "2-official",
                .client = "official",
                .character = "Ana, \"a Rápida\"",
                .started = t0_,
                .seconds = 60,
                .xp_per_hour = Rate{500, false},
                .balance = 8};
  std::string csv = CsvText({a, b});
  EXPECT_EQ(
      csv, "inicio,cliente,personagem,party,duracao_segundos,xp_por_hora,lucro_por_hora,saldo\r\n" +
               FormatTime(t0_) + ",official,'=cmd|'/c calc'!A1,1,3600,,-1200,-1200\r\n" +
               FormatTime(t0_) + ",official,\"Ana, \"\"a Rápida\"\"\",0,60,500,,8\r\n");
  auto path = ExportCsv(dir_.Path(), {a, b}, LocalTime(2026, 12, 19, 8, 5, 9));
  ASSERT_TRUE(path) << path.error().Message();
  EXPECT_EQ(path->filename(), "historico-20261219-080509.csv");
  EXPECT_EQ(ReadFile(*path).value_or("<missing>"), csv);
}

}  // namespace
}  // namespace vantor::hunt
