#include "analyser/calibrate.h"

#include <gtest/gtest.h>

#include <type_traits>

#include "analyser/analyser_errors.h"
#include "analyser/copy.h"
#include "analyser/frame.h"
#include "analyser/panels.h"
#include "analyser/party.h"

namespace vantor::analyser {
namespace {

// A reading drawn in a font at a scale, and the copy the game gives of it.
template <class R>
struct Fixture {
  R reading;
  panelgen::Panel panel;
  Image image;
  std::string copy;
};

template <class R>
Fixture<R> Drawn(R reading, panelgen::Font font, int scale, uint64_t seed) {
  Fixture<R> f{std::move(reading)};
  f.panel.value_font = std::move(font);
  f.panel.scale = scale;
  f.panel.seed = seed;
  if constexpr (std::is_same_v<R, PartyReading>) {
    f.image = panelgen::DrawParty(f.reading, f.panel).picture;
    f.copy = panelgen::PartyCopy(f.reading);
  } else {
    f.image = panelgen::DrawSolo(f.reading, f.panel).picture;
    f.copy = panelgen::SoloCopy(f.reading);
  }
  return f;
}

Fixture<Reading> Solo(uint64_t seed, panelgen::Font font, int scale = 1) {
  return Drawn(panelgen::RandomReading(seed), std::move(font), scale, seed);
}

Fixture<PartyReading> Party(uint64_t seed, size_t members, panelgen::Font font, int scale = 1) {
  return Drawn(panelgen::RandomParty(seed, members), std::move(font), scale, seed);
}

TEST(CalibrateTest, LearnsAnotherFontAndReadsWithIt) {
  struct Row {
    const char* name;
    panelgen::Font font;
    int scale;
  } rows[] = {
      {"other font 1x", panelgen::OtherFont(), 1},
      {"other font 2x", panelgen::OtherFont(), 2},
      {"default font 2x", panelgen::DefaultFont(), 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto f = Solo(21, row.font, row.scale);
    ASSERT_FALSE(Read(f.image.View(), DefaultGlyphs()).has_value());
    auto learned = Calibrate(f.image.View(), f.copy, DefaultGlyphs());
    ASSERT_TRUE(learned.has_value()) << learned.error().Message();
    EXPECT_EQ(learned->lines, 12);
    auto drawn = panelgen::TableOf(row.font, row.scale);
    for (const char* ch : {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", ",", ":", "h"}) {
      EXPECT_EQ(learned->glyphs[ch], drawn[ch]) << ch;
    }
    auto got = Read(f.image.View(), learned->glyphs);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, f.reading);
  }
}

TEST(CalibrateTest, NegativeBalanceTeachesTheMinus) {
  Fixture<Reading> f;
  f.reading = panelgen::RandomReading(4);
  f.reading.values["supplies"].value = f.reading.values["loot"].value + 1234;
  f.reading.values["balance"].value = -1234;
  f.panel.value_font = panelgen::OtherFont();
  f.panel.lines = panelgen::SoloLines(f.reading);
  f.image = panelgen::Render(f.panel).picture;
  auto learned = Calibrate(f.image.View(), panelgen::SoloCopy(f.reading), DefaultGlyphs());
  ASSERT_TRUE(learned.has_value()) << learned.error().Message();
  EXPECT_EQ(learned->glyphs["-"], panelgen::OtherFont().glyphs["-"].bitmap);
}

TEST(CalibrateTest, FinalTableKeepsTheBaseWhereItDoesNotClash) {
  // Panel drawn in the default font, except "1" drawn like the default "2"
  // and "7" in a shape of its own; the panel prints no "2" at all.
  panelgen::Font font = panelgen::DefaultFont();
  Glyph two = font.glyphs["2"].bitmap;
  font.glyphs["1"].bitmap = two;
  font.glyphs["7"].bitmap =
      Glyph{{"######", "#...##", "...##.", "...##.", "..##..", "..##..", ".##...", ".##..."}};
  Reading r = panelgen::RandomReading(8);
  r.session_seconds = 3600 + 17 * 60;
  for (auto& [field, v] : r.values) v.value = 1710171;
  r.values["supplies"].value = 0;
  panelgen::Panel p;
  p.value_font = font;
  p.lines = panelgen::SoloLines(r);
  Image img = panelgen::Render(p).picture;
  auto learned = Calibrate(img.View(), panelgen::SoloCopy(r), DefaultGlyphs());
  ASSERT_TRUE(learned.has_value()) << learned.error().Message();
  EXPECT_EQ(learned->glyphs["1"], two);
  EXPECT_EQ(learned->glyphs["7"], font.glyphs["7"].bitmap);
  // The default "2" would now read as a second "1": it is left out.
  EXPECT_FALSE(learned->glyphs.contains("2"));
  // "3", never printed, comes from the base.
  EXPECT_EQ(learned->glyphs["3"], DefaultGlyphs()["3"]);
  EXPECT_EQ(learned->lines, 12);
}

TEST(CalibrateTest, Errors) {
  auto good = Solo(31, panelgen::OtherFont());
  Reading r = good.reading;

  // The copy does not say what the panel prints, digit for digit, but has
  // the same lengths: votes scatter and few lines agree.
  Reading shifted = r;
  for (auto& [field, v] : shifted.values) {
    std::string s = std::to_string(v.value);
    for (char& c : s) c = c == '9' ? '1' : char(c + 1);
    v.value = std::stoll(s);
  }

  // A panel whose balance does not close, with its own faithful copy.
  Reading open = r;
  open.values["balance"].value += 1;
  panelgen::Panel open_panel = good.panel;
  open_panel.lines = panelgen::SoloLines(open);
  Image open_image = panelgen::Render(open_panel).picture;

  // Only the top five lines of the panel.
  Image top = Image::From(good.image.Crop({0, 0, good.image.Width(), 17 + 5 * 14 - 2}));

  struct Row {
    const char* name;
    const Image* image;
    std::string copy;
    Error want;
  } rows[] = {
      {"party copy", &good.image, panelgen::PartyCopy(panelgen::RandomParty(31, 2)),
       ErrCopyUnreadable},
      {"not a copy", &good.image, "hello", ErrCopyUnreadable},
      {"five lines fit", &top, good.copy, ErrWindowNotFound},
      {"empty copy", &open_image, "", ErrCopyUnreadable},
      {"copy of another hunt", &good.image, panelgen::SoloCopy(shifted), ErrMismatch},
      {"balance does not close", &open_image, panelgen::SoloCopy(open), ErrMismatch},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto got = Calibrate(row.image->View(), row.copy, DefaultGlyphs());
    ASSERT_FALSE(got.has_value());
    EXPECT_TRUE(Is(got.error(), row.want)) << got.error().Message();
  }
  Image black = DarkImage(200, 200);
  auto none = Calibrate(black.View(), good.copy, DefaultGlyphs());
  ASSERT_FALSE(none.has_value());
  EXPECT_TRUE(Is(none.error(), ErrWindowNotFound));
}

TEST(CalibrateTest, LearnsFromAPartyCopy) {
  struct Row {
    const char* name;
    panelgen::Font font;
    int scale;
    size_t members;
  } rows[] = {
      {"other font 1x, one member", panelgen::OtherFont(), 1, 1},
      {"other font 2x, four members", panelgen::OtherFont(), 2, 4},
      {"default font 2x, eight members", panelgen::DefaultFont(), 2, 8},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto f = Party(40 + row.members, row.members, row.font, row.scale);
    auto before = ReadParty(f.image.View(), DefaultGlyphs());
    ASSERT_FALSE(before.has_value() && before->reading.consistent);
    for (auto calibrate : {CalibrateParty, CalibrateAny}) {
      auto learned = calibrate(f.image.View(), f.copy, DefaultGlyphs());
      ASSERT_TRUE(learned.has_value()) << learned.error().Message();
      EXPECT_TRUE(learned->party);
      // The session, the three totals and five lines a member.
      EXPECT_EQ(learned->lines, int(4 + 5 * row.members));
      auto drawn = panelgen::TableOf(row.font, row.scale);
      for (const char* ch : {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", ",", ":", "h"}) {
        EXPECT_EQ(learned->glyphs[ch], drawn[ch]) << ch;
      }
      auto got = ReadParty(f.image.View(), learned->glyphs);
      ASSERT_TRUE(got.has_value());
      EXPECT_TRUE(got->reading.consistent);
      EXPECT_EQ(got->reading.members.size(), row.members);
      EXPECT_EQ(got->reading.balance, f.reading.balance);
    }
  }
}

TEST(CalibrateTest, PartyNegativeBalanceTeachesTheMinus) {
  auto f = Party(3, 2, panelgen::OtherFont());
  f.reading.members[1].supplies = f.reading.members[1].loot + 4321;
  f.reading.members[1].balance = -4321;
  f.reading.supplies = f.reading.members[0].supplies + f.reading.members[1].supplies;
  f.reading.balance = f.reading.loot - f.reading.supplies;
  f.image = panelgen::DrawParty(f.reading, f.panel).picture;
  auto learned = CalibrateParty(f.image.View(), panelgen::PartyCopy(f.reading), DefaultGlyphs());
  ASSERT_TRUE(learned.has_value()) << learned.error().Message();
  EXPECT_EQ(learned->glyphs["-"], panelgen::OtherFont().glyphs["-"].bitmap);
}

TEST(CalibrateTest, EachKindWantsItsOwnCopy) {
  auto solo = Solo(32, panelgen::OtherFont());
  auto party = Party(32, 3, panelgen::OtherFont());

  // A party panel whose balance does not close, with its own faithful copy.
  PartyReading open = party.reading;
  open.members[0].balance += 1;
  open.balance += 1;
  Image open_image = panelgen::DrawParty(open, party.panel).picture;
  // Another party's copy, its values of the same lengths.
  PartyReading shifted = party.reading;
  auto shift = [](int64_t& v) {
    std::string s = std::to_string(v);
    for (char& c : s) c = c == '9' ? '1' : c == '-' ? c : char(c + 1);
    v = std::stoll(s);
  };
  shift(shifted.loot);
  shift(shifted.supplies);
  shift(shifted.balance);
  for (auto& m : shifted.members) {
    for (const auto& line : kMemberLines) shift(m.*line.value);
  }

  using Calibrator = Result<Calibration> (*)(const ImageView&, std::string_view, const Glyphs&);
  struct Row {
    const char* name;
    Calibrator calibrate;
    const Image* image;
    std::string copy;
    Error want;
  } rows[] = {
      {"solo calibration, party copy", Calibrate, &party.image, party.copy, ErrCopyUnreadable},
      {"party calibration, solo copy", CalibrateParty, &solo.image, solo.copy, ErrNotPartyCopy},
      {"party calibration, not a copy", CalibrateParty, &party.image, "hello", ErrNotPartyCopy},
      {"either, not a copy", CalibrateAny, &party.image, "hello", ErrCopyUnreadable},
      {"either, party copy on a solo panel", CalibrateAny, &solo.image, party.copy,
       ErrWindowNotFound},
      {"either, solo copy on a party panel", CalibrateAny, &party.image, solo.copy,
       ErrWindowNotFound},
      {"party copy of another hunt", CalibrateParty, &party.image, panelgen::PartyCopy(shifted),
       ErrMismatch},
      {"party balance does not close", CalibrateParty, &open_image, panelgen::PartyCopy(open),
       ErrMismatch},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto got = row.calibrate(row.image->View(), row.copy, DefaultGlyphs());
    ASSERT_FALSE(got.has_value());
    EXPECT_TRUE(Is(got.error(), row.want)) << got.error().Message();
  }
  auto learned = CalibrateAny(solo.image.View(), solo.copy, DefaultGlyphs());
  ASSERT_TRUE(learned.has_value()) << learned.error().Message();
  EXPECT_FALSE(learned->party);
}

TEST(CalibrateTest, ErrorTexts) {
  EXPECT_EQ(ErrCopyUnreadable.Message(), "copy is not a solo hunt analyser copy");
  EXPECT_EQ(ErrWindowNotFound.Message(), "hunt analyser not found on the crop");
  EXPECT_EQ(ErrMismatch.Message(), "crop does not print what the copy says");
}

TEST(CalibrateTest, ElectionGivesAContestedBitmapToOneCharacter) {
  struct Row {
    const char* name;
    std::vector<std::pair<std::string, std::string>> votes;  // (char, bitmap)
    std::vector<std::pair<std::string, std::string>> want;
  } rows[] = {
      {"more votes keep it", {{"4", "A"}, {"9", "A"}, {"9", "A"}, {"9", "B"}}, {{"9", "A"}}},
      {"equal votes: first voted keeps it", {{"4", "A"}, {"9", "A"}}, {{"4", "A"}}},
      {"a character's best ballot, first seen among equals",
       {{"1", "X"}, {"1", "Y"}, {"1", "Y"}, {"2", "Z"}, {"2", "W"}},
       {{"1", "Y"}, {"2", "Z"}}},
      {"order by votes, then first vote",
       {{"a", "P"}, {"b", "Q"}, {"b", "Q"}, {"c", "R"}},
       {{"b", "Q"}, {"a", "P"}, {"c", "R"}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Ballots box;
    for (const auto& [ch, bitmap] : row.votes) box.Vote(ch, bitmap);
    EXPECT_EQ(box.Elect(), row.want);
  }
}

}  // namespace
}  // namespace vantor::analyser
