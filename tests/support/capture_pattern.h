// The picture the capture tests paint into windows of their own, and the
// pixel-for-pixel comparison of a capture with what was painted.
#ifndef VANTOR_TESTS_SUPPORT_CAPTURE_PATTERN_H_
#define VANTOR_TESTS_SUPPORT_CAPTURE_PATTERN_H_

#include <algorithm>
#include <cstdint>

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
