// The frame reader on arbitrary small images (grey_panel.h: a width, a glyph
// table, grey pixels).
// fuzz/options/analyser_read_fuzz keeps inputs to about 1100 pixels (a
// session line and one value line, cropped to the values), and the seeds are
// crops of that size: the cost of an execution grows with the image.
#include <cstdint>
#include <cstdlib>

#include "analyser/frame.h"
#include "analyser/lines.h"
#include "fuzz/grey_panel.h"

using namespace vantor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto panel = GreyPanelOf(data, size);
  if (!panel) return 0;
  const Image& img = panel->image;
  const analyser::Glyphs& table = *panel->table;
  const int width = img.Width();
  if (IsBlank(img.View()) != (panel->peak <= kBlankPeak)) std::abort();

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
