// Copied texts: parsed into lines, and used to calibrate against one fixed
// panel. A calibration that succeeds must hand back a table the reader can
// use on that panel, with no bitmap under two characters.
//
// The panel is as small as the solo analyser draws: no title, short values
// (every digit and "," among them), narrow and tight lines, so that every
// execution cuts and reads few pixels. The seeds are its copy and a party
// copy of the same reading.
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <set>
#include <string>
#include <string_view>

#include "analyser/calibrate.h"
#include "analyser/copy.h"
#include "analyser/frame.h"
#include "tools/panelgen/panelgen.h"

using namespace vantor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto lines = analyser::CopyLines(text);
  if (lines.size() > analyser::kFields.size() + 1) std::abort();
  for (size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].field == lines[i - 1].field) std::abort();
  }
  for (const auto& line : lines) {
    if (line.printed.empty() || line.printed.front() == ' ' || line.printed.back() == ' ') {
      std::abort();
    }
  }

  static const Image panel = [] {
    analyser::Reading r;
    r.session_seconds = 3900;
    for (auto [field, v] : std::initializer_list<std::pair<analyser::Field, int64_t>>{
             {"raw_xp_gain", 1234},
             {"xp_gain", 5678},
             {"raw_xp_per_hour", 1139},
             {"xp_per_hour", 5241},
             {"loot", 9870},
             {"supplies", 6543},
             {"balance", 3327},
             {"damage", 20145},
             {"damage_per_hour", 18595},
             {"healing", 7890},
             {"healing_per_hour", 7283},
         }) {
      r.values[std::string(field)] = {v, false};
    }
    panelgen::Panel p;
    p.value_font = panelgen::OtherFont();
    p.lines = panelgen::SoloLines(r);
    p.title = false;
    p.width = 100;
    p.pitch = 10;
    return panelgen::Render(p).picture;
  }();
  static const analyser::Glyphs base = analyser::DefaultGlyphs();
  auto learned = analyser::Calibrate(panel.View(), text, base);
  if (!learned) return 0;
  if (learned->lines < analyser::kMinFields || learned->lines > 12) std::abort();
  std::set<std::string> keys;
  for (const auto& [ch, g] : learned->glyphs) {
    if (!keys.insert(g.Key()).second) std::abort();
  }
  auto r = analyser::Read(panel.View(), learned->glyphs);
  if (!r || r->verified != true) std::abort();
  return 0;
}
