// Points and rectangles in whole pixels, shared by the desktop, the capture,
// the login and the HUD.
#ifndef VANTOR_BASE_GEOMETRY_H_
#define VANTOR_BASE_GEOMETRY_H_

#include <algorithm>

namespace vantor {

struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point&) const = default;
};

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;

  bool Empty() const { return width <= 0 || height <= 0; }
  // The overlap of two rectangles (empty when they do not meet).
  Rect Intersect(const Rect& o) const {
    int x0 = std::max(x, o.x);
    int y0 = std::max(y, o.y);
    int x1 = std::min(x + width, o.x + o.width);
    int y1 = std::min(y + height, o.y + o.height);
    if (x1 <= x0 || y1 <= y0) return {};
    return {x0, y0, x1 - x0, y1 - y0};
  }
  bool operator==(const Rect&) const = default;
};

}  // namespace vantor

#endif  // VANTOR_BASE_GEOMETRY_H_
