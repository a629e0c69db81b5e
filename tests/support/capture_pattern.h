// The picture the capture tests paint into windows of their own, and the
// pixel-for-pixel comparison of a capture with what was painted.
#ifndef VANTOR_TESTS_SUPPORT_CAPTURE_PATTERN_H_
#define VANTOR_TESTS_SUPPORT_CAPTURE_PATTERN_H_

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/geometry.h"
#include "base/image.h"

namespace vantor::testing {

// A gradient in all three channels (neighbouring pixels differ, so a capture
// shifted by a pixel or with its channels swapped shows), or plain black.
inline Image CapturePattern(int width, int height, bool black = false) {
  Image image(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      image.Set(x, y,
                black ? Pixel{0, 0, 0, 255}
                      : Pixel{static_cast<uint8_t>(x * 7), static_cast<uint8_t>(y * 5),
                              static_cast<uint8_t>((x + y) * 3), 255});
    }
  }
  return image;
}

// The parts a tick may capture of an area `width` by `height` (at least
// 50 by 40), each with the part as cut to the area; `want` is empty where
// the part is refused.
struct PartRow {
  const char* name;
  Rect part;
  Rect want;
};
inline std::vector<PartRow> PartRows(int width, int height) {
  const int w = width, h = height;
  return {
      {"the whole area", {0, 0, w, h}, {0, 0, w, h}},
      {"the top-left corner", {0, 0, 10, 7}, {0, 0, 10, 7}},
      {"inside", {31, 17, 40, 33}, {31, 17, 40, 33}},
      {"past the right and bottom edges", {w - 20, h - 10, 50, 50}, {w - 20, h - 10, 20, 10}},
      {"one pixel at the last corner", {w - 1, h - 1, 1, 1}, {w - 1, h - 1, 1, 1}},
      {"beginning left of and above the area", {-5, -3, 12, 9}, {0, 0, 7, 6}},
      {"outside the area", {w + 10, 0, 10, 10}, {}},
  };
}

// Pixels that differ between a capture and the picture it should show; a
// pixel only one of them has counts as different, so 0 means equal in size
// and content.
inline int Mismatches(const Image& got, const Image& want) {
  const int width = std::max(got.Width(), want.Width());
  const int height = std::max(got.Height(), want.Height());
  int wrong = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      bool in_got = x < got.Width() && y < got.Height();
      bool in_want = x < want.Width() && y < want.Height();
      wrong += !(in_got && in_want && got.At(x, y) == want.At(x, y));
    }
  }
  return wrong;
}

}  // namespace vantor::testing

#endif  // VANTOR_TESTS_SUPPORT_CAPTURE_PATTERN_H_
