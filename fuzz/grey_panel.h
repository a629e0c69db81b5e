// The panel readers' fuzz input as an image: the first byte picks the width,
// the second one of three glyph tables (the default one, the default font's
// at 2x, the other font's); every further byte is one grey pixel, rows
// filled from the top, a last partial row left out.
#ifndef VANTOR_FUZZ_GREY_PANEL_H_
#define VANTOR_FUZZ_GREY_PANEL_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "analyser/glyphs.h"
#include "base/image.h"
#include "tools/panelgen/panelgen.h"

namespace vantor {

struct GreyPanel {
  Image image;
  const analyser::Glyphs* table = nullptr;
  uint8_t peak = 0;  // the brightest pixel
};

// Nothing for input too short to pick a width and a table.
inline std::optional<GreyPanel> GreyPanelOf(const uint8_t* data, size_t size) {
  if (size < 2) return std::nullopt;
  static const analyser::Glyphs tables[] = {
      analyser::DefaultGlyphs(),
      panelgen::TableOf(panelgen::DefaultFont(), 2),
      panelgen::TableOf(panelgen::OtherFont()),
  };
  int width = data[0] % 128 + 1;
  GreyPanel out;
  out.table = &tables[data[1] % 3];
  data += 2, size -= 2;
  int height = static_cast<int>(size / static_cast<size_t>(width));
  out.image = Image(width, height);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = out.image.Row(y);
    for (int x = 0; x < width; ++x, row += 4) {
      uint8_t v = data[static_cast<size_t>(y) * width + x];
      row[0] = row[1] = row[2] = v;
      row[3] = 255;
      out.peak = std::max(out.peak, v);
    }
  }
  return out;
}

}  // namespace vantor

#endif  // VANTOR_FUZZ_GREY_PANEL_H_
