#include "overlay/render.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/strings.h"

namespace vantor::overlay {
namespace {

Pixel Premultiplied(Pixel p) {
  return {static_cast<uint8_t>(p.r * p.a / 255), static_cast<uint8_t>(p.g * p.a / 255),
          static_cast<uint8_t>(p.b * p.a / 255), p.a};
}

HUD Rows(int n, std::string tip = "") {
  HUD hud{"Vantor \u00b7 ao vivo", "01:15h", {}, std::move(tip), Tone::kBad};
  for (int i = 0; i < n; ++i) hud.rows.push_back({"XP/h", "1,23kk", "10 min: 90k", Tone::kGood});
  return hud;
}

const char* const kLongTip =
    "XP/h dos \u00faltimos 10 min est\u00e1 45% abaixo da m\u00e9dia da hunt. A respawn pode "
    "estar disputada ou vazia. E mais uma frase inteira para passar de duas linhas no painel.";

TEST(RenderTest, PanelSizes) {
  struct Row {
    const char* name;
    HUD hud;
    double scale;
    int width, height;
  } rows[] = {
      {"three rows, no tip", Rows(3), 1, 300, 96},
      {"three rows, two tip lines", Rows(3, kLongTip), 1, 300, 132},
      {"title only", Rows(0), 1, 300, 42},
      {"scale 1.5", Rows(1), 1.5, 450, 33 + 27 + 30},
      {"scale 2", Rows(4, "short tip"), 2, 600, 44 + 36 * 5 + 40},
      {"scale 0 as 1", Rows(3), 0, 300, 96},
      {"scale -1 as 1", Rows(3), -1, 300, 96},
  };
  for (const auto& row : rows) {
    auto img = Render(row.hud, row.scale);
    ASSERT_TRUE(img) << row.name << ": " << img.error().Message();
    EXPECT_EQ(img->Width(), row.width) << row.name;
    EXPECT_EQ(img->Height(), row.height) << row.name;
  }
  EXPECT_FALSE(Render(Rows(1), 1e9)) << "an absurd scale is refused, not allocated";
}

TEST(RenderTest, PanelCornersEdgeAndFill) {
  for (double scale : {1.0, 1.5, 2.0}) {
    SCOPED_TRACE(Format("scale %g", scale));
    HUD hud;  // no text anywhere near the middle
    hud.rows = {{"", "", "", Tone::kNeutral}, {"", "", "", Tone::kNeutral}};
    auto img = Render(hud, scale);
    ASSERT_TRUE(img);
    int w = img->Width(), h = img->Height();
    EXPECT_EQ(img->At(0, 0), Pixel{});
    EXPECT_EQ(img->At(w - 1, h - 1), Pixel{});
    EXPECT_EQ(img->At(w / 2, 0), kPanelEdge);
    EXPECT_EQ(img->At(0, h / 2), kPanelEdge);
    EXPECT_EQ(img->At(w / 2, h / 2), (Pixel{29, 24, 20, 224}));
    EXPECT_EQ(img->At(w / 2, h / 2), Premultiplied(kPanelFill));
  }
  // At 1.5 the border is two pixels thick.
  auto img = Render(HUD{}, 1.5);
  EXPECT_EQ(img->At(225, 1), kPanelEdge);
  EXPECT_EQ(img->At(225, 2), Premultiplied(kPanelFill));
}

TEST(RenderTest, TextIsDrawnPremultipliedInItsColour) {
  HUD hud{"", "", {{"", "8", "", Tone::kGood}}, "", Tone::kNeutral};
  auto img = Render(hud, 2);
  ASSERT_TRUE(img);
  int inked = 0;
  for (int y = 0; y < img->Height(); ++y) {
    for (int x = 0; x < img->Width(); ++x) {
      Pixel p = img->At(x, y);
      ASSERT_LE(p.r, p.a);
      ASSERT_LE(p.g, p.a);
      ASSERT_LE(p.b, p.a);
      if (p.a == 255 && p.g > 200) {
        ++inked;
        EXPECT_GE(x, 224) << "the value starts at the value column";
        EXPECT_EQ(p, kMoss);
      }
    }
  }
  EXPECT_GT(inked, 10);

  // A tone outside the three named ones does not show.
  HUD unknown = hud;
  unknown.rows[0].tone = static_cast<Tone>(7);
  HUD empty = hud;
  empty.rows[0].value = "";
  auto a = Render(unknown, 2);
  auto b = Render(empty, 2);
  EXPECT_TRUE(std::equal(a->Pixels().begin(), a->Pixels().end(), b->Pixels().begin()));
}

TEST(RenderTest, TipWrapping) {
  auto lines = TipLines(1, kLongTip);
  ASSERT_TRUE(lines);
  ASSERT_EQ(lines->size(), 2u);
  EXPECT_TRUE(EndsWith((*lines)[1], "\u2026")) << (*lines)[1];
  for (const auto& line : *lines) EXPECT_LE(TextWidth(1, Weight::kRegular, line).value(), 280);

  std::string word(60, 'W');
  lines = TipLines(1, "  " + word + "  ");
  ASSERT_EQ(lines->size(), 1u);
  EXPECT_EQ((*lines)[0], word) << "a word wider than the panel stays whole";
  EXPECT_GT(TextWidth(1, Weight::kRegular, word).value(), 280);
  EXPECT_EQ(TipLines(1, "")->size(), 0u);
  EXPECT_EQ(*TipLines(1, "   "), std::vector<std::string>{""});
  EXPECT_EQ(*TipLines(1, "a\tb  c"), std::vector<std::string>{"a\tb c"});
  // Three words that each fill most of a line: the third gives way to "…".
  std::string third = std::string(25, 'm');
  auto three = TipLines(1, third + " " + third + " " + third);
  ASSERT_EQ(three->size(), 2u);
  EXPECT_EQ((*three)[0], third);
  EXPECT_TRUE(EndsWith((*three)[1], "\u2026"));
}

// The longest texts the formats give for any figure under a hundred million
// (more gold or experience per hour than any hunt makes) must not run into
// each other, at every usual display scale.
TEST(RenderTest, LongestFiguresFit) {
  const char* labels[] = {"XP/h", "Lucro/h", "Gasto/h", "Saldo"};
  const char* values[] = {"~-99,99kk", "~-999k", "~-9.999", "\u2014"};
  const char* recents[] = {"60 min: ~-99,99kk", "10 min: ~-999k", "10 min: ~-9.999"};
  for (double scale : {1.0, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0}) {
    SCOPED_TRACE(Format("scale %g", scale));
    auto s = [&](int v) { return static_cast<int>(v * scale + 0.5); };
    int w = s(300), p = s(10), v = s(112), q = s(10);
    for (const char* label : labels) {
      EXPECT_LT(p + TextWidth(scale, Weight::kRegular, label).value(), v - s(4)) << label;
    }
    for (const char* value : values) {
      for (const char* recent : recents) {
        int value_end = v + TextWidth(scale, Weight::kBold, value).value();
        int recent_start = w - q - TextWidth(scale, Weight::kRegular, recent).value();
        EXPECT_LT(value_end + s(4), recent_start) << value << " / " << recent;
      }
    }
    int title_end = p + TextWidth(scale, Weight::kBold, "Vantor \u00b7 ao vivo").value();
    int clock_start = w - p - TextWidth(scale, Weight::kBold, "9999:59h").value();
    EXPECT_LT(title_end + s(8), clock_start);
  }
}

TEST(RenderTest, RendersFromSeveralThreads) {
  std::vector<std::thread> threads;
  std::vector<Image> got(4);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&got, t] {
      for (int i = 0; i < 20; ++i) got[t] = Render(Rows(4, kLongTip), 1 + (t % 2) * 0.25).value();
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_TRUE(std::equal(got[0].Pixels().begin(), got[0].Pixels().end(), got[2].Pixels().begin()));
}

TEST(RenderTest, Place) {
  const Rect client{100, 50, 1000, 800};
  const int w = 300, h = 132, m = 12;
  const Point tl{112, 62}, tr{788, 62}, bl{112, 706}, br{788, 706};
  struct Row {
    const char* name;
    Rect avoid;
    std::string corner;
    Point want;
  } rows[] = {
      {"no avoid area: the preferred corner", {}, "bottom-right", br},
      {"no avoid area, top-left", {}, "top-left", tl},
      {"unknown corner is top-left", {}, "middle", tl},
      {"empty corner text is top-left", {}, "", tl},
      {"avoid covers top-left", {100, 50, 400, 300}, "top-left", tr},
      {"avoid covers the left half: top-right", {100, 50, 500, 800}, "bottom-left", tr},
      {"avoid only touches the panel's edge pixel", {411, 193, 50, 50}, "top-left", tr},
      {"avoid just past the panel", {412, 62, 50, 50}, "top-left", tl},
      {"zero-width avoid overlaps nothing", {150, 100, 0, 400}, "top-left", tl},
      {"avoid everywhere: preferred", {0, 0, 2000, 2000}, "bottom-left", bl},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(Place(client, w, h, row.avoid, row.corner, m), row.want) << row.name;
  }
}

TEST(RenderTest, BGRA) {
  Image one(1, 1);
  one.Set(0, 0, {10, 20, 30, 255});
  EXPECT_EQ(BGRA(one), (std::vector<uint8_t>{30, 20, 10, 255}));
  Image two(2, 1);
  two.Set(0, 0, {1, 2, 3, 4});
  two.Set(1, 0, {5, 6, 7, 8});
  EXPECT_EQ(BGRA(two), (std::vector<uint8_t>{3, 2, 1, 4, 7, 6, 5, 8}));
  EXPECT_EQ(BGRA(Image()).size(), 0u);
  auto panel = Render(Rows(4, kLongTip), 1);
  EXPECT_EQ(BGRA(*panel).size(), 4u * panel->Width() * panel->Height());
}

}  // namespace
}  // namespace vantor::overlay
