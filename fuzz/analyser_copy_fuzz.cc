// Copied texts: parsed into lines, and used to calibrate against one fixed
// panel. A calibration that succeeds must hand back a table the reader can
// use on that panel, with no bitmap under two characters.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>

#include "analyser/calibrate.h"
#include "analyser/copy.h"
#include "analyser/frame.h"
#include "tools/panelgen/panelgen.h"

using namespace vantor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto lines = analyser::CopyLines(text);
  if (lines.size() > analyser::Fields.size() + 1) std::abort();
  for (size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].Field == lines[i - 1].Field) std::abort();
  }
  for (const auto& line : lines) {
    if (line.Printed.empty() || line.Printed.front() == ' ' || line.Printed.back() == ' ') {
      std::abort();
    }
  }

  static const Image panel = [] {
    panelgen::Panel p;
    p.ValueFont = panelgen::OtherFont();
    p.Lines = panelgen::SoloLines(panelgen::RandomReading(1));
    return panelgen::Render(p).Picture;
  }();
  static const analyser::Glyphs base = analyser::DefaultGlyphs();
  auto learned = analyser::Calibrate(panel.View(), text, base);
  if (!learned) return 0;
  if (learned->Lines < analyser::minFields || learned->Lines > 12) std::abort();
  std::set<std::string> keys;
  for (const auto& [ch, g] : learned->Glyphs) {
    if (!keys.insert(g.key()).second) std::abort();
  }
  auto r = analyser::Read(panel.View(), learned->Glyphs);
  if (!r || r->Verified != true) std::abort();
  return 0;
}
