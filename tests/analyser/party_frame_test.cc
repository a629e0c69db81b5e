#include <gtest/gtest.h>

#include "analyser/analyser_errors.h"
#include "analyser/frame.h"
#include "analyser/lines.h"
#include "analyser/panels.h"

namespace vantor::analyser {
namespace {

inline void PrintTo(const PartyFrame& f, std::ostream* os) {
  *os << WriteJson(ToJson(f.reading)) << " unread " << f.unread;
}

// What the panel shows of a party reading: its digits, no names, no leader,
// no loot type.
PartyReading Digits(PartyReading r) {
  r.loot_type.clear();
  for (auto& m : r.members) {
    m.name.clear();
    m.leader = false;
  }
  return r;
}

TEST(PartyFrameTest, GeneratedPanelsReadBackExactly) {
  for (const auto& look : Looks()) {
    for (size_t members = 1; members <= 8; ++members) {
      SCOPED_TRACE(testing::Message() << look.name << ", " << members << " members");
      PartyReading drawn = panelgen::RandomParty(members * 7, members);
      panelgen::Panel p = PanelIn(look, members);
      Image img = panelgen::DrawParty(drawn, p).picture;
      Glyphs table = panelgen::TableOf(p.value_font, look.scale);
      auto got = ReadParty(img.View(), table);
      ASSERT_TRUE(got.has_value()) << got.error().Message();
      EXPECT_EQ(*got, (PartyFrame{Digits(drawn), 0}));
      EXPECT_TRUE(got->reading.consistent);
      auto either = ReadPanel(img.View(), table);
      ASSERT_TRUE(either.has_value());
      ASSERT_TRUE(std::holds_alternative<PartyFrame>(*either));
      EXPECT_EQ(std::get<PartyFrame>(*either), *got);
    }
  }
  // Forty members, as a large party shows them.
  PartyReading forty = panelgen::RandomParty(40, 40);
  auto got = ReadParty(panelgen::DrawParty(forty).picture.View(), DefaultGlyphs());
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, (PartyFrame{Digits(forty), 0}));
}

// The default table at the game's size reads the party panel as it reads
// the solo one: the session's "h" is not in it, and attached it is dropped.
TEST(PartyFrameTest, DefaultTableReadsTheNativeSize) {
  PartyReading drawn = panelgen::RandomParty(2, 3);
  auto got = ReadParty(panelgen::DrawParty(drawn).picture.View(), DefaultGlyphs());
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, (PartyFrame{Digits(drawn), 0}));
}

// Rows a member's block or the panel's end can lose; every such panel reads
// as a party panel that is not consistent.
TEST(PartyFrameTest, IncompletePanelsAreNotConsistent) {
  const PartyReading drawn = panelgen::RandomParty(5, 3);
  panelgen::Panel p;
  p.lines = panelgen::PartyLines(drawn);
  const int first = 17;  // below the title
  auto line_top = [&](size_t i) { return first + int(i) * p.pitch; };
  const Image whole = panelgen::Render(p).picture;
  auto cut_at = [&](int rows) { return Image::From(whole.Crop({0, 0, whole.Width(), rows})); };

  panelgen::Panel unreadable = p;
  unreadable.lines[5 + 6 + 3].printed = "4k4";  // the second member's balance
  panelgen::Panel approximate = p;
  approximate.lines[2].printed = "12,345 k";  // the party's loot, in thousands
  panelgen::Panel unbalanced = p;
  PartyReading off = drawn;
  off.members[2].balance += 1;
  off.balance += 1;
  unbalanced.lines = panelgen::PartyLines(off);
  panelgen::Panel no_loot_type = p;
  no_loot_type.lines.erase(no_loot_type.lines.begin() + 1);
  panelgen::Panel extra_line = p;
  extra_line.lines.push_back({"Kills", "12"});

  // Lines of three members: five down to the first name, six a member.
  struct Row {
    const char* name;
    Image image;
    size_t members;
    int unread;
    bool consistent = false;
  } rows[] = {
      {"cut inside the last member's block", cut_at(line_top(5 + 12 + 3) - 2), 3, 3},
      {"cut just below the last name", cut_at(line_top(5 + 12 + 1) - 2), 3, 5},
      {"cut below a whole member's block", cut_at(line_top(5 + 12) - 2), 2, 0},
      {"a value that does not read", panelgen::Render(unreadable).picture, 3, 1},
      {"a value read as thousands", panelgen::Render(approximate).picture, 3, 1},
      {"a member's balance that does not close", panelgen::Render(unbalanced).picture, 3, 0},
      {"a line below the last member", panelgen::Render(extra_line).picture, 3, 1},
      // Without the loot type the party's totals are still the three lines
      // above the first name.
      {"no loot type line", panelgen::Render(no_loot_type).picture, 3, 0, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto got = ReadParty(row.image.View(), DefaultGlyphs());
    ASSERT_TRUE(got.has_value()) << got.error().Message();
    EXPECT_EQ(got->reading.members.size(), row.members);
    EXPECT_EQ(got->unread, row.unread);
    EXPECT_EQ(got->reading.consistent, row.consistent);
  }
}

TEST(PartyFrameTest, SoloAndPartyPanelsAreToldApart) {
  Reading solo_drawn = panelgen::RandomReading(6);
  PartyReading party_drawn = panelgen::RandomParty(6, 2);
  for (const auto& look : Looks()) {
    SCOPED_TRACE(look.name);
    panelgen::Panel p = PanelIn(look, 6);
    Glyphs table = panelgen::TableOf(p.value_font, look.scale);
    Image solo = panelgen::DrawSolo(solo_drawn, p).picture;
    Image party = panelgen::DrawParty(party_drawn, p).picture;

    // The solo panel: no name line, so no party panel.
    auto as_party = ReadParty(solo.View(), table);
    ASSERT_FALSE(as_party.has_value());
    EXPECT_TRUE(Is(as_party.error(), ErrNotPartyPanel));
    auto either = ReadPanel(solo.View(), table);
    ASSERT_TRUE(either.has_value());
    ASSERT_TRUE(std::holds_alternative<Reading>(*either));
    EXPECT_EQ(std::get<Reading>(*either), solo_drawn);

    // The party panel read as a solo one finds its session but never
    // verifies: the solo loot falls on the first name line.
    auto as_solo = Read(party.View(), table);
    ASSERT_TRUE(as_solo.has_value());
    EXPECT_FALSE(as_solo->values.contains("loot"));
    EXPECT_FALSE(as_solo->verified.has_value());
    either = ReadPanel(party.View(), table);
    ASSERT_TRUE(either.has_value());
    ASSERT_TRUE(std::holds_alternative<PartyFrame>(*either));
    EXPECT_EQ(std::get<PartyFrame>(*either).reading, Digits(party_drawn));
  }
}

// Text below a solo panel that stops short of the values, inside the marked
// area, is no member's name: the solo layout's lines are all there.
TEST(PartyFrameTest, TextBelowASoloPanelLeavesItSolo) {
  Reading drawn = panelgen::RandomReading(8);
  panelgen::Panel p;
  p.lines = panelgen::SoloLines(drawn);
  p.lines.push_back({"Mira", ""});
  p.lines.push_back({"Loot", "1,000"});
  Image img = panelgen::Render(p).picture;
  auto got = ReadParty(img.View(), DefaultGlyphs());
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(Is(got.error(), ErrNotPartyPanel));
  auto either = ReadPanel(img.View(), DefaultGlyphs());
  ASSERT_TRUE(either.has_value());
  ASSERT_TRUE(std::holds_alternative<Reading>(*either));
  EXPECT_EQ(std::get<Reading>(*either), drawn);
}

TEST(PartyFrameTest, NothingToRead) {
  Image blank = DarkImage(200, 200);
  // A party's lines without a session value.
  panelgen::Panel p;
  p.lines = panelgen::PartyLines(panelgen::RandomParty(1, 1));
  p.lines[0].printed.clear();
  Image no_session = panelgen::Render(p).picture;
  for (const auto& [name, img] : std::initializer_list<std::pair<const char*, const Image*>>{
           {"no ink", &blank}, {"no session", &no_session}}) {
    SCOPED_TRACE(name);
    auto got = ReadParty(img->View(), DefaultGlyphs());
    ASSERT_FALSE(got.has_value());
    EXPECT_TRUE(Is(got.error(), ErrNotPartyPanel));
    EXPECT_FALSE(ReadPanel(img->View(), DefaultGlyphs()).has_value());
  }
  EXPECT_FALSE(ReadParty(ImageView(), DefaultGlyphs()).has_value());
}

}  // namespace
}  // namespace vantor::analyser
