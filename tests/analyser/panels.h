// Small helpers for drawing analyser fixtures in tests.
#ifndef VANTOR_TESTS_ANALYSER_PANELS_H_
#define VANTOR_TESTS_ANALYSER_PANELS_H_

#include <ostream>
#include <string>
#include <vector>

#include "analyser/glyphs.h"
#include "analyser/reading.h"
#include "base/json.h"

#include "base/image.h"
#include "tools/panelgen/panelgen.h"

namespace vantor::analyser {

// Readable failure messages.
inline void PrintTo(const Reading& r, std::ostream* os) { *os << WriteJson(ToJson(r)); }
inline void PrintTo(const Value& v, std::ostream* os) {
  *os << v.value << (v.approximate ? " (approximate)" : "");
}
inline void PrintTo(const Glyph& g, std::ostream* os) { *os << g.Key(); }

// A dark image of the given size.
inline Image DarkImage(int width, int height) {
  Image img(width, height);
  img.Fill({0, 0, width, height}, {20, 18, 16, 255});
  return img;
}

inline const Pixel kInk{230, 230, 230, 255};

// A panel of the given (label, printed) lines in the default font.
inline panelgen::Panel PanelOf(std::vector<std::pair<std::string, std::string>> lines,
                               int scale = 1) {
  panelgen::Panel p;
  for (auto& [label, printed] : lines) p.lines.push_back({label, printed});
  p.scale = scale;
  return p;
}

}  // namespace vantor::analyser

#endif  // VANTOR_TESTS_ANALYSER_PANELS_H_
