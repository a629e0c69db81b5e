#include "hunt/party_hunt.h"

#include <gtest/gtest.h>

#include "hunt/hud_text.h"
#include "hunt_fixtures.h"

namespace vantor::hunt {
namespace {

using analyser::PartyReading;
using testing::LocalTime;

PartyReading Party(std::vector<std::pair<std::string, int64_t>> members) {
  return testing::P(72, std::move(members));
}

// The panel's reading of a party: digits only, no names.
PartyReading Unnamed(PartyReading r) {
  for (auto& m : r.members) m.name.clear(), m.leader = false;
  r.loot_type.clear();
  return r;
}

std::vector<std::string> Names(const PartyReading& r) {
  std::vector<std::string> out;
  for (const auto& m : r.members) out.push_back(m.name + (m.leader ? " (L)" : ""));
  return out;
}

TEST(PartyHuntTest, NamesComeFromTheNewestCopyOfAsManyMembers) {
  PartyReading three = Party({{"Ana", 1}, {"Bia", 2}, {"Cid", 3}});
  PartyReading four = Party({{"Dan", 1}, {"Eva", 2}, {"Fay", 3}, {"Gil", 4}});
  PartyReading three_again = Party({{"Hal", 1}, {"Ivo", 2}, {"Jon", 3}});
  struct Row {
    const char* name;
    std::vector<PartyReading> copies;  // remembered in this order
    const char* client;                // whose panel is named
    size_t members;
    bool named;
    std::vector<std::string> want;
  } rows[] = {
      {"no copy yet", {}, "official", 3, false, {"Membro 1", "Membro 2", "Membro 3"}},
      {"a copy of as many", {three}, "official", 3, true, {"Ana (L)", "Bia", "Cid"}},
      {"a copy of other members",
       {three},
       "official",
       4,
       false,
       {"Membro 1", "Membro 2", "Membro 3", "Membro 4"}},
      {"another client's copy", {three}, "rubinot", 3, false, {"Membro 1", "Membro 2", "Membro 3"}},
      {"the newest of as many",
       {three, four, three_again},
       "official",
       3,
       true,
       {"Hal (L)", "Ivo", "Jon"}},
      {"an older copy of as many, kept",
       {three, four, three_again},
       "official",
       4,
       true,
       {"Dan (L)", "Eva", "Fay", "Gil"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    PartyCopies copies;
    for (const auto& c : r.copies) copies.Remember("official", c);
    PartyReading panel = Unnamed(r.members == 3 ? three : four);
    EXPECT_EQ(copies.Name(r.client, panel), r.named);
    EXPECT_EQ(Names(panel), r.want);
    EXPECT_EQ(panel.loot_type, r.named ? "Market" : "");
  }
}

TEST(PartyHuntTest, OnlyTheNewestCopiesAreKept) {
  PartyCopies copies;
  // One copy for each size from 1 to kKept + 1 members: the one member's,
  // the oldest, is gone.
  for (size_t n = 1; n <= PartyCopies::kKept + 1; ++n) {
    std::vector<std::pair<std::string, int64_t>> members;
    for (size_t i = 0; i < n; ++i) members.push_back({Format("M%zu.%zu", n, i), 1});
    copies.Remember("official", Party(members));
  }
  PartyReading one = Unnamed(Party({{"x", 1}}));
  EXPECT_FALSE(copies.Name("official", one));
  PartyReading two = Unnamed(Party({{"x", 1}, {"y", 2}}));
  EXPECT_TRUE(copies.Name("official", two));
  EXPECT_EQ(Names(two), (std::vector<std::string>{"M2.0 (L)", "M2.1"}));
}

TEST(PartyHuntTest, PlayerFromTheTitle) {
  PartyReading party = Party({{"Knight Bob", 1}, {"Bob", 2}, {"Élan Ürk", 3}});
  struct Row {
    const char* title;
    std::string want;
  } rows[] = {
      {"Tibia - Knight Bob", "Knight Bob"},
      {"tibia - KNIGHT BOB", "Knight Bob"},  // any case
      {"RubinOT - Knight Bob", "Knight Bob"},
      {"Tibia - Bob", "Bob"},            // a name within another's is not that one
      {"Tibia - élan ürk", "Élan Ürk"},  // letters beyond ASCII in any case too
      {"Tibia", ""},
      {"Tibia - Knight Bobby", ""},
      {"", ""},
  };
  for (const Row& r : rows) EXPECT_EQ(PlayerInTitle(r.title, party), r.want) << r.title;
}

TEST(PartyHuntTest, PlayersPartAndItsRow) {
  // Balances 700, 100 and -200: 600 over three, 200 each; Ana pays 500,
  // Cid receives 400 and Bia 100.
  PartyReading party = Party({{"Ana", 700}, {"Bia", 100}, {"Cid", -200}});
  auto split = analyser::SplitLoot(party);
  ASSERT_TRUE(split.has_value());
  PartyReading even = Party({{"Ana", 50}, {"Bia", 50}});
  auto even_split = analyser::SplitLoot(even);
  ASSERT_TRUE(even_split.has_value());
  struct Row {
    const char* name;
    PartyState state;
    std::optional<overlay::HudRow> want;
  } rows[] = {
      {"pays",
       {party, true, *split, "Ana"},
       overlay::HudRow{"Você paga", "", "", overlay::Tone::kBad}},
      {"receives",
       {party, true, *split, "Cid"},
       overlay::HudRow{"Você recebe", "", "", overlay::Tone::kGood}},
      {"even",
       {even, true, *even_split, "Bia"},
       overlay::HudRow{"Você está quite", "", "", overlay::Tone::kGood}},
      {"no player", {party, true, *split, ""}, std::nullopt},
      {"not a member", {party, true, *split, "Zed"}, std::nullopt},
      {"no split", {party, true, std::nullopt, "Ana"}, std::nullopt},
  };
  const std::map<std::string, std::optional<int64_t>> parts = {{"pays", -500},
                                                               {"receives", 400},
                                                               {"even", 0},
                                                               {"no player", std::nullopt},
                                                               {"not a member", std::nullopt},
                                                               {"no split", std::nullopt}};
  const std::map<std::string, std::string> values = {
      {"pays", "500"}, {"receives", "400"}, {"even", ""}};
  for (Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(PlayerPart(r.state), parts.at(r.name));
    if (r.want) r.want->value = values.at(r.name);
    EXPECT_EQ(PlayerRow(r.state), r.want);
  }
}

TEST(PartyHuntTest, SummaryIsTheCopyThenTheSplit) {
  PartyReading r = testing::ExampleParty();
  WallTime start = LocalTime(2025, 3, 1, 14, 5, 9), end = LocalTime(2025, 3, 1, 15, 17, 30);
  auto split = analyser::SplitLoot(r);
  ASSERT_TRUE(split.has_value());
  const std::string copy = analyser::PartyCopyText(r, start, end);
  EXPECT_EQ(PartySummary(r, *split, start, end),
            copy +
                "\n"
                "\n"
                "Divisão: cada um 816,143\n"
                "Paladin Two paga 206,643 a Knight One (transfer 206643 to Knight One)");
  // Without a split, the copy alone.
  EXPECT_EQ(PartySummary(r, std::nullopt, start, end), copy);
}

TEST(PartyHuntTest, MemberChanges) {
  PartyReading three = Party({{"Ana", 1}, {"Bia", 2}, {"Cid", 3}});
  PartyReading four = Party({{"Ana", 1}, {"Bia", 2}, {"Cid", 3}, {"<b>Dan</b>", 4}});
  PartyReading two = Party({{"Ana", 1}, {"Cid", 3}});
  PartyReading renamed = Party({{"Ana", 1}, {"Bia", 2}, {"Zoe", 3}});
  struct Row {
    const char* name;
    PartyReading before;
    bool before_named;
    PartyReading now;
    bool now_named;
    std::vector<std::string> want;  // "kind: text"
  } rows[] = {
      {"as many, other names", three, true, renamed, true, {}},
      {"one joined", three, true, four, true, {"join: <b>Dan</b> entrou na party."}},
      {"one left", three, true, two, true, {"leave: Bia saiu da party."}},
      {"the names of the new count unknown",
       three,
       true,
       four,
       false,
       {"party: A party mudou: agora são 4."}},
      {"the names of the old count unknown",
       three,
       false,
       two,
       true,
       {"party: A party mudou: agora são 2."}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<std::string> got;
    for (const auto& c : MemberChanges(r.before, r.before_named, r.now, r.now_named)) {
      got.push_back(std::string(c.kind) + ": " + c.text);
    }
    EXPECT_EQ(got, r.want);
  }
}

TEST(PartyHuntTest, FiguresBeyondThePagesNumbersAreNotExact) {
  // With supplies of 100 each, the party's loot is the largest figure.
  PartyReading at_limit = Party({{"Ana", kMaxExactOnPage - 200}, {"Bia", 0}});
  auto split = analyser::SplitLoot(at_limit);
  ASSERT_TRUE(split.has_value());
  EXPECT_TRUE(ExactOnPage(at_limit, *split));
  PartyReading beyond = Party({{"Ana", kMaxExactOnPage}, {"Bia", 0}});
  split = analyser::SplitLoot(beyond);
  ASSERT_TRUE(split.has_value());
  EXPECT_FALSE(ExactOnPage(beyond, *split)) << "its loot is one past";
}

}  // namespace
}  // namespace vantor::hunt
