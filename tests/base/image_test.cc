#include "base/image.h"

#include <gtest/gtest.h>

#include <utility>

namespace vantor {
namespace {

TEST(ImageTest, CropsAreViewsClippedToBounds) {
  Image img(10, 8);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 10; ++x) img.Set(x, y, {uint8_t(x), uint8_t(y), 0, 255});
  }
  ImageView c = img.Crop({3, 2, 4, 3});
  ASSERT_EQ(c.Width(), 4);
  ASSERT_EQ(c.Height(), 3);
  EXPECT_EQ(c.At(0, 0), (Pixel{3, 2, 0, 255}));
  EXPECT_EQ(c.At(3, 2), (Pixel{6, 4, 0, 255}));

  ImageView nested = c.Crop({1, 1, 100, 100});  // clipped to the crop
  EXPECT_EQ(nested.Width(), 3);
  EXPECT_EQ(nested.Height(), 2);
  EXPECT_EQ(nested.At(0, 0), (Pixel{4, 3, 0, 255}));

  EXPECT_TRUE(img.Crop({20, 20, 5, 5}).empty());
  EXPECT_TRUE(img.Crop({-5, 0, 5, 5}).empty());
  EXPECT_EQ(img.Crop({-5, -5, 7, 7}).Width(), 2);

  Image copy = Image::From(c);
  EXPECT_EQ(copy.Width(), 4);
  EXPECT_EQ(copy.At(3, 2), (Pixel{6, 4, 0, 255}));
  img.Set(6, 4, {});  // the copy owns its pixels
  EXPECT_EQ(copy.At(3, 2), (Pixel{6, 4, 0, 255}));
  EXPECT_EQ(c.At(3, 2), Pixel{});  // the view does not
}

TEST(ImageTest, FillAndOutOfRangeSetAreSafe) {
  Image img(4, 4);
  img.Fill({-2, -2, 4, 4}, {9, 9, 9, 9});
  EXPECT_EQ(img.At(1, 1), (Pixel{9, 9, 9, 9}));
  EXPECT_EQ(img.At(2, 2), Pixel{});
  img.Set(-1, 0, {1, 1, 1, 1});
  img.Set(4, 4, {1, 1, 1, 1});
  EXPECT_TRUE(Image(-3, 5).empty());
}

TEST(ImageTest, IsBlank) {
  struct Row {
    const char* name;
    Pixel pixel;
    bool blank;
  } rows[] = {
      {"black", {0, 0, 0, 255}, true},           {"24 everywhere", {24, 24, 24, 0}, true},
      {"red above 24", {25, 0, 0, 255}, false},  {"green above 24", {0, 25, 0, 255}, false},
      {"blue above 24", {0, 0, 25, 255}, false}, {"alpha is not looked at", {0, 0, 0, 0}, true},
  };
  // Even and odd widths, the pixel at the start, the middle and the end.
  for (const auto& row : rows) {
    for (int width : {30, 31}) {
      for (auto [x, y] : {std::pair{0, 0}, {13, 7}, {width - 1, 19}}) {
        SCOPED_TRACE(::testing::Message() << row.name << " width " << width << " at " << x);
        Image img(width, 20);
        img.Fill({0, 0, width, 20}, {3, 3, 3, 255});
        img.Set(x, y, row.pixel);
        EXPECT_EQ(IsBlank(img.View()), row.blank);
      }
    }
  }
  EXPECT_TRUE(IsBlank(ImageView()));
}

}  // namespace
}  // namespace vantor
