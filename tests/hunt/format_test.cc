#include "hunt/format.h"

#include <gtest/gtest.h>

#include <limits>

#include "hunt/hud_text.h"
#include "hunt_fixtures.h"

namespace vantor::hunt {
namespace {

using namespace std::chrono;
using overlay::Tone;
using testing::R;

TEST(FormatTest, Compact) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  struct Row {
    int64_t v;
    const char* want;
  } rows[] = {
      {0, "0"},
      {999, "999"},
      {-999, "-999"},
      {1000, "1.000"},
      {1500, "1.500"},
      {9005, "9.005"},
      {9999, "9.999"},
      {-1500, "-1.500"},
      {10000, "10k"},
      {12345, "12k"},
      {999999, "999k"},
      {-20000, "-20k"},
      {1000000, "1,00kk"},
      {-1000000, "-1,00kk"},
      {2500000, "2,50kk"},
      {1004999, "1,00kk"},
      {1005000, "1,01kk"},  // half up on the exact value
      {999994999, "999,99kk"},
      {999995000, "1000,00kk"},
      {kMax, "9223372036854,78kk"},
      {kMin, "-9223372036854,78kk"},
  };
  for (const auto& row : rows) EXPECT_EQ(Compact(row.v), row.want) << row.v;
}

TEST(FormatTest, MoneyRateClockAndTones) {
  EXPECT_EQ(Money({-12000, true}), "~-12k");
  EXPECT_EQ(Money({1500, false}), "1.500");
  EXPECT_EQ(RateText(std::nullopt), "\u2014");
  EXPECT_EQ(RateText(Rate{90000, false}), "90k");
  EXPECT_EQ(RateText(Rate{-3, true}), "~-3");
  EXPECT_EQ(Clock(0), "00:00h");
  EXPECT_EQ(Clock(720), "00:12h");
  EXPECT_EQ(Clock(3599), "00:59h");
  EXPECT_EQ(Clock(3600 * 125 + 60 * 7 + 59), "125:07h");
  EXPECT_EQ(RateTone(std::nullopt), Tone::kNeutral);
  EXPECT_EQ(RateTone(Rate{0}), Tone::kGood);
  EXPECT_EQ(RateTone(Rate{-1}), Tone::kBad);
  EXPECT_EQ(ValueTone(0), Tone::kGood);
  EXPECT_EQ(ValueTone(-1), Tone::kBad);
  for (auto kind : {kEventWaste, kEventIdle, kEventSlowdown})
    EXPECT_EQ(EventTone(kind), Tone::kBad);
  for (auto kind : {kEventProfit, kEventResume}) EXPECT_EQ(EventTone(kind), Tone::kGood);
  for (auto kind : {kEventStart, kEventReset, EventKind("other")}) {
    EXPECT_EQ(EventTone(kind), Tone::kNeutral);
  }
}

Hunt SampleHunt() {
  Hunt h;
  h.last = R(75, {{"xp_per_hour", 1234567}, {"~balance", -12000}});
  h.profit_per_hour = Rate{0};
  h.supplies_per_hour = Rate{20000, true};
  h.pace_minutes = 10;
  h.pace_profit = Rate{90000};
  h.pace_xp = Rate{-5};
  return h;
}

TEST(HudTest, Panels) {
  const WallTime at = testing::LocalTime(2025, 3, 1, 14, 0, 0);
  const std::string title = "Vantor \u00b7 ao vivo";
  const std::string needs_crop =
      "Marque onde fica o Hunt Analyser no app: Hunt ao vivo \u203a Marcar o Analyser.";
  const std::vector<overlay::HudRow> rows = {
      {"XP/h", "1,23kk", "10 min: -5", Tone::kNeutral},
      {"Lucro/h", "0", "10 min: 90k", Tone::kGood},
      {"Gasto/h", "~20k", "", Tone::kNeutral},
      {"Saldo", "~-12k", "", Tone::kBad},
  };
  Hunt with_tip = SampleHunt();
  with_tip.tip = Event{at, "profit", "Saldo voltou ao positivo: 0."};
  Hunt bare;
  bare.last = R(0);
  struct Row {
    const char* name;
    State state;
    std::optional<overlay::HUD> want;
  } cases[] = {
      {"no client, no hunt: nothing", State{"no-client", "x"}, std::nullopt},
      {"reading without a hunt: nothing", State{"reading", "x"}, std::nullopt},
      {"needs-crop without a hunt: the tip alone", State{"needs-crop", "x"},
       overlay::HUD{title, "", {}, needs_crop, Tone::kBad}},
      {"no-analyser without a hunt", State{"no-analyser", "x"},
       overlay::HUD{title,
                    "",
                    {},
                    "N\u00e3o estou vendo o Hunt Analyser no ponto marcado. Ele est\u00e1 aberto "
                    "e sem nada por cima?",
                    Tone::kBad}},
      {"blank without a hunt", State{"blank", "x"},
       overlay::HUD{title,
                    "",
                    {},
                    "O Windows entregou a tela do client em preto. Veja o diagn\u00f3stico no app.",
                    Tone::kBad}},
      {"reading with a hunt and its tip", State{"reading", "x", with_tip},
       overlay::HUD{title, "01:15h", rows, "Saldo voltou ao positivo: 0.", Tone::kGood}},
      {"status tip wins over the hunt's", State{"needs-crop", "x", with_tip},
       overlay::HUD{title, "01:15h", rows, needs_crop, Tone::kBad}},
      {"no figures read", State{"no-client", "x", bare},
       overlay::HUD{title,
                    "00:00h",
                    {{"XP/h", "\u2014", "", Tone::kNeutral},
                     {"Lucro/h", "\u2014", "", Tone::kNeutral},
                     {"Gasto/h", "\u2014", "", Tone::kNeutral}},
                    "",
                    Tone::kNeutral}},
  };
  for (const auto& c : cases) EXPECT_EQ(HudFor(c.state), c.want) << c.name;
}

// A party hunt's rows: the party's balance per hour, the share, and the
// player's part when the title names a member.
TEST(HudTest, PartyRows) {
  const std::string title = "Vantor \u00b7 ao vivo";
  Hunt h = SampleHunt();
  // 2,500,000 over two: each 1,250,000; Ana pays 1,749,000 to Bia.
  analyser::PartyReading r = testing::P(75, {{"Ana", 2'999'000}, {"Bia", -499'000}});
  PartyState party{r, true, analyser::SplitLoot(r).value(), "Ana"};
  PartyState bia = party, nobody = party, unsplit = party;
  bia.player = "Bia";
  nobody.player = "";
  unsplit.split.reset();
  const overlay::HudRow per_hour{"Party/h", "0", "10 min: 90k", Tone::kGood};
  const overlay::HudRow share{"Cada um", "1,25kk", "", Tone::kGood};
  struct Row {
    const char* name;
    PartyState party;
    std::vector<overlay::HudRow> want;
  } cases[] = {
      {"the player pays", party, {per_hour, share, {"Voc\u00ea paga", "1,75kk", "", Tone::kBad}}},
      {"the player receives",
       bia,
       {per_hour, share, {"Voc\u00ea recebe", "1,75kk", "", Tone::kGood}}},
      {"no player", nobody, {per_hour, share}},
      {"no split", unsplit, {per_hour, {"Cada um", "\u2014", "", Tone::kNeutral}}},
  };
  for (const auto& c : cases) {
    State s{"reading", "official", h};
    s.party = c.party;
    auto hud = HudFor(s);
    ASSERT_TRUE(hud.has_value()) << c.name;
    EXPECT_EQ(hud->rows, c.want) << c.name;
    EXPECT_EQ(hud->clock, "01:15h") << c.name;
  }
}

}  // namespace
}  // namespace vantor::hunt
