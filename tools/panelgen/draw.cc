#include "tools/panelgen/draw.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "analyser/copy.h"
#include "base/utf.h"
#include "tools/panelgen/readings.h"

namespace vantor::panelgen {
namespace {

enum PaintKind : uint8_t { kNone = 0, kText = 1, kChrome = 2 };

// The panel at scale 1: a colour and a kind per pixel.
struct Canvas {
  int width, height;
  std::vector<Pixel> color;
  std::vector<uint8_t> kind;

  Canvas(int w, int h) : width(w), height(h), color(size_t(w) * h), kind(size_t(w) * h) {}
  void Set(int x, int y, Pixel p, PaintKind k) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    color[size_t(y) * width + x] = p;
    kind[size_t(y) * width + x] = k;
  }
  void Bitmap(const std::vector<std::string>& rows, int x, int y, Pixel p) {
    for (size_t r = 0; r < rows.size(); ++r) {
      for (size_t c = 0; c < rows[r].size(); ++c) {
        if (rows[r][c] == '#') Set(x + int(c), y + int(r), p, kText);
      }
    }
  }
};

const Pixel kLabelColor{178, 172, 160, 255};
const Pixel kTitleColor{200, 190, 170, 255};
const Pixel kFrameColor{150, 138, 118, 255};
const Pixel kRuleColor{128, 118, 102, 255};
const Pixel kBarColor{122, 114, 100, 255};
const Pixel kThumbColor{168, 158, 136, 255};

constexpr int kLabelLeft = 5;
constexpr int kRightMargin = 5;  // blank columns between a value and the frame
constexpr int kLabelDrop = 1;    // label cap top below the digits' top

struct Placed {
  const std::vector<std::string>* rows;
  int dy;
  int x;  // left column, relative to the text's left end
};

// Lays out text from column 0 on; characters the font lacks take its
// Missing glyph.
std::vector<Placed> LayOut(const Font& font, std::string_view text, int& width) {
  std::vector<Placed> out;
  int x = 0, pending = 0;
  for (std::string_view ch : SplitCharacters(text)) {
    if (ch == " ") {
      pending += font.space_width;
      continue;
    }
    auto it = font.glyphs.find(std::string(ch));
    const auto* rows = it == font.glyphs.end() ? &font.missing.rows : &it->second.bitmap.rows;
    int dy = it == font.glyphs.end() ? 0 : it->second.dy;
    if (!out.empty()) x += font.gap;
    x += pending;
    pending = 0;
    out.push_back({rows, dy, x});
    x += int(rows->front().size());
  }
  width = x;
  return out;
}

// The label face, made once (panelgen::LabelFont builds it anew each call).
const Font& SharedLabelFont() {
  static const Font kFont = LabelFont();
  return kFont;
}

// Draws a label starting at x; labels are never read.
void DrawLabel(Canvas& c, std::string_view text, int x, int top, Pixel color) {
  int width = 0;
  for (const auto& g : LayOut(SharedLabelFont(), text, width)) {
    c.Bitmap(*g.rows, x + g.x, top + kLabelDrop + g.dy, color);
  }
}

int LabelWidth(std::string_view text) {
  int width = 0;
  LayOut(SharedLabelFont(), text, width);
  return width;
}

// The leader's mark before a name, in the label's cap height.
const std::vector<std::string> kCrown = {
    "#..#..#", "##.#.##", "#######", "#######", ".#####.", ".#####.", "#######",
};
const Pixel kCrownColor{226, 184, 64, 255};

const Pixel kGainColor{96, 222, 104, 255};
const Pixel kLossColor{236, 88, 72, 255};
Pixel BalanceColor(int64_t balance) { return balance < 0 ? kLossColor : kGainColor; }

std::string SessionText(int64_t session_seconds) {
  char session[32];
  std::snprintf(session, sizeof session, "%02lld:%02lldh",
                static_cast<long long>(session_seconds / 3600),
                static_cast<long long>(session_seconds / 60 % 60));
  return session;
}

Line BalanceLine(std::string label, int64_t balance) {
  Line line{std::move(label), analyser::GroupThousands(balance)};
  line.color = BalanceColor(balance);
  return line;
}

}  // namespace

Rendered Render(const Panel& panel) {
  const int scale = std::max(panel.scale, 1);
  const int w = std::max(panel.width, 40);
  const int first = panel.title ? 17 : 5;
  const int h = first + int(std::max(panel.lines.size(), panel.room)) * panel.pitch + 3;
  Canvas c(w, h);

  if (panel.frame) {
    for (int x = 0; x < w; ++x)
      c.Set(x, 0, kFrameColor, kChrome), c.Set(x, h - 1, kFrameColor, kChrome);
    for (int y = 0; y < h; ++y)
      c.Set(0, y, kFrameColor, kChrome), c.Set(w - 1, y, kFrameColor, kChrome);
  }
  int right = w - 1 - kRightMargin;
  if (panel.scroll_bar) {
    int bar = w - 5;
    right -= 5;
    for (int y = first - 3; y < h - 2; ++y) {
      bool thumb = y >= first && y < first + (h - first) / 3;
      for (int x = bar; x < bar + 3; ++x) c.Set(x, y, thumb ? kThumbColor : kBarColor, kChrome);
    }
  }
  if (panel.title) {
    DrawLabel(c, panel.title_text, (w - LabelWidth(panel.title_text)) / 2, 2, kTitleColor);
    for (int x = 1; x < w - 1; ++x) c.Set(x, 13, kRuleColor, kChrome);
  }

  std::vector<Rect> boxes;
  for (size_t i = 0; i < panel.lines.size(); ++i) {
    const Line& line = panel.lines[i];
    int top = first + int(i) * panel.pitch;
    if (std::find(panel.separators_before.begin(), panel.separators_before.end(), i) !=
        panel.separators_before.end()) {
      for (int x = 1; x < w - 1; ++x) c.Set(x, top - 2, kRuleColor, kChrome);
    }
    if (line.crown) c.Bitmap(kCrown, kLabelLeft, top + kLabelDrop, kCrownColor);
    DrawLabel(c, line.label, kLabelLeft + line.indent, top, kLabelColor);
    int width = 0;
    auto glyphs = LayOut(line.word ? SharedLabelFont() : panel.value_font, line.printed, width);
    int left = right - width;
    int drop = line.word ? kLabelDrop : 0;
    int min_y = 1 << 30, max_y = -1;
    for (const auto& g : glyphs) {
      c.Bitmap(*g.rows, left + g.x, top + drop + g.dy, line.color);
      min_y = std::min(min_y, top + drop + g.dy);
      max_y = std::max(max_y, top + drop + g.dy + int(g.rows->size()));
    }
    boxes.push_back(
        glyphs.empty() ? Rect{}
                       : Rect{left * scale, min_y * scale, width * scale, (max_y - min_y) * scale});
  }

  // Scale up, then texture the background and soften the text's edges at
  // the final size, as a screen would show them.
  Rendered out;
  out.picture = Image(w * scale, h * scale);
  out.values = std::move(boxes);
  const int fw = w * scale, fh = h * scale;
  auto kind_at = [&](int x, int y) { return c.kind[size_t(y / scale) * w + x / scale]; };
  for (int y = 0; y < fh; ++y) {
    for (int x = 0; x < fw; ++x) {
      size_t at = size_t(y / scale) * w + x / scale;
      if (c.kind[at] != kNone) {
        out.picture.Set(x, y, c.color[at]);
        continue;
      }
      uint64_t n = Mix(panel.seed ^ (uint64_t(y) << 32) ^ uint64_t(x));
      int grain = int(n % 13) - 6;
      Pixel bg{uint8_t(30 + grain), uint8_t(26 + grain), uint8_t(22 + grain), 255};
      if (panel.anti_alias) {
        const Pixel* near = nullptr;
        for (int dy = -1; dy <= 1 && !near; ++dy) {
          for (int dx = -1; dx <= 1 && !near; ++dx) {
            int nx = x + dx, ny = y + dy;
            if (nx < 0 || ny < 0 || nx >= fw || ny >= fh || kind_at(nx, ny) != kText) continue;
            near = &c.color[size_t(ny / scale) * w + nx / scale];
          }
        }
        if (near) {
          // 40 % ink over the background: well under any threshold level.
          auto blend = [](uint8_t ink, uint8_t back) { return uint8_t((ink * 2 + back * 3) / 5); };
          bg = {blend(near->r, bg.r), blend(near->g, bg.g), blend(near->b, bg.b), 255};
        }
      }
      out.picture.Set(x, y, bg);
    }
  }
  return out;
}

std::vector<Line> SoloLines(const analyser::Reading& reading) {
  std::vector<Line> lines;
  lines.push_back({std::string(analyser::kSessionLabel), SessionText(reading.session_seconds)});
  for (const auto& [field, label] : analyser::kFieldLabels) {
    auto it = reading.values.find(std::string(field));
    if (it == reading.values.end()) {
      lines.push_back({std::string(label), ""});
    } else if (field == "balance") {
      lines.push_back(BalanceLine(std::string(label), it->second.value));
    } else {
      lines.push_back({std::string(label), analyser::GroupThousands(it->second.value)});
    }
  }
  return lines;
}

std::vector<Line> PartyLines(const analyser::PartyReading& reading) {
  // Names leave room for the leader's crown; a member's lines sit further in.
  constexpr int kNameIndent = 9, kMemberIndent = 6;
  std::vector<Line> lines;
  lines.push_back({std::string(analyser::kSessionLabel), SessionText(reading.session_seconds)});
  Line loot_type{std::string(analyser::kLootTypeLabel), reading.loot_type};
  loot_type.word = true;
  lines.push_back(std::move(loot_type));
  auto value_line = [](std::string_view label, std::string_view field, int64_t v) {
    Line line = field == "balance" ? BalanceLine(std::string(label), v)
                                   : Line{std::string(label), analyser::GroupThousands(v)};
    return line;
  };
  for (const auto& total : analyser::kPartyTotalLines) {
    lines.push_back(value_line(total.label, total.field, reading.*total.value));
  }
  for (const auto& m : reading.members) {
    Line name{m.name, ""};
    name.indent = kNameIndent;
    name.crown = m.leader;
    lines.push_back(std::move(name));
    for (const auto& member_line : analyser::kMemberLines) {
      Line line = value_line(member_line.label, member_line.field, m.*member_line.value);
      line.indent = kMemberIndent;
      lines.push_back(std::move(line));
    }
  }
  return lines;
}

Rendered DrawSolo(const analyser::Reading& reading, Panel look) {
  look.lines = SoloLines(reading);
  return Render(look);
}

Rendered DrawParty(const analyser::PartyReading& reading, Panel look) {
  look.lines = PartyLines(reading);
  look.title_text = "Party Hunt Analyser";
  return Render(look);
}

}  // namespace vantor::panelgen
