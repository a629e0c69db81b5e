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

// How a generated panel looks: every way of drawing it that the reader must
// read through.
struct Look {
  const char* name;
  bool other_font;
  int scale;
  bool scroll_bar, anti_alias, title, frame;
  std::vector<size_t> separators;
};
inline const std::vector<Look>& Looks() {
  static const std::vector<Look> kLooks = {
      {"plain 1x", false, 1, false, false, true, true, {}},
      {"plain 2x", false, 2, false, false, true, true, {}},
      {"scroll bar and soft edges 1x", false, 1, true, true, true, true, {}},
      {"scroll bar and soft edges 2x", false, 2, true, true, true, true, {}},
      {"separators between lines", false, 1, false, false, true, true, {1, 5, 8}},
      {"no title, no frame", false, 1, false, false, false, false, {}},
      {"another font 1x", true, 1, false, true, true, true, {5}},
      {"another font 2x", true, 2, true, false, true, true, {}},
  };
  return kLooks;
}

// A panel drawn as `look` says, its lines left to the caller.
inline panelgen::Panel PanelIn(const Look& look, uint64_t seed) {
  panelgen::Panel p;
  if (look.other_font) p.value_font = panelgen::OtherFont();
  p.scale = look.scale;
  p.seed = seed;
  p.scroll_bar = look.scroll_bar;
  p.anti_alias = look.anti_alias;
  p.title = look.title;
  p.frame = look.frame;
  p.separators_before = look.separators;
  return p;
}

}  // namespace vantor::analyser

#endif  // VANTOR_TESTS_ANALYSER_PANELS_H_
