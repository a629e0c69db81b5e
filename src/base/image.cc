#include "base/image.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace vantor {

ImageView ImageView::Crop(const Rect& r) const {
  Rect c = r.Intersect({0, 0, width_, height_});
  if (c.Empty()) return {};
  return ImageView(Row(c.y) + static_cast<size_t>(c.x) * 4, c.width, c.height, stride_);
}

Image::Image(int width, int height)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      pixels_(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4, uint8_t{0}) {}

Image Image::Unfilled(int width, int height) {
  Image out;
  out.width_ = std::max(width, 0);
  out.height_ = std::max(height, 0);
  out.pixels_.resize(static_cast<size_t>(out.width_) * static_cast<size_t>(out.height_) * 4);
  return out;
}

Image Image::From(const ImageView& view) {
  Image out = Unfilled(view.Width(), view.Height());
  for (int y = 0; y < out.height_; ++y) {
    std::memcpy(out.Row(y), view.Row(y), out.Stride());
  }
  return out;
}

void Image::Set(int x, int y, Pixel p) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  uint8_t* q = Row(y) + static_cast<size_t>(x) * 4;
  q[0] = p.r, q[1] = p.g, q[2] = p.b, q[3] = p.a;
}

void Image::Fill(const Rect& r, Pixel p) {
  Rect c = r.Intersect({0, 0, width_, height_});
  for (int y = c.y; y < c.y + c.height; ++y) {
    for (int x = c.x; x < c.x + c.width; ++x) Set(x, y, p);
  }
}

bool IsBlank(const ImageView& image) {
  static_assert(kBlankPeak == 24, "the byte test below is built for 24");
  // Two pixels per 64-bit word; a byte is above 24 when its top bit is set,
  // or becomes set when 103 is added to its low seven bits. Alpha is masked.
  const uint64_t rgb =
      std::endian::native == std::endian::little ? 0x00FFFFFF00FFFFFFull : 0xFFFFFF00FFFFFF00ull;
  for (int y = 0; y < image.Height(); ++y) {
    const uint8_t* p = image.Row(y);
    int x = 0;
    for (; x + 2 <= image.Width(); x += 2, p += 8) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      w &= rgb;
      if ((((w & 0x7F7F7F7F7F7F7F7Full) + 0x6767676767676767ull) | w) & 0x8080808080808080ull &
          rgb) {
        return false;
      }
    }
    if (x < image.Width() && (p[0] > kBlankPeak || p[1] > kBlankPeak || p[2] > kBlankPeak)) {
      return false;
    }
  }
  return true;
}

}  // namespace vantor
