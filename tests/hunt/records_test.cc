#include "hunt/records.h"

#include <gtest/gtest.h>

#include "hunt_fixtures.h"

namespace vantor::hunt {
namespace {

using namespace std::chrono;
using testing::LocalTime;
using testing::R;

TEST(RecordsTest, HuntIDIsTheLocalStartAndTheClient) {
  EXPECT_EQ(HuntID(LocalTime(2025, 3, 1, 14, 5, 9), "rubinot"), "20250301-140509-rubinot");
  EXPECT_EQ(HuntID(LocalTime(1999, 12, 31, 23, 59, 59) + 999ms, "deusot"),
            "19991231-235959-deusot");
}

TEST(RecordsTest, HuntJsonForms) {
  WallTime started = LocalTime(2025, 3, 1, 14, 5, 0);
  WallTime at = started + 12min + 1500ms;  // a fraction of a second is kept
  Hunt bare;
  bare.id = "20250301-140500-rubinot";
  bare.client = "rubinot";
  bare.started = started;
  bare.last = R(12, {{"balance", -5}, {"~loot", 2000}});
  bare.last_at = at;
  std::string s = FormatTime(started), a = FormatTime(at);
  ASSERT_NE(a.find(".5"), std::string::npos) << a;
  ASSERT_EQ(s.find('.'), std::string::npos) << s;
  const std::string last =
      R"({"session_seconds":720,"values":{"balance":{"value":-5,"approximate":false},)"
      R"("loot":{"value":2000,"approximate":true}},"verified":null})";
  EXPECT_EQ(WriteJson(ToJson(bare)),
            R"({"id":"20250301-140500-rubinot","client":"rubinot","started":")" + s +
                R"(","last":)" + last + R"(,"last_at":")" + a +
                R"(","profit_per_hour":null,"supplies_per_hour":null,"pace_minutes":0,)"
                R"("pace_xp":null,"pace_profit":null,"pace_supplies":null,"events":null,)"
                R"("tip":null})");

  Hunt full = bare;
  full.profit_per_hour = Rate{-25, false};
  full.supplies_per_hour = Rate{9000, true};
  full.pace_minutes = 10;
  full.pace_xp = Rate{1, false};
  full.pace_profit = Rate{2, true};
  full.pace_supplies = Rate{3, false};
  full.events = {{at, "start", "Hunt em andamento desde 14:05."}, {at, "waste", "<b>&"}};
  full.tip = full.events.back();
  std::string e1 =
      R"({"at":")" + a + R"(","kind":"start","text":"Hunt em andamento desde 14:05."})";
  std::string e2 = R"({"at":")" + a + R"(","kind":"waste","text":"\u003cb\u003e\u0026"})";
  EXPECT_EQ(WriteJson(ToJson(full)),
            R"({"id":"20250301-140500-rubinot","client":"rubinot","started":")" + s +
                R"(","last":)" + last + R"(,"last_at":")" + a +
                R"(","profit_per_hour":{"per_hour":-25,"approximate":false},)"
                R"("supplies_per_hour":{"per_hour":9000,"approximate":true},"pace_minutes":10,)"
                R"("pace_xp":{"per_hour":1,"approximate":false},)"
                R"("pace_profit":{"per_hour":2,"approximate":true},)"
                R"("pace_supplies":{"per_hour":3,"approximate":false},"events":[)" +
                e1 + "," + e2 + R"(],"tip":)" + e2 + "}");
}

TEST(RecordsTest, StateJsonForms) {
  struct Row {
    const char* name;
    State state;
    std::string want;
  } rows[] = {
      {"stopped", State{}, R"({"status":"stopped","client":"","hunt":null})"},
      {"with error, no panel",
       State{"reading", "rubinot", std::nullopt, std::nullopt, "journal: disk full"},
       R"({"status":"reading","client":"rubinot","hunt":null,"error":"journal: disk full"})"},
      {"with panel",
       State{"needs-crop", "deusot", std::nullopt,
             overlay::HUD{
                 "T", "", {{"XP/h", "1k", "", overlay::Tone::kBad}}, "tip", overlay::Tone::kGood},
             ""},
       R"({"status":"needs-crop","client":"deusot","hunt":null,"panel":{"title":"T","clock":"",)"
       R"("rows":[{"label":"XP/h","value":"1k","recent":"","tone":2}],"tip":"tip","tip_tone":1}})"},
      {"empty panel rows", State{"blank", "x", std::nullopt, overlay::HUD{}, ""},
       R"({"status":"blank","client":"x","hunt":null,"panel":{"title":"","clock":"","rows":[],)"
       R"("tip":"","tip_tone":0}})"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(WriteJson(ToJson(row.state)), row.want) << row.name;
  }
}

TEST(RecordsTest, PartyStateJsonForm) {
  analyser::PartyReading r = testing::P(1, {{"Ana", 30}, {"Bia", 10}});
  State s{"reading", "official"};
  s.party = PartyState{r, true, analyser::SplitLoot(r).value(), "Bia", "the summary"};
  const std::string reading = WriteJson(analyser::ToJson(r));
  const std::string split = WriteJson(analyser::ToJson(*s.party->split));
  EXPECT_EQ(WriteJson(ToJson(s)), R"({"status":"reading","client":"official","hunt":null,)"
                                  R"("party":{"reading":)" +
                                      reading + R"(,"named":true,"split":)" + split +
                                      R"(,"player":"Bia",)"
                                      R"("part":{"text":"Você recebe 10","tone":1},)"
                                      R"("summary":"the summary"}})");
  s.party->player = "";
  s.party->split.reset();
  EXPECT_EQ(WriteJson(ToJson(*s.party)), R"({"reading":)" + reading +
                                             R"(,"named":true,"split":null,"player":"",)"
                                             R"("part":null,"summary":"the summary"})");
}

TEST(RecordsTest, EventReadsBack) {
  Event e{LocalTime(2025, 3, 1, 14, 5, 0) + 250ms, "idle", "Sem XP h\u00e1 3 min"};
  auto back = EventFromJson(ToJson(e));
  ASSERT_TRUE(back) << back.error().Message();
  EXPECT_EQ(*back, e);
  for (const char* bad : {R"(null)", R"([])", R"({"at":"yesterday","kind":"x","text":""})",
                          R"({"at":"2025-03-01T14:05:00Z","kind":5})"}) {
    EXPECT_FALSE(EventFromJson(Json::parse(bad))) << bad;
  }
}

}  // namespace
}  // namespace vantor::hunt
