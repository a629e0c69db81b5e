#include "analyser/frame.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "analyser/cut.h"
#include "analyser/decode.h"
#include "analyser/lines.h"
#include "analyser/panels.h"

namespace vantor::analyser {
namespace {

using panelgen::Render;

TEST(FrameTest, GeneratedPanelsReadBackExactly) {
  for (const auto& look : Looks()) {
    for (uint64_t seed : {1, 2, 3}) {
      SCOPED_TRACE(testing::Message() << look.name << " seed " << seed);
      Reading want = panelgen::RandomReading(seed);
      panelgen::Panel p = PanelIn(look, seed);
      p.lines = panelgen::SoloLines(want);
      auto got = Read(Render(p).picture.View(), panelgen::TableOf(p.value_font, look.scale));
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, want);
    }
  }
}

TEST(FrameTest, DefaultTableReadsTheNativeSizeOnly) {
  Reading want = panelgen::RandomReading(11);
  panelgen::Panel p;
  p.lines = panelgen::SoloLines(want);
  // The session's "h" is not in the default table: attached, it is dropped.
  auto got = Read(Render(p).picture.View(), DefaultGlyphs());
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, want);

  p.scale = 2;
  EXPECT_FALSE(Read(Render(p).picture.View(), DefaultGlyphs()).has_value());
}

// Ink blocks of a given height on a tall, wide image, so neither the frame
// column rule nor the text row rule fires by accident.
TEST(FrameTest, LineHeightLimits) {
  struct Row {
    int height;
    bool line;
  } rows[] = {{4, false}, {5, true}, {26, true}, {27, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.height);
    Image img = DarkImage(60, 100);
    img.Fill({40, 10, 4, row.height}, kInk);
    auto lines = FindTextLines(img.View());
    if (!row.line) {
      EXPECT_TRUE(lines.empty());
      continue;
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], (TextLine{10, 10 + row.height, 40, 44}));
  }
}

TEST(FrameTest, FrameColumnsAndRules) {
  struct Row {
    const char* name;
    int border_rows;  // ink rows of a one-pixel column at the right edge (of 100)
    int rule_width;   // ink columns of a rule from the left edge across the block's middle row
    std::vector<TextLine> want;
  } rows[] = {
      {"a border over 61 % of the height is frame", 61, 0, {{10, 30, 40, 44}}},
      // Not frame, so every one of its rows is text: one run, far too tall.
      {"a column inked in 60 % exactly is not frame", 60, 0, {}},
      // The rule's 33 columns and the block's 4 are 37 of 60: over 60 %.
      {"a rule over 60 % of the width splits the line",
       0,
       33,
       {{10, 20, 40, 44}, {21, 30, 40, 44}}},
      {"a row inked over 60 % exactly is text", 0, 32, {{10, 30, 40, 44}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Image img = DarkImage(60, 100);
    img.Fill({40, 10, 4, 20}, kInk);
    img.Fill({59, 0, 1, row.border_rows}, kInk);
    if (row.rule_width > 0) img.Fill({0, 20, row.rule_width, 1}, kInk);
    EXPECT_EQ(FindTextLines(img.View()), row.want);
  }
}

TEST(FrameTest, InkGroupsSplitAfterSixBlankColumns) {
  struct Row {
    int gap;  // column difference between the label's last ink and the value's first
    int want_left;
  } rows[] = {{6, 10}, {7, 22}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.gap);
    Image img = DarkImage(80, 40);
    img.Fill({10, 10, 6, 8}, kInk);            // label: columns 10..15
    img.Fill({15 + row.gap, 10, 5, 8}, kInk);  // value
    auto lines = FindTextLines(img.View());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].value_left, row.want_left);
    EXPECT_EQ(lines[0].value_right, 20 + row.gap);
  }
}

// One session line and one value line, read with the default table (and
// its double when the panel is at 2x).
std::optional<Reading> ReadLines(const std::string& session, const std::string& value,
                                 int scale = 1, Glyphs table = DefaultGlyphs()) {
  auto p = PanelOf({{"Session", session}, {"Raw XP Gain", value}}, scale);
  p.width = 260;  // room for 64-bit numbers beside the label
  // A space stays under seven blank columns at 2x, or the suffix would be an
  // ink group of its own.
  if (scale == 2) p.value_font.space_width = 1;
  return Read(Render(p).picture.View(), panelgen::Scaled(table, scale));
}

TEST(FrameTest, ValueForms) {
  Glyphs with_dot = DefaultGlyphs();
  with_dot["."] = panelgen::DefaultFont().glyphs["."].bitmap;
  struct Row {
    const char* name;
    std::string printed;
    Glyphs table;
    std::optional<Value> want;
  } rows[] = {
      {"grouped", "1,234,567", DefaultGlyphs(), Value{1234567, false}},
      {"short", "0", DefaultGlyphs(), Value{0, false}},
      {"spaced suffix is thousands", "12,345 k", DefaultGlyphs(), Value{12345000, true}},
      {"attached suffix fails", "12,345k", DefaultGlyphs(), std::nullopt},
      {"minus bar", "-1,500", DefaultGlyphs(), Value{-1500, false}},
      {"dot groups with a table that has the dot", "1.234.567", with_dot, Value{1234567, false}},
      {"dot groups without it", "1.234.567", DefaultGlyphs(), std::nullopt},
      {"a short group is no number", "1,23", with_dot, std::nullopt},
      {"unknown glyph inside", "12k345", DefaultGlyphs(), std::nullopt},
      {"past 64 bits", "99,999,999,999,999,999,999", DefaultGlyphs(), std::nullopt},
      {"largest", "9,223,372,036,854,775,807", DefaultGlyphs(), Value{INT64_MAX, false}},
      {"thousands past 64 bits", "9,223,372,036,854,776 k", DefaultGlyphs(), std::nullopt},
  };
  for (const auto& row : rows) {
    for (int scale : {1, 2}) {
      SCOPED_TRACE(testing::Message() << row.name << " at " << scale << "x");
      auto got = ReadLines("01:23", row.printed, scale, row.table);
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(got->session_seconds, 4980);
      auto it = got->values.find("raw_xp_gain");
      if (!row.want) {
        EXPECT_EQ(it, got->values.end());
        continue;
      }
      ASSERT_NE(it, got->values.end());
      EXPECT_EQ(it->second, *row.want);
    }
  }
}

TEST(FrameTest, SessionForms) {
  struct Row {
    const char* name;
    std::string printed;
    std::optional<int64_t> want;
  } rows[] = {
      {"attached h is dropped", "01:23h", 4980},
      {"without h", "01:23", 4980},
      {"three-digit hours", "125:00h", 450000},
      {"spaced h is no session", "01:23 h", std::nullopt},
      {"one minute digit", "01:2", std::nullopt},
      {"a number", "1,234", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto got = ReadLines(row.printed, "1");
    ASSERT_EQ(got.has_value(), row.want.has_value());
    if (got) {
      EXPECT_EQ(got->session_seconds, *row.want);
    }
  }
}

TEST(FrameTest, Verified) {
  struct Row {
    const char* name;
    std::string loot, supplies, balance;
    std::optional<bool> want;
  } rows[] = {
      {"closes", "10,000", "2,500", "7,500", true},
      {"does not close", "10,000", "2,500", "7,400", false},
      {"negative balance closes", "1,000", "2,500", "-1,500", true},
      {"approximate loot", "10 k", "2,500", "7,500", std::nullopt},
      {"balance not read", "10,000", "2,500", "7k500", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto p = PanelOf({{"Session", "00:10h"},
                      {"Raw XP Gain", "1"},
                      {"XP Gain", "1"},
                      {"Raw XP/h", "6"},
                      {"XP/h", "6"},
                      {"Loot", row.loot},
                      {"Supplies", row.supplies},
                      {"Balance", row.balance}});
    auto got = Read(Render(p).picture.View(), DefaultGlyphs());
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->verified, row.want);
  }
}

TEST(FrameTest, FieldsFollowTheFoundLines) {
  Reading full = panelgen::RandomReading(5);
  panelgen::Panel p;
  p.lines = panelgen::SoloLines(full);
  p.lines[3].printed = "5k5";  // raw_xp_per_hour: found, not readable
  Image img = Render(p).picture;
  auto got = Read(img.View(), panelgen::TableOf(p.value_font));
  ASSERT_TRUE(got.has_value());
  Reading want = full;
  want.values.erase("raw_xp_per_hour");
  EXPECT_EQ(*got, want);

  // Cut just below the fifth value line: five values, nothing else.
  int cut = 17 + 6 * p.pitch - 2;
  auto top = Read(img.Crop({0, 0, img.Width(), cut}), panelgen::TableOf(p.value_font));
  ASSERT_TRUE(top.has_value());
  std::vector<std::string> fields;
  for (const auto& [field, v] : top->values) fields.push_back(field);
  EXPECT_EQ(fields, (std::vector<std::string>{"loot", "raw_xp_gain", "xp_gain", "xp_per_hour"}));
  EXPECT_FALSE(top->verified.has_value());
}

TEST(FrameTest, FirstSessionLineIsTheAnchor) {
  auto p = PanelOf({{"Session", "02:00h"}, {"Raw XP Gain", "00:30"}, {"XP Gain", "7"}});
  auto got = Read(Render(p).picture.View(), DefaultGlyphs());
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->session_seconds, 7200);
  // The second line reads as no number; the third is still xp_gain.
  EXPECT_EQ(got->values, (std::map<std::string, Value>{{"xp_gain", {7, false}}}));
}

TEST(FrameTest, NothingToRead) {
  Image tiny = DarkImage(50, 4);
  tiny.Fill({10, 0, 20, 4}, kInk);
  Image blank = DarkImage(200, 200);
  Image labels_only = Render(PanelOf({{"Session", ""}, {"Loot", ""}})).picture;
  for (const auto& [name, img] : std::initializer_list<std::pair<const char*, const Image*>>{
           {"under five rows", &tiny}, {"no ink", &blank}, {"labels only", &labels_only}}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(Read(img->View(), DefaultGlyphs()).has_value());
  }
  EXPECT_FALSE(Read(ImageView(), DefaultGlyphs()).has_value());
}

TEST(FrameTest, ComponentsMergeSharedColumnsOnly) {
  // Two dots in the same columns are one glyph; two blocks that only touch
  // diagonally are one set; blocks side by side with a blank column are two.
  Mask m{7, 4, {}};
  m.cells = {
      1, 0, 0, 1, 0, 0, 1,  //
      0, 0, 0, 0, 1, 0, 1,  //
      1, 0, 0, 0, 0, 0, 0,  //
      0, 0, 0, 0, 0, 0, 0,  //
  };
  auto got = Components(m);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].left, 0);
  EXPECT_EQ(got[0].right, 1);
  EXPECT_EQ(got[0].bitmap, "#/./#");
  EXPECT_EQ(got[1].left, 3);
  EXPECT_EQ(got[1].right, 5);
  EXPECT_EQ(got[1].bitmap, "#./.#");
  EXPECT_EQ(got[2].bitmap, "#/#");
}

TEST(FrameTest, DecodeTails) {
  InverseTable inv = {{"#/#", "1"}, {"##/##", "0"}};
  auto g = [](int left, int right, const char* bitmap) { return Component{left, right, bitmap}; };
  struct Row {
    const char* name;
    GlyphList glyphs;
    std::optional<std::string> text;
    Tail want = Tail::kTailNone;
  } rows[] = {
      {"all known", {g(0, 1, "#/#"), g(2, 4, "##/##")}, "10"},
      {"unknown last, two columns off",
       {g(0, 1, "#/#"), g(3, 5, "#./.#")},
       "1",
       Tail::kTailAttached},
      {"unknown last, three columns off",
       {g(0, 1, "#/#"), g(4, 6, "#./.#")},
       "1",
       Tail::kTailSpaced},
      {"dash first", {g(0, 3, "###"), g(4, 5, "#/#")}, "-1"},
      {"unknown first", {g(0, 2, "#./.#"), g(3, 4, "#/#")}, std::nullopt},
      {"unknown alone", {g(0, 2, "#./.#")}, std::nullopt},
      {"dash alone", {g(0, 3, "###")}, "-"},
      {"unknown inside", {g(0, 1, "#/#"), g(2, 4, "#./.#"), g(5, 6, "#/#")}, std::nullopt},
      {"nothing", {}, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto got = Decode(row.glyphs, inv);
    ASSERT_EQ(got.has_value(), row.text.has_value());
    if (!got) continue;
    EXPECT_EQ(got->text, *row.text);
    EXPECT_EQ(got->tail, row.want);
  }
}

TEST(FrameTest, IsDash) {
  struct Row {
    const char* bitmap;
    bool dash;
  } rows[] = {
      {"###", true},          {"########/########", true}, {"##", false},
      {"###/###/###", false}, {"###/##.", false},          {"", false},
  };
  for (const auto& row : rows) EXPECT_EQ(IsDash(row.bitmap), row.dash) << row.bitmap;
}

TEST(FrameTest, ThresholdRoundsHalvesUp) {
  // Peak 225 at 62 % is 139.5: the threshold is 140, so 140 is background
  // and 141 is ink.
  Image img = DarkImage(20, 12);
  img.Fill({5, 2, 1, 8}, {225, 0, 0, 255});
  img.Fill({7, 2, 1, 8}, {140, 0, 0, 255});
  img.Fill({9, 2, 1, 8}, {141, 0, 0, 255});
  Mask m = RegionMask(img.View(), {2, 10, 5, 10}, 62);
  auto got = Components(m);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].left, 1);
  EXPECT_EQ(got[1].left, 5);
}

TEST(FrameTest, ReadsFromManyThreadsAtOnce) {
  Reading want = panelgen::RandomReading(12);
  panelgen::Panel p;
  p.lines = panelgen::SoloLines(want);
  const Image img = Render(p).picture;
  const Glyphs table = DefaultGlyphs();
  std::atomic<int> right{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10; ++i) right += Read(img.View(), table) == want;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(right, 40);
}

TEST(FrameTest, SharedBitmapGoesToTheFirstCharacter) {
  Glyphs t = {{"9", Glyph{{"#"}}}, {"4", Glyph{{"#"}}}, {"1", Glyph{{"##"}}}};
  auto inv = Inverse(t);
  EXPECT_EQ(inv.size(), 2u);
  EXPECT_EQ(inv.at("#"), "4");
  EXPECT_EQ(inv.at("##"), "1");
}

TEST(FrameTest, ReadingJson) {
  Reading r;
  r.session_seconds = 4980;
  r.values["loot"] = {12345000, true};
  r.values["balance"] = {-1500, false};
  EXPECT_EQ(WriteJson(ToJson(r)),
            R"({"session_seconds":4980,"values":{"balance":{"value":-1500,"approximate":false},)"
            R"("loot":{"value":12345000,"approximate":true}},"verified":null})");
  r.verified = false;
  auto back = ReadingFromJson(ToJson(r));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, r);
  EXPECT_FALSE(ReadingFromJson(Json::parse(R"({"verified":"yes"})")).has_value());
}

}  // namespace
}  // namespace vantor::analyser
