// The frame reader on arbitrary small images. The first byte picks the width,
// the second the glyph table; every further byte is one grey pixel.
// fuzz/options/analyser_read_fuzz keeps inputs to about 1100 pixels (a
// session line and one value line, cropped to the values), and the seeds are
// crops of that size: the cost of an execution grows with the image.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "analyser/frame.h"
#include "analyser/lines.h"
#include "tools/panelgen/panelgen.h"

using namespace vantor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static const analyser::Glyphs tables[] = {
      analyser::DefaultGlyphs(),
      panelgen::TableOf(panelgen::DefaultFont(), 2),
      panelgen::TableOf(panelgen::OtherFont()),
  };
  int width = data[0] % 128 + 1;
  const analyser::Glyphs& table = tables[data[1] % 3];
  data += 2, size -= 2;
  int height = static_cast<int>(size / static_cast<size_t>(width));
  Image img(width, height);
  uint8_t peak = 0;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = img.Row(y);
    for (int x = 0; x < width; ++x, row += 4) {
      uint8_t v = data[static_cast<size_t>(y) * width + x];
      row[0] = row[1] = row[2] = v;
      row[3] = 255;
      peak = std::max(peak, v);
    }
  }
  if (IsBlank(img.View()) != (peak <= kBlankPeak)) std::abort();

  for (const auto& line : analyser::FindTextLines(img.View())) {
    int h = line.bottom - line.top;
    if (h < analyser::kLineMinHeight || h > analyser::kLineMaxHeight) std::abort();
    if (line.value_left < 0 || line.value_right > width || line.value_left >= line.value_right) {
      std::abort();
    }
  }
  auto r = analyser::Read(img.View(), table);
  if (!r) return 0;
  if (r->session_seconds < 0 || r->session_seconds % 60 != 0) std::abort();
  for (const auto& [field, v] : r->values) {
    bool known = false;
    for (auto f : analyser::kFields) known |= f == field;
    if (!known) std::abort();
  }
  auto loot = r->values.find("loot"), supplies = r->values.find("supplies"),
       balance = r->values.find("balance");
  bool exact = loot != r->values.end() && supplies != r->values.end() &&
               balance != r->values.end() && !loot->second.approximate &&
               !supplies->second.approximate && !balance->second.approximate;
  if (r->verified.has_value() != exact) std::abort();
  return 0;
}
