// panelgen: writes a synthetic Hunt Analyser panel as PNG, and optionally the
// copy text the game would give for it. Prints the reading drawn and the box
// of every value as JSON, for scripts that score other readers.
//
//   panelgen [--seed N] [--scale N] [--font default|other] [--scroll-bar]
//            [--anti-alias] [--party N] [--crops DIR] OUT.png [COPY.txt]
//
// --party N draws the party analyser with N members instead of the solo one;
// --crops writes each value, with a small margin, to DIR/line-NN.png.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "analyser/party.h"
#include "analyser/reading.h"
#include "base/files.h"
#include "base/json.h"
#include "tools/panelgen/panelgen.h"
#include "tools/png/png_file.h"

namespace {

using namespace vantor;

constexpr const char* kUsage =
    "usage: panelgen [--seed N] [--scale N] [--font default|other] [--scroll-bar]\n"
    "                [--anti-alias] [--party N] [--crops DIR] OUT.png [COPY.txt]\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

int Help() {
  std::fputs(kUsage, stdout);
  std::fputs(
      "\n"
      "Draws a synthetic Hunt Analyser panel to OUT.png and, when given, writes the\n"
      "text the game's \"Copy to clipboard\" would give for it to COPY.txt. Prints the\n"
      "reading drawn and the box of every value as JSON.\n"
      "\n"
      "  --seed N        the random reading and the background grain (default 1)\n"
      "  --scale N       draw N times the game's size, 1 to 4 (default 1)\n"
      "  --font F        the value font: default (the game's) or other (drawn unlike it)\n"
      "  --scroll-bar    a scroll bar down the right side\n"
      "  --anti-alias    soft edges round the text\n"
      "  --party N       the party analyser with N members (1 to 99): the session,\n"
      "                  the loot type, the party's totals, then per member a name\n"
      "                  line (a crown before the leader's) and five value lines;\n"
      "                  its copy is the party analyser's\n"
      "  --crops DIR     each value, with a small margin, to DIR/line-NN.png\n",
      stdout);
  return 0;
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
  int64_t party = 0;  // members; 0 draws the solo analyser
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
    } else if (arg == "--party" && more) {
      if (!Number(argv[++i], 1, 99, party)) return Usage();
    } else if (arg == "--help") {
      return Help();
    } else if (!arg.starts_with("--")) {
      files.emplace_back(arg);
    } else {
      return Usage();
    }
  }
  if (files.empty() || files.size() > 2) return Usage();

  const auto seed_bits = static_cast<uint64_t>(seed);
  analyser::Reading reading = panelgen::RandomReading(seed_bits);
  analyser::PartyReading party_reading =
      panelgen::RandomParty(seed_bits, static_cast<size_t>(std::max<int64_t>(party, 1)));
  panel.seed = seed_bits;
  panel.scale = static_cast<int>(scale);
  auto rendered =
      party ? panelgen::DrawParty(party_reading, panel) : panelgen::DrawSolo(reading, panel);
  if (auto ok = tools::WritePng(files[0], rendered.picture.View()); !ok) {
    std::fprintf(stderr, "panelgen: %s\n", ok.error().Message().c_str());
    return 1;
  }
  if (files.size() == 2) {
    std::string copy = party ? panelgen::PartyCopy(party_reading) : panelgen::SoloCopy(reading);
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
  std::vector<panelgen::Line> lines =
      party ? panelgen::PartyLines(party_reading) : panelgen::SoloLines(reading);
  Json values = Json::array();
  for (size_t i = 0; i < lines.size(); ++i) {
    const Rect& box = rendered.values[i];
    values.push_back({{"label", lines[i].label},
                      {"printed", lines[i].printed},
                      {"box", {box.x, box.y, box.width, box.height}}});
  }
  Json out = Json::object();
  out["kind"] = party ? "party" : "solo";
  out["reading"] = party ? analyser::ToJson(party_reading) : analyser::ToJson(reading);
  out["lines"] = values;
  std::printf("%s\n", WriteJsonIndented(out).c_str());
  return 0;
}
