#include "hunt/tracker.h"

#include <gtest/gtest.h>

#include <variant>

#include "analyser/copy.h"
#include "hunt/party_hunt.h"
#include "hunt_fixtures.h"

namespace vantor::hunt {
namespace {

using namespace std::chrono;
using testing::FakeJournals;
using testing::LocalTime;
using testing::P;
using testing::R;

const WallTime kT0 = LocalTime(2025, 3, 1, 14, 17, 0);

analyser::Reading Unverified(analyser::Reading r) {
  r.verified = false;
  return r;
}

struct Step {
  int at;  // seconds from T0
  analyser::Reading r;
  std::vector<std::string> events;  // "kind: text"
};

struct Replay {
  const char* name;
  std::vector<Step> steps;
  // The open hunt after the last step.
  std::optional<Rate> profit, supplies;
  int64_t pace_minutes;
  std::optional<Rate> pace_xp, pace_profit, pace_supplies;
  std::map<std::string, std::vector<std::string>> journals;  // "kind[ event kind]@seconds"
};

std::vector<Step> Steady() {
  std::vector<Step> steps;
  for (int k = 0; k <= 10; ++k) {
    steps.push_back({60 * k,
                     R(12 + k, {{"xp_gain", 10000 + 5000 * k},
                                {"xp_per_hour", 50000},
                                {"balance", 1000 + 1500 * k},
                                {"supplies", 500 + 250 * k}}),
                     {}});
  }
  steps[0].events = {"start: Hunt em andamento desde 14:05."};
  return steps;
}

std::vector<std::string> Readings(std::vector<std::string> head, int from, int to, int every) {
  for (int at = from; at <= to; at += every) head.push_back("reading@" + std::to_string(at));
  return head;
}

std::vector<Step> Slowdown() {
  std::vector<Step> steps;
  for (int k = 0; k <= 8; ++k) {
    steps.push_back({60 * k, R(20 + k, {{"xp_gain", 1000 * k}, {"xp_per_hour", 120000}}), {}});
  }
  steps[0].events = {"start: Hunt em andamento desde 13:57."};
  // 8000 over 8 minutes is 60000/h, half the panel's figure.
  steps[8].events = {
      "slowdown: XP/h dos \u00faltimos 8 min est\u00e1 50% abaixo da m\u00e9dia da hunt. A respawn "
      "pode estar disputada ou vazia."};
  // 15120 over 9 minutes: 100800/h, 0.84 of the panel: still standing, silent.
  steps.push_back({540, R(29, {{"xp_gain", 15120}, {"xp_per_hour", 120000}}), {}});
  // 17000 over 10 minutes: 102000/h, exactly 0.85: cleared, silent.
  steps.push_back({600, R(30, {{"xp_gain", 17000}, {"xp_per_hour", 120000}}), {}});
  // The window now starts at 60 s: 16000 over 10 minutes, 0.8: nothing.
  steps.push_back({660, R(31, {{"xp_gain", 17000}, {"xp_per_hour", 120000}}), {}});
  return steps;
}

const char* const kWaste1 =
    "waste: Saldo negativo: -1. Os supplies est\u00e3o custando mais que o loot.";
const char* const kWaste5 =
    "waste: Saldo negativo: -5. Os supplies est\u00e3o custando mais que o loot.";

TEST(TrackerTest, ReplaysScriptedReadings) {
  const Replay rows[] = {
      {"steady hunt",
       Steady(),
       // 16000 and 3000 over a 22-minute session; the pace covers 10 minutes.
       Rate{43636},
       Rate{8181},
       10,
       Rate{300000},
       Rate{90000},
       Rate{15000},
       {{"20250301-140500-rubinot", Readings({"hunt@0", "event start@0"}, 0, 600, 60)}}},
      {"reset mid-hunt",
       {{0, R(30, {{"balance", 2000}}), {"start: Hunt em andamento desde 13:47."}},
        {60, R(31, {{"balance", 2500}}), {}},
        // 60 s below the last session is within the slack.
        {120, R(30, {{"balance", 2500}}), {}},
        {180,
         R(5, {{"balance", 100}}),
         {"reset: Analyser zerado: hunt de 00:30h fechada com saldo 2.500.",
          "start: Hunt em andamento desde 14:15."}}},
       Rate{1200},
       std::nullopt,
       0,
       std::nullopt,
       std::nullopt,
       std::nullopt,
       {{"20250301-134700-rubinot",
         {"hunt@0", "event start@0", "reading@0", "reading@60", "reading@120", "event reset@180",
          "closed"}},
        {"20250301-141500-rubinot", {"hunt@180", "event start@180", "reading@180"}}}},
      {"idle stretch",
       {{0, R(10, {{"xp_gain", 100}}), {"start: Hunt em andamento desde 14:07."}},
        {179, R(12, {{"xp_gain", 100}}), {}},
        {180, R(13, {{"xp_gain", 100}}), {"idle: Sem XP h\u00e1 3 min com o Analyser rodando."}},
        {240, R(14, {{"xp_gain", 100}}), {}},
        {300, R(15, {{"xp_gain", 200}}), {"resume: Voltou a ganhar XP."}}},
       std::nullopt,
       std::nullopt,
       5,
       Rate{1200},
       std::nullopt,
       std::nullopt,
       {{"20250301-140700-rubinot",
         {"hunt@0", "event start@0", "reading@0", "event idle@180", "reading@180",
          "event resume@300", "reading@300"}}}},
      {"slowdown",
       Slowdown(),
       std::nullopt,
       std::nullopt,
       10,
       Rate{96000},
       std::nullopt,
       std::nullopt,
       {{"20250301-135700-rubinot",
         [] {
           auto lines = Readings({"hunt@0", "event start@0"}, 0, 420, 60);
           lines.push_back("event slowdown@480");
           return Readings(lines, 480, 600, 60);
         }()}}},
      {"no slowdown before 20 minutes of session",
       {{0,
         R(10, {{"xp_gain", 0}, {"xp_per_hour", 120000}}),
         {"start: Hunt em andamento desde 14:07."}},
        {300, R(15, {{"xp_gain", 5000}, {"xp_per_hour", 120000}}), {}},
        {480, R(18, {{"xp_gain", 8000}, {"xp_per_hour", 120000}}), {}},
        {540, R(19, {{"xp_gain", 9000}, {"xp_per_hour", 120000}}), {}},
        {600,
         R(20, {{"xp_gain", 10000}, {"xp_per_hour", 120000}}),
         {"slowdown: XP/h dos \u00faltimos 10 min est\u00e1 50% abaixo da m\u00e9dia da hunt. A "
          "respawn pode estar disputada ou vazia."}}},
       std::nullopt,
       std::nullopt,
       10,
       Rate{60000},
       std::nullopt,
       std::nullopt,
       {{"20250301-140700-rubinot",
         {"hunt@0", "event start@0", "reading@0", "reading@300", "reading@480", "reading@540",
          "event slowdown@600", "reading@600"}}}},
      {"negative balance",
       {{0, R(10, {{"balance", 0}}), {"start: Hunt em andamento desde 14:07."}},
        {10, R(10, {{"balance", -1}}), {kWaste1}},
        {20, R(10, {{"balance", 0}}), {"profit: Saldo voltou ao positivo: 0."}},
        {30, R(10, {{"balance", -5}}), {kWaste5}},
        {45, R(10, {{"balance", -6}}), {}}},
       Rate{-36},
       std::nullopt,
       0,
       std::nullopt,
       std::nullopt,
       std::nullopt,
       {{"20250301-140700-rubinot",
         {"hunt@0", "event start@0", "reading@0", "event waste@10", "reading@10", "event profit@20",
          "reading@20", "event waste@30", "reading@30", "reading@45"}}}},
      {"first balance negative and approximate",
       {{0,
         R(10, {{"~balance", -12000}}),
         {"start: Hunt em andamento desde 14:07.",
          "waste: Saldo negativo: ~-12k. Os supplies est\u00e3o custando mais que o loot."}}},
       Rate{-72000, true},
       std::nullopt,
       0,
       std::nullopt,
       std::nullopt,
       std::nullopt,
       {{"20250301-140700-rubinot", {"hunt@0", "event start@0", "event waste@0", "reading@0"}}}},
      {"readings with missing fields",
       {{0, R(0), {"start: Hunt em andamento desde 14:17."}},
        {120, R(2), {}},
        {130, Unverified(R(900, {{"balance", 1}})), {}}},
       std::nullopt,
       std::nullopt,
       2,
       std::nullopt,
       std::nullopt,
       std::nullopt,
       {{"20250301-141700-rubinot", {"hunt@0", "event start@0", "reading@0"}}}},
      {"session under a minute has no rates",
       {{0,
         R(0, {{"balance", 500}, {"supplies", 100}}),
         {"start: Hunt em andamento desde 14:17."}}},
       std::nullopt,
       std::nullopt,
       0,
       std::nullopt,
       std::nullopt,
       std::nullopt,
       {{"20250301-141700-rubinot", {"hunt@0", "event start@0", "reading@0"}}}},
      {"approximate values give approximate rates",
       {{0,
         R(10, {{"~balance", 1000}, {"supplies", 0}}),
         {"start: Hunt em andamento desde 14:07."}},
        {120, R(12, {{"balance", 4000}, {"supplies", 0}}), {}}},
       // 3000 over 2 minutes is 90000 an hour.
       Rate{20000},
       Rate{0},
       2,
       std::nullopt,
       Rate{90000, true},
       Rate{0},
       {{"20250301-140700-rubinot", {"hunt@0", "event start@0", "reading@0", "reading@120"}}}},
      {"unchanged values are not written",
       {{0, R(10, {{"loot", 5}}), {"start: Hunt em andamento desde 14:07."}},
        {30, R(10, {{"loot", 5}}), {}},
        {60, R(11, {{"loot", 5}}), {}},
        {70, R(11, {{"loot", 6}}), {}},
        {75, R(11, {{"loot", 7}}), {}},
        {90, R(11, {{"loot", 7}}), {}}},
       std::nullopt,
       std::nullopt,
       0,
       std::nullopt,
       std::nullopt,
       std::nullopt,
       {{"20250301-140700-rubinot",
         {"hunt@0", "event start@0", "reading@0", "reading@70", "reading@90"}}}},
      {"clock going backwards",
       {{0,
         R(10, {{"xp_gain", 100}, {"balance", 1000}}),
         {"start: Hunt em andamento desde 14:07."}},
        {60, R(11, {{"xp_gain", 200}, {"balance", 2000}}), {}},
        {180, R(13, {{"xp_gain", 300}, {"balance", 3000}}), {}},
        // Set back an hour: the pace starts over and the journal goes on.
        {-3600, R(14, {{"xp_gain", 400}, {"balance", 4000}}), {}},
        {-3590, R(14, {{"xp_gain", 500}, {"balance", 4000}}), {}},
        {-3585, R(14, {{"xp_gain", 600}, {"balance", 4000}}), {}}},
       Rate{17142},
       std::nullopt,
       0,
       std::nullopt,
       std::nullopt,
       std::nullopt,
       {{"20250301-140700-rubinot",
         {"hunt@0", "event start@0", "reading@0", "reading@60", "reading@180", "reading@-3600",
          "reading@-3590"}}}},
  };
  for (const Replay& row : rows) {
    SCOPED_TRACE(row.name);
    FakeJournals journals(kT0);
    Tracker tracker("rubinot", journals.Opener());
    WallTime last_at = kT0;
    for (const Step& step : row.steps) {
      SCOPED_TRACE("step at " + std::to_string(step.at));
      last_at = kT0 + seconds(step.at);
      auto got = tracker.Observe(last_at, step.r);
      EXPECT_FALSE(got.error) << got.error->Message();
      std::vector<std::string> events;
      for (const Event& e : got.events) {
        events.push_back(e.kind + ": " + e.text);
        EXPECT_EQ(e.at, last_at);
      }
      EXPECT_EQ(events, step.events);
    }
    auto h = tracker.Hunt(last_at);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->profit_per_hour, row.profit);
    EXPECT_EQ(h->supplies_per_hour, row.supplies);
    EXPECT_EQ(h->pace_minutes, row.pace_minutes);
    EXPECT_EQ(h->pace_xp, row.pace_xp);
    EXPECT_EQ(h->pace_profit, row.pace_profit);
    EXPECT_EQ(h->pace_supplies, row.pace_supplies);
    EXPECT_EQ(journals.lines, row.journals);
    EXPECT_EQ(h->id, journals.order.back());
  }
}

TEST(TrackerTest, FirstReadingOpensTheHunt) {
  FakeJournals journals(kT0);
  Tracker tracker("rubinot", journals.Opener());
  EXPECT_FALSE(tracker.Hunt(kT0));
  auto r = R(12, {{"balance", 10}});
  ASSERT_FALSE(tracker.Observe(kT0, r).error);
  auto h = tracker.Hunt(kT0);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->id, "20250301-140500-rubinot");
  EXPECT_EQ(h->client, "rubinot");
  EXPECT_EQ(h->started, LocalTime(2025, 3, 1, 14, 5, 0));
  EXPECT_EQ(h->last, r);
  EXPECT_EQ(h->last_at, kT0);

  const auto& entries = journals.entries["20250301-140500-rubinot"];
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].hunt, (HuntHeader{"20250301-140500-rubinot", "rubinot", h->started}));
  EXPECT_EQ(entries[1].event, h->events[0]);
  EXPECT_EQ(entries[2].reading, r);
}

TEST(TrackerTest, ResetEventStaysWithBothHunts) {
  FakeJournals journals(kT0);
  Tracker tracker("rubinot", journals.Opener());
  ASSERT_FALSE(tracker.Observe(kT0, R(30)).error);
  auto old_hunt = tracker.Hunt(kT0);
  auto got = tracker.Observe(kT0 + 1min, R(1));
  ASSERT_EQ(got.events.size(), 2u);
  auto h = tracker.Hunt(kT0 + 1min);
  ASSERT_EQ(h->events.size(), 2u);
  EXPECT_EQ(h->events[0], got.events[0]);
  EXPECT_EQ(h->events[1], got.events[1]);
  EXPECT_EQ(journals.entries[old_hunt->id].back().event, got.events[0]);
  EXPECT_EQ(old_hunt->events.size(), 1u) << "a snapshot never changes";
}

TEST(TrackerTest, KeepsTheNewestThirtyEvents) {
  FakeJournals journals(kT0);
  Tracker tracker("rubinot", journals.Opener());
  // The start event, then one event per reading as the balance flips.
  for (int i = 0; i < 31; ++i) {
    ASSERT_FALSE(
        tracker.Observe(kT0 + seconds(i), R(10, {{"balance", i % 2 == 0 ? -1 : 1}})).error);
  }
  auto h = tracker.Hunt(kT0 + 31s);
  ASSERT_EQ(h->events.size(), 30u);
  EXPECT_EQ(h->events.front().kind, "profit") << "start and the first waste are out";
  EXPECT_EQ(h->events.front().at, kT0 + 1s);
  EXPECT_EQ(h->events.back().at, kT0 + 30s);
  int journal_events = 0;
  for (const auto& e : journals.entries[h->id]) journal_events += e.event ? 1 : 0;
  EXPECT_EQ(journal_events, 32);
}

TEST(TrackerTest, TipIsTheNewestEventWhileFresh) {
  FakeJournals journals(kT0);
  Tracker tracker("rubinot", journals.Opener());
  ASSERT_FALSE(tracker.Observe(kT0, R(10)).error);
  EXPECT_EQ(tracker.Hunt(kT0 + 3min)->tip->kind, "start");
  EXPECT_FALSE(tracker.Hunt(kT0 + 3min + 1ns)->tip);
  ASSERT_FALSE(tracker.Observe(kT0 + 4min, R(14, {{"balance", -3}})).error);
  EXPECT_EQ(tracker.Hunt(kT0 + 5min)->tip->kind, "waste");
}

TEST(TrackerTest, FinishGivesTheCopyTextAndClosesTheJournal) {
  FakeJournals journals(kT0);
  Tracker none("rubinot", journals.Opener());
  auto nothing = none.Finish();
  EXPECT_FALSE(nothing.had_hunt);
  EXPECT_EQ(nothing.text, "");
  EXPECT_FALSE(nothing.error);
  EXPECT_TRUE(journals.lines.empty());

  Tracker tracker("rubinot", journals.Opener());
  auto r = R(12, {{"loot", 3000}, {"supplies", 1000}, {"balance", 2000}});
  ASSERT_FALSE(tracker.Observe(kT0, r).error);
  auto done = tracker.Finish();
  EXPECT_TRUE(done.had_hunt);
  EXPECT_FALSE(done.error);
  EXPECT_EQ(done.text, analyser::CopyText(r, kT0 - 12min, kT0));
  EXPECT_EQ(journals.lines["20250301-140500-rubinot"].back(), "closed");
  EXPECT_FALSE(tracker.Hunt(kT0));
}

// The journal ends on the last observation the player was shown, also when
// the cadence held it back, so that the hunt reads back as it ended.
TEST(TrackerTest, TheJournalEndsOnTheLastObservation) {
  auto a = R(12, {{"balance", 2000}});
  auto b = R(12, {{"balance", 2600}});
  auto party = P(12, {{"Ana", 3000}, {"Dan", 60}});
  auto party_later = P(12, {{"Ana", 3300}, {"Dan", 60}});
  struct Row {
    const char* name;
    std::vector<std::pair<int, std::variant<analyser::Reading, analyser::PartyReading>>> steps;
    std::vector<std::string> lines;
  } rows[] = {
      {"a change within the cadence",
       {{0, a}, {4, b}},
       {"hunt@0", "event start@0", "reading@0", "reading@4", "closed"}},
      {"a panel standing still",
       {{0, a}, {60, a}, {120, a}},
       {"hunt@0", "event start@0", "reading@0", "reading@120", "closed"}},
      {"the last observation already written",
       {{0, a}},
       {"hunt@0", "event start@0", "reading@0", "closed"}},
      {"a party's change within the cadence",
       {{0, party}, {3, party_later}},
       {"hunt@0", "event start@0", "party@0", "party@3", "closed"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakeJournals journals(kT0);
    Tracker tracker("rubinot", journals.Opener());
    for (const auto& [second, reading] : row.steps) {
      WallTime at = kT0 + seconds(second);
      auto got = std::holds_alternative<analyser::Reading>(reading)
                     ? tracker.Observe(at, std::get<analyser::Reading>(reading))
                     : tracker.ObserveParty(at, std::get<analyser::PartyReading>(reading), true);
      ASSERT_FALSE(got.error);
    }
    auto last = tracker.Hunt(kT0 + seconds(row.steps.back().first));
    ASSERT_TRUE(last);
    ASSERT_FALSE(tracker.Finish().error);
    ASSERT_EQ(journals.order.size(), 1u);
    const std::string& id = journals.order[0];
    EXPECT_EQ(journals.lines[id], row.lines);
    const Entry& end = journals.entries[id].back();
    EXPECT_EQ(end.at, last->last_at);
    if (end.reading) {
      EXPECT_EQ(*end.reading, last->last);
    }
    if (end.party) {
      EXPECT_EQ(*end.party, std::get<analyser::PartyReading>(row.steps.back().second));
    }
  }
}

TEST(TrackerTest, JournalFailures) {
  {
    SCOPED_TRACE("open fails: the hunt goes on without a journal");
    FakeJournals journals(kT0);
    journals.fail_open = true;
    Tracker tracker("rubinot", journals.Opener());
    auto first = tracker.Observe(kT0, R(10, {{"balance", 1}}));
    ASSERT_TRUE(first.error);
    EXPECT_EQ(first.error->Message(), "open refused");
    auto later = tracker.Observe(kT0 + 10min, R(20, {{"balance", -1}}));
    EXPECT_FALSE(later.error);
    ASSERT_EQ(later.events.size(), 1u);
    EXPECT_EQ(tracker.Hunt(kT0 + 10min)->last, R(20, {{"balance", -1}}));
    EXPECT_TRUE(journals.lines.empty());
  }
  {
    SCOPED_TRACE("writes fail: reported for readings, not for events");
    FakeJournals journals(kT0);
    Tracker tracker("rubinot", journals.Opener());
    ASSERT_FALSE(tracker.Observe(kT0, R(10)).error);
    journals.fail_write = true;
    auto got = tracker.Observe(kT0 + 1min, R(11, {{"balance", -1}}));
    ASSERT_TRUE(got.error);
    EXPECT_EQ(got.error->Message(), "write refused");
    EXPECT_EQ(got.events.size(), 1u);
  }
  {
    SCOPED_TRACE("close fails on a reset: the error and the reset event");
    FakeJournals journals(kT0);
    Tracker tracker("rubinot", journals.Opener());
    ASSERT_FALSE(tracker.Observe(kT0, R(30)).error);
    journals.fail_close = true;
    auto got = tracker.Observe(kT0 + 1min, R(1));
    ASSERT_TRUE(got.error);
    ASSERT_EQ(got.events.size(), 1u);
    EXPECT_EQ(got.events[0].kind, "reset");
    EXPECT_FALSE(tracker.Hunt(kT0 + 1min));
  }
}

// A party hunt runs on the party's totals; its split follows every reading
// it takes, the members' changes are events, and its journal holds the party
// readings whole.
TEST(TrackerTest, PartyHunt) {
  FakeJournals journals(kT0);
  Tracker tracker("rubinot", journals.Opener());
  // Readings a minute apart, the session going on with them.
  auto at = [](int minute) { return kT0 + minutes(minute); };
  auto three = [](int minute, int64_t gain) {
    return P(12 + minute, {{"Ana", 3 * gain}, {"Bia", gain}, {"Cid", -gain}});
  };
  analyser::PartyReading uneven = three(2, 900);
  uneven.members[1].balance += 1;  // a misread digit: the numbers do not close
  uneven.consistent = false;
  analyser::PartyReading four =
      P(15, {{"Membro 1", 3000}, {"Membro 2", 1000}, {"Membro 3", -1000}, {"Membro 4", 40}});
  analyser::PartyReading four_named =
      P(16, {{"Ana", 3000}, {"Bia", 1000}, {"Cid", -1000}, {"Dan", 50}});
  analyser::PartyReading two = P(17, {{"Ana", 3000}, {"Dan", 60}});
  struct Step {
    int minute;
    analyser::PartyReading r;
    bool named;
    std::vector<std::string> events;
  } steps[] = {
      {0, three(0, 0), true, {"start: Hunt em andamento desde 14:05."}},
      {1, three(1, 600), true, {}},
      {2, uneven, true, {}},  // dropped: the split stays that of minute 1
      {3, four, false, {"party: A party mudou: agora são 4."}},
      {4, four_named, true, {}},
      {5, two, true, {"leave: Bia saiu da party.", "leave: Cid saiu da party."}},
  };
  std::optional<PartyState> after_one;
  for (const Step& s : steps) {
    SCOPED_TRACE("minute " + std::to_string(s.minute));
    auto got = tracker.ObserveParty(at(s.minute), s.r, s.named);
    EXPECT_FALSE(got.error);
    std::vector<std::string> events;
    for (const Event& e : got.events) events.push_back(e.kind + ": " + e.text);
    EXPECT_EQ(events, s.events);
    auto party = tracker.Party();
    ASSERT_TRUE(party.has_value());
    EXPECT_EQ(party->player, "") << "the tracker does not know the title";
    if (s.minute == 1) after_one = party;
    if (s.minute == 2) {
      EXPECT_EQ(party, after_one) << "a reading that does not close changed the split";
      continue;
    }
    EXPECT_EQ(party->reading, s.r);
    EXPECT_EQ(party->named, s.named);
    EXPECT_EQ(party->split, analyser::SplitLoot(s.r).value());
    auto h = tracker.Hunt(at(s.minute));
    ASSERT_TRUE(h.has_value());
    analyser::Reading last = h->last;
    EXPECT_EQ(last.verified, true);
    last.verified.reset();
    EXPECT_EQ(last, R(s.r.session_seconds / 60,
                      {{"loot", s.r.loot}, {"supplies", s.r.supplies}, {"balance", s.r.balance}}))
        << "the party's totals";
  }
  // The session's rate is the party's: 3,060 over 17 minutes.
  EXPECT_EQ(tracker.Hunt(at(5))->profit_per_hour, Rate{10800});

  const std::string id = "20250301-140500-rubinot";
  EXPECT_EQ(journals.lines[id],
            (std::vector<std::string>{"hunt@0", "event start@0", "party@0", "party@60",
                                      "event party@180", "party@180", "party@240",
                                      "event leave@300", "event leave@300", "party@300"}));
  const auto& entries = journals.entries[id];
  EXPECT_TRUE(entries.front().hunt->party);
  EXPECT_EQ(entries.back().party, two);
  EXPECT_EQ(entries[3].party, three(1, 600));

  auto done = tracker.Finish();
  EXPECT_TRUE(done.had_hunt);
  EXPECT_EQ(done.text, PartySummary(two, analyser::SplitLoot(two).value(), kT0 - 12min, at(5)));
  EXPECT_NE(done.text.find(
                "\n\nDivis\u00e3o: cada um 1,530\nAna paga 1,470 a Dan (transfer 1470 to Dan)"),
            std::string::npos)
      << done.text;
  EXPECT_EQ(journals.lines[id].back(), "closed");
}

// The panel changing from one analyser to the other ends the hunt: the next
// is of the other kind, without a reset.
TEST(TrackerTest, AnotherAnalyserStartsAnotherHunt) {
  FakeJournals journals(kT0);
  Tracker tracker("rubinot", journals.Opener());
  ASSERT_FALSE(tracker.Observe(kT0, R(12, {{"balance", 5}})).error);
  EXPECT_FALSE(tracker.Party());
  auto got = tracker.ObserveParty(kT0 + 1min, P(3, {{"Ana", 10}}), true);
  ASSERT_EQ(got.events.size(), 1u);
  EXPECT_EQ(got.events[0].kind, "start");
  ASSERT_TRUE(tracker.Party());
  EXPECT_EQ(journals.order,
            (std::vector<std::string>{"20250301-140500-rubinot", "20250301-141500-rubinot"}));
  EXPECT_EQ(journals.lines["20250301-140500-rubinot"].back(), "closed");
  got = tracker.Observe(kT0 + 2min, R(30, {{"balance", 5}}));
  EXPECT_FALSE(tracker.Party());
  EXPECT_EQ(journals.order.size(), 3u);
}

}  // namespace
}  // namespace vantor::hunt
