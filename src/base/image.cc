#include "base/image.h"

#include <algorithm>
#include <cstring>

namespace vantor {

Rect Rect::Intersect(const Rect& o) const {
  int x0 = std::max(x, o.x);
  int y0 = std::max(y, o.y);
  int x1 = std::min(x + width, o.x + o.width);
  int y1 = std::min(y + height, o.y + o.height);
  if (x1 <= x0 || y1 <= y0) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

ImageView ImageView::Crop(const Rect& r) const {
  Rect c = r.Intersect({0, 0, width_, height_});
  if (c.Empty()) return {};
  return ImageView(Row(c.y) + static_cast<size_t>(c.x) * 4, c.width, c.height, stride_);
}

Image::Image(int width, int height)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      pixels_(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4) {}

Image Image::From(const ImageView& view) {
  Image out(view.width(), view.height());
  for (int y = 0; y < out.height_; ++y) {
    std::memcpy(out.Row(y), view.Row(y), out.stride());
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

}  // namespace vantor
