// Reads what the substitute game client drew, as its `--dump` option writes
// it after every paint ("VFC1", width and height, then RGBA rows).
#ifndef VANTOR_TESTS_SUPPORT_DRAWN_H_
#define VANTOR_TESTS_SUPPORT_DRAWN_H_

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "base/image.h"

namespace vantor::testing {

// The image in `path`; an empty image while there is none yet (or a torn one).
inline Image ReadDrawn(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  std::string b = s.str();
  if (b.size() < 12 || b.compare(0, 4, "VFC1") != 0) return Image();
  int32_t w = 0, h = 0;
  std::memcpy(&w, b.data() + 4, 4);
  std::memcpy(&h, b.data() + 8, 4);
  if (w <= 0 || h <= 0 || b.size() != 12 + static_cast<size_t>(w) * h * 4) return Image();
  Image img(w, h);
  for (int y = 0; y < h; ++y) {
    std::memcpy(img.Row(y), b.data() + 12 + static_cast<size_t>(y) * w * 4,
                static_cast<size_t>(w) * 4);
  }
  return img;
}

}  // namespace vantor::testing

#endif  // VANTOR_TESTS_SUPPORT_DRAWN_H_
