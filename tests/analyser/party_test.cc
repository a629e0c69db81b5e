#include "analyser/party.h"

#include <gtest/gtest.h>

#include <chrono>

#include "analyser/analyser_errors.h"
#include "analyser/copy.h"
#include "analyser/panels.h"

namespace vantor::analyser {
namespace {

using namespace std::chrono;

// The game's own example of the party analyser's copy.
constexpr std::string_view kExample =
    "Session data: From 2025-03-01, 14:05:09 to 2025-03-01, 15:17:30\n"
    "Session: 01:12h\n"
    "Loot Type: Market\n"
    "Loot: 3,152,400\n"
    "Supplies: 1,520,114\n"
    "Balance: 1,632,286\n"
    "Knight One (Leader)\n"
    "\tLoot: 1,010,000\n"
    "\tSupplies: 400,500\n"
    "\tBalance: 609,500\n"
    "\tDamage: 5,432,100\n"
    "\tHealing: 845,210\n"
    "Paladin Two\n"
    "\tLoot: 2,142,400\n"
    "\tSupplies: 1,119,614\n"
    "\tBalance: 1,022,786\n"
    "\tDamage: 4,012,300\n"
    "\tHealing: 120,455";

PartyReading Example() {
  PartyReading r;
  r.session_seconds = 72 * 60;
  r.loot_type = "Market";
  r.loot = 3152400;
  r.supplies = 1520114;
  r.balance = 1632286;
  r.members = {
      {"Knight One", true, 1010000, 400500, 609500, 5432100, 845210},
      {"Paladin Two", false, 2142400, 1119614, 1022786, 4012300, 120455},
  };
  r.consistent = true;
  return r;
}

// The example with `from` replaced by `to` (the first occurrence).
std::string Edited(std::string_view from, std::string_view to) {
  std::string text(kExample);
  size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// A copy of one member, named `name`, after the party's lines.
std::string OneMember(std::string_view name) {
  return "Session: 00:10h\nLoot: 5\nSupplies: 2\nBalance: 3\n" + std::string(name) +
         "\n\tLoot: 5\n\tSupplies: 2\n\tBalance: 3\n\tDamage: 0\n\tHealing: 0";
}

TEST(PartyCopyTest, Reads) {
  PartyReading example = Example();
  auto with = [&](auto change) {
    PartyReading r = example;
    change(r);
    return r;
  };
  std::string crlf;
  for (char c : kExample) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  std::string forty = "Session: 02:00h\nLoot: 40\nSupplies: 0\nBalance: 40\n";
  PartyReading forty_want;
  forty_want.session_seconds = 7200;
  forty_want.loot = forty_want.balance = 40;
  forty_want.consistent = true;
  for (int i = 0; i < 40; ++i) {
    std::string name = "Member " + std::to_string(i);
    forty += name + "\n\tLoot: 1\n\tSupplies: 0\n\tBalance: 1\n\tDamage: 0\n\tHealing: 0\n";
    forty_want.members.push_back({name, false, 1, 0, 1, 0, 0});
  }
  const std::string long_name(60, 'x');
  PartyReading one{600, "", 5, 2, 3, {{"", false, 5, 2, 3, 0, 0}}, true};
  auto named = [&](std::string name, bool leader = false) {
    PartyReading r = one;
    r.members[0].name = std::move(name);
    r.members[0].leader = leader;
    return r;
  };

  struct Row {
    const char* name;
    std::string text;
    PartyReading want;
  } rows[] = {
      {"the game's example", std::string(kExample), example},
      {"crlf line ends", crlf, example},
      {"labels in any case, spaces round the colon",
       Edited("\tLoot: 1,010,000", "\tLOOT :  1,010,000  "), example},
      {"members' lines indented by spaces", Edited("\tSupplies: 400,500", "    Supplies: 400,500"),
       example},
      {"other indented lines are ignored",
       Edited("\tDamage: 5,432,100", "\tDamage/h: 9\n\tDamage: 5,432,100\n\tKills:"), example},
      {"a later line replaces an earlier one",
       Edited("\tLoot: 1,010,000", "\tLoot: 7\n\tLoot: 1,010,000"), example},
      {"blank lines between members", Edited("Paladin Two", "\n   \nPaladin Two"), example},
      {"text before the party's lines is no member",
       "Party Hunt Analyser\n" + std::string(kExample), example},
      {"the loot type is kept as printed", Edited("Loot Type: Market", "Loot Type: Leader"),
       with([](PartyReading& r) { r.loot_type = "Leader"; })},
      {"without a loot type", Edited("Loot Type: Market\n", ""),
       with([](PartyReading& r) { r.loot_type = ""; })},
      {"trailing white space after a name is cut",
       Edited("Knight One (Leader)", "Knight One (Leader) \t"), example},
      {"the leader's mark only at the end", Edited("Knight One (Leader)", "Knight (Leader) One"),
       with([](PartyReading& r) {
         r.members[0].name = "Knight (Leader) One";
         r.members[0].leader = false;
       })},
      {"numbers that do not add up", Edited("\tBalance: 609,500", "\tBalance: -609,500"),
       with([](PartyReading& r) {
         r.members[0].balance = -609500;
         r.consistent = false;
       })},
      {"forty members", forty, forty_want},
      {"a name with markup and quotes", OneMember("<b>\"Tom's\"</b> &amp;"),
       named("<b>\"Tom's\"</b> &amp;")},
      {"a name with control characters", OneMember("A\x01\x1b[31mB\rC"),
       named("A\x01\x1b[31mB\rC")},
      {"a name of sixty characters", OneMember(long_name + " (Leader)"), named(long_name, true)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto got = PartyCopy(row.text);
    ASSERT_TRUE(got.has_value()) << got.error().Message();
    EXPECT_EQ(*got, row.want);
    EXPECT_TRUE(IsPartyCopy(row.text));
  }
}

TEST(PartyCopyTest, Refuses) {
  std::string three_members = std::string(kExample) +
                              "\nKnight one\n\tLoot: 1\n\tSupplies: 1\n\tBalance: 0\n"
                              "\tDamage: 0\n\tHealing: 0";
  struct Row {
    const char* name;
    std::string text;
  } rows[] = {
      {"empty", ""},
      {"a solo copy", panelgen::SoloCopy(panelgen::RandomReading(3))},
      {"a solo copy followed by members",
       panelgen::SoloCopy(panelgen::RandomReading(3)) + "\n" +
           std::string(kExample.substr(kExample.find("Knight One")))},
      {"no members", std::string(kExample.substr(0, kExample.find("Knight One")))},
      {"a member without healing", Edited("\tHealing: 845,210\n", "")},
      {"the last member without damage", Edited("\tDamage: 4,012,300\n", "")},
      {"a member's value line not indented", Edited("\tSupplies: 400,500", "Supplies: 400,500")},
      {"no session", Edited("Session: 01:12h\n", "")},
      {"no party supplies", Edited("Supplies: 1,520,114\n", "")},
      {"names equal in another case", three_members},
      {"a session that is no length", Edited("Session: 01:12h", "Session: 72 min")},
      {"a value past 64 bits",
       Edited("\tDamage: 5,432,100", "\tDamage: 9,223,372,036,854,775,808")},
      {"a total below 64 bits", Edited("Loot: 3,152,400", "Loot: -9,223,372,036,854,775,809")},
      {"digits not grouped", Edited("\tLoot: 1,010,000", "\tLoot: 1010000")},
      {"a value that is no number", Edited("Balance: 1,632,286", "Balance: lots")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto got = PartyCopy(row.text);
    ASSERT_FALSE(got.has_value());
    EXPECT_TRUE(Is(got.error(), ErrNotPartyCopy)) << got.error().Message();
    EXPECT_FALSE(IsPartyCopy(row.text));
  }
  EXPECT_EQ(ErrNotPartyCopy.Message(), "copy is not a party hunt analyser copy");
}

// Whatever the text, the solo and the party parsers never both take it.
TEST(PartyCopyTest, SoloAndPartyCopiesAreTellApart) {
  std::string solo = panelgen::SoloCopy(panelgen::RandomReading(5));
  std::string party = panelgen::PartyCopy(panelgen::RandomParty(5, 3));
  struct Row {
    const char* name;
    std::string text;
    bool solo, party;
  } rows[] = {
      {"solo copy", solo, true, false},
      {"party copy", party, false, true},
      {"the game's example", std::string(kExample), false, true},
      {"solo copy, then a party copy", solo + "\n" + party, true, false},
      {"neither", "hello", false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(IsSoloCopy(row.text), row.solo);
    EXPECT_EQ(IsPartyCopy(row.text), row.party);
  }
}

TEST(PartyCopyTest, AddsUp) {
  struct Row {
    const char* name;
    void (*change)(PartyReading&);
    bool want;
  } rows[] = {
      {"as the game prints it", [](PartyReading&) {}, true},
      {"a member's balance is off", [](PartyReading& r) { r.members[1].balance += 1; }, false},
      {"the party's balance is off", [](PartyReading& r) { r.balance -= 1; }, false},
      {"the party's loot is not the members' sum",
       [](PartyReading& r) {
         r.loot += 1;
         r.balance += 1;
       },
       false},
      {"the supplies' sum passes 64 bits",
       [](PartyReading& r) {
         for (auto& m : r.members) {
           m.supplies = INT64_MAX / 2 + 1;
           m.loot = m.supplies;
           m.balance = 0;
         }
       },
       false},
      {"damage and healing play no part",
       [](PartyReading& r) {
         r.members[0].damage = -1;
         r.members[1].healing = INT64_MAX;
       },
       true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    PartyReading r = Example();
    row.change(r);
    EXPECT_EQ(PartyAddsUp(r), row.want);
  }
}

TEST(PartyCopyTest, CopyTextWritesTheGamesFormat) {
  auto start = sys_days(year{2025} / March / 1) + hours(14) + minutes(5) + seconds(9);
  auto end = start + hours(1) + minutes(12) + seconds(21);
  EXPECT_EQ(PartyCopyText(Example(), start, 0, end, 0), kExample);
  PartyReading bare = Example();
  bare.loot_type.clear();
  bare.members.resize(1);
  // Without a loot type there is no loot type line.
  EXPECT_EQ(PartyCopyText(bare, start, 3600, end, 3600),
            "Session data: From 2025-03-01, 15:05:09 to 2025-03-01, 16:17:30\n"
            "Session: 01:12h\n"
            "Loot: 3,152,400\nSupplies: 1,520,114\nBalance: 1,632,286\n"
            "Knight One (Leader)\n"
            "\tLoot: 1,010,000\n\tSupplies: 400,500\n\tBalance: 609,500\n"
            "\tDamage: 5,432,100\n\tHealing: 845,210");
}

TEST(PartyCopyTest, CopyTextReadsBack) {
  auto t = system_clock::now();
  for (size_t members : {1, 2, 8, 40}) {
    SCOPED_TRACE(members);
    PartyReading r = panelgen::RandomParty(members, members);
    r.members[0].name = "<i>\"x\"</i>\x7f" + std::string(50, 'y');
    r.members.back().balance = -r.members.back().balance;
    r.consistent = PartyAddsUp(r);
    auto back = PartyCopy(PartyCopyText(r, t, t + seconds(r.session_seconds)));
    ASSERT_TRUE(back.has_value()) << back.error().Message();
    EXPECT_EQ(*back, r);
  }
}

TEST(PartyCopyTest, Json) {
  PartyReading r{60, "Leader", 5, 2, 3, {{"A \"<b>\"", true, 5, 2, 3, -4, 6}}, true};
  EXPECT_EQ(WriteJson(ToJson(r)),
            R"({"session_seconds":60,"loot_type":"Leader","loot":5,"supplies":2,"balance":3,)"
            R"("members":[{"name":"A \"\u003cb\u003e\"","leader":true,"loot":5,"supplies":2,)"
            R"("balance":3,"damage":-4,"healing":6}],"consistent":true})");
  auto back = PartyReadingFromJson(ToJson(Example()));
  ASSERT_TRUE(back.has_value()) << back.error().Message();
  EXPECT_EQ(*back, Example());
  for (const char* bad : {R"({"members":{}})", R"({"members":[1]})", R"({"loot":"5"})",
                          R"({"members":[{"leader":"yes"}]})", "[]"}) {
    EXPECT_FALSE(PartyReadingFromJson(Json::parse(bad)).has_value()) << bad;
  }
}

}  // namespace
}  // namespace vantor::analyser
