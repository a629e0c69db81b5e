#include "analyser/glyphs.h"

#include <gtest/gtest.h>

#include "analyser/panels.h"

namespace vantor::analyser {
namespace {

TEST(GlyphsTest, DefaultTable) {
  Glyphs t = DefaultGlyphs();
  ASSERT_EQ(t.size(), 12u);
  EXPECT_EQ(t[","].Key(), "##/##/##/#.");
  EXPECT_EQ(t["0"].Width(), 6);
  EXPECT_EQ(t["0"].Height(), 8);
  EXPECT_EQ(t["1"].Width(), 4);
  EXPECT_EQ(t[":"].Height(), 6);
  EXPECT_FALSE(t.contains("h"));
  // Every call is a table of its own.
  t["1"].rows.clear();
  EXPECT_EQ(DefaultGlyphs()["1"].Height(), 8);
  // No two characters share a bitmap.
  std::set<std::string> keys;
  for (const auto& [ch, g] : DefaultGlyphs()) EXPECT_TRUE(keys.insert(g.Key()).second) << ch;
}

TEST(GlyphsTest, KeysRoundTrip) {
  for (const auto& [ch, g] : DefaultGlyphs()) EXPECT_EQ(GlyphFromKey(g.Key()), g) << ch;
}

TEST(GlyphsTest, JsonRoundTrip) {
  Glyphs t = DefaultGlyphs();
  t["h"] = Glyph{{"#.", "##"}};
  t["é"] = Glyph{{"#"}};
  auto back = GlyphsFromJson(Json::parse(WriteJson(GlyphsToJson(t))));
  ASSERT_TRUE(back.has_value()) << back.error().Message();
  EXPECT_EQ(*back, t);
  EXPECT_EQ(WriteJson(GlyphsToJson({{"1", Glyph{{"#", "#"}}}, {",", Glyph{{"#"}}}})),
            R"({",":["#"],"1":["#","#"]})");
}

TEST(GlyphsTest, BadTables) {
  struct Row {
    const char* name;
    const char* json;
  } rows[] = {
      {"not an object", R"([1])"},
      {"two characters", R"({"12":["#"]})"},
      {"empty key", R"({"":["#"]})"},
      {"rows not a list", R"({"1":"#"})"},
      {"no rows", R"({"1":[]})"},
      {"row not a string", R"({"1":[1]})"},
      {"empty row", R"({"1":[""]})"},
      {"ragged rows", R"({"1":["##","#"]})"},
      {"other characters", R"({"1":["#x"]})"},
  };
  for (const auto& row : rows) {
    EXPECT_FALSE(GlyphsFromJson(Json::parse(row.json)).has_value()) << row.name;
  }
  auto empty = GlyphsFromJson(nullptr);
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
}

}  // namespace
}  // namespace vantor::analyser
