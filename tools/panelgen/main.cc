// panelgen: writes a synthetic Hunt Analyser panel as PNG, and optionally the
// copy text the game would give for it. Prints the reading drawn and the box
// of every value as JSON, for scripts that score other readers.
//
//   panelgen [--seed N] [--scale N] [--font default|other] [--scroll-bar]
//            [--anti-alias] [--party] [--crops DIR] OUT.png [COPY.txt]
//
// --crops writes each value, with a small margin, to DIR/line-NN.png.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "analyser/reading.h"
#include "base/files.h"
#include "base/json.h"
#include "tools/panelgen/panelgen.h"
#include "tools/png/png_file.h"

namespace {

using namespace vantor;

int Usage() {
  std::fputs(
      "usage: panelgen [--seed N] [--scale N] [--font default|other] [--scroll-bar]\n"
      "                [--anti-alias] [--party] [--crops DIR] OUT.png [COPY.txt]\n",
      stderr);
  return 2;
}

bool Number(const char* text, int64_t lo, int64_t hi, int64_t& out) {
  char* end = nullptr;
  long long v = std::strtoll(text, &end, 10);
  if (*text == '\0' || *end != '\0' || v < lo || v > hi) return false;
  out = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  panelgen::Panel panel;
  int64_t seed = 1, scale = 1;
  bool party = false;
  std::string crops;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    bool more = i + 1 < argc;
    if (arg == "--seed" && more) {
      if (!Number(argv[++i], 0, INT64_MAX, seed)) return Usage();
    } else if (arg == "--scale" && more) {
      if (!Number(argv[++i], 1, 4, scale)) return Usage();
    } else if (arg == "--font" && more) {
      std::string_view font = argv[++i];
      if (font == "other") {
        panel.value_font = panelgen::OtherFont();
      } else if (font != "default") {
        return Usage();
      }
    } else if (arg == "--scroll-bar") {
      panel.scroll_bar = true;
    } else if (arg == "--anti-alias") {
      panel.anti_alias = true;
    } else if (arg == "--crops" && more) {
      crops = argv[++i];
    } else if (arg == "--party") {
      party = true;
    } else if (!arg.starts_with("--")) {
      files.emplace_back(arg);
    } else {
      return Usage();
    }
  }
  if (files.empty() || files.size() > 2) return Usage();

  analyser::Reading reading = panelgen::RandomReading(static_cast<uint64_t>(seed));
  const std::vector<std::string> members = {"Sir Lorn", "Mira"};
  panel.seed = static_cast<uint64_t>(seed);
  panel.scale = static_cast<int>(scale);
  panel.lines = party ? panelgen::PartyLines(reading, members) : panelgen::SoloLines(reading);
  auto rendered = panelgen::Render(panel);
  if (auto ok = tools::WritePng(files[0], rendered.picture.View()); !ok) {
    std::fprintf(stderr, "panelgen: %s\n", ok.error().Message().c_str());
    return 1;
  }
  if (files.size() == 2) {
    std::string copy = party ? panelgen::PartyCopy(reading, members) : panelgen::SoloCopy(reading);
    if (auto ok = WriteFileAtomic(files[1], copy); !ok) {
      std::fprintf(stderr, "panelgen: %s\n", ok.error().Message().c_str());
      return 1;
    }
  }
  if (!crops.empty()) {
    if (auto ok = MakeDirs(crops); !ok) {
      std::fprintf(stderr, "panelgen: %s\n", ok.error().Message().c_str());
      return 1;
    }
    const int margin = 3 * panel.scale;
    for (size_t i = 0; i < rendered.values.size(); ++i) {
      const Rect& box = rendered.values[i];
      if (box.Empty()) continue;
      Rect padded{box.x - margin, box.y - margin, box.width + 2 * margin, box.height + 2 * margin};
      char name[32];
      std::snprintf(name, sizeof name, "/line-%02zu.png", i);
      if (auto ok = tools::WritePng(crops + name, rendered.picture.Crop(padded)); !ok) {
        std::fprintf(stderr, "panelgen: %s\n", ok.error().Message().c_str());
        return 1;
      }
    }
  }
  Json values = Json::array();
  for (size_t i = 0; i < panel.lines.size(); ++i) {
    const Rect& box = rendered.values[i];
    values.push_back({{"label", panel.lines[i].label},
                      {"printed", panel.lines[i].printed},
                      {"box", {box.x, box.y, box.width, box.height}}});
  }
  Json out = Json::object();
  out["reading"] = analyser::ToJson(reading);
  out["lines"] = values;
  std::printf("%s\n", WriteJsonIndented(out).c_str());
  return 0;
}
