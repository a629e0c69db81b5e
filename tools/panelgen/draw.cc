#include "tools/panelgen/draw.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "analyser/copy.h"
#include "base/utf.h"
#include "tools/panelgen/readings.h"

namespace vantor::panelgen {
namespace {

enum paintKind : uint8_t { kNone = 0, kText = 1, kChrome = 2 };

// The panel at scale 1: a colour and a kind per pixel.
struct canvas {
  int width, height;
  std::vector<Pixel> color;
  std::vector<uint8_t> kind;

  canvas(int w, int h) : width(w), height(h), color(size_t(w) * h), kind(size_t(w) * h) {}
  void set(int x, int y, Pixel p, paintKind k) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    color[size_t(y) * width + x] = p;
    kind[size_t(y) * width + x] = k;
  }
  void bitmap(const std::vector<std::string>& rows, int x, int y, Pixel p) {
    for (size_t r = 0; r < rows.size(); ++r) {
      for (size_t c = 0; c < rows[r].size(); ++c) {
        if (rows[r][c] == '#') set(x + int(c), y + int(r), p, kText);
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

struct placed {
  const std::vector<std::string>* rows;
  int dy;
  int x;  // left column, relative to the text's left end
};

// Lays out text from column 0 on; characters the font lacks take its
// Missing glyph.
std::vector<placed> layOut(const Font& font, std::string_view text, int& width) {
  std::vector<placed> out;
  int x = 0, pending = 0;
  for (std::string_view ch : SplitCharacters(text)) {
    if (ch == " ") {
      pending += font.SpaceWidth;
      continue;
    }
    auto it = font.Glyphs.find(std::string(ch));
    const auto* rows = it == font.Glyphs.end() ? &font.Missing.Rows : &it->second.Bitmap.Rows;
    int dy = it == font.Glyphs.end() ? 0 : it->second.dy;
    if (!out.empty()) x += font.Gap;
    x += pending;
    pending = 0;
    out.push_back({rows, dy, x});
    x += int(rows->front().size());
  }
  width = x;
  return out;
}

const Font& labelFont() {
  static const Font font = LabelFont();
  return font;
}

// Draws a label starting at x; labels are never read.
void drawLabel(canvas& c, std::string_view text, int x, int top, Pixel color) {
  int width = 0;
  for (const auto& g : layOut(labelFont(), text, width)) {
    c.bitmap(*g.rows, x + g.x, top + kLabelDrop + g.dy, color);
  }
}

}  // namespace

Rendered Render(const Panel& panel) {
  const int scale = std::max(panel.Scale, 1);
  const int W = std::max(panel.Width, 40);
  const int first = panel.Title ? 17 : 5;
  const int H = first + int(panel.Lines.size()) * panel.Pitch + 3;
  canvas c(W, H);

  if (panel.Frame) {
    for (int x = 0; x < W; ++x)
      c.set(x, 0, kFrameColor, kChrome), c.set(x, H - 1, kFrameColor, kChrome);
    for (int y = 0; y < H; ++y)
      c.set(0, y, kFrameColor, kChrome), c.set(W - 1, y, kFrameColor, kChrome);
  }
  int right = W - 1 - kRightMargin;
  if (panel.ScrollBar) {
    int bar = W - 5;
    right -= 5;
    for (int y = first - 3; y < H - 2; ++y) {
      bool thumb = y >= first && y < first + (H - first) / 3;
      for (int x = bar; x < bar + 3; ++x) c.set(x, y, thumb ? kThumbColor : kBarColor, kChrome);
    }
  }
  if (panel.Title) {
    drawLabel(c, "Hunt Analyser", W / 2 - 30, 2, kTitleColor);
    for (int x = 1; x < W - 1; ++x) c.set(x, 13, kRuleColor, kChrome);
  }

  std::vector<Rect> boxes;
  for (size_t i = 0; i < panel.Lines.size(); ++i) {
    const Line& line = panel.Lines[i];
    int top = first + int(i) * panel.Pitch;
    if (std::find(panel.SeparatorsBefore.begin(), panel.SeparatorsBefore.end(), i) !=
        panel.SeparatorsBefore.end()) {
      for (int x = 1; x < W - 1; ++x) c.set(x, top - 2, kRuleColor, kChrome);
    }
    drawLabel(c, line.Label, kLabelLeft, top, kLabelColor);
    int width = 0;
    auto glyphs = layOut(panel.ValueFont, line.Printed, width);
    int left = right - width;
    int minY = 1 << 30, maxY = -1;
    for (const auto& g : glyphs) {
      c.bitmap(*g.rows, left + g.x, top + g.dy, line.Color);
      minY = std::min(minY, top + g.dy);
      maxY = std::max(maxY, top + g.dy + int(g.rows->size()));
    }
    boxes.push_back(glyphs.empty()
                        ? Rect{}
                        : Rect{left * scale, minY * scale, width * scale, (maxY - minY) * scale});
  }

  // Scale up, then texture the background and soften the text's edges at
  // the final size, as a screen would show them.
  Rendered out;
  out.Picture = Image(W * scale, H * scale);
  out.Values = std::move(boxes);
  const int FW = W * scale, FH = H * scale;
  auto kindAt = [&](int x, int y) { return c.kind[size_t(y / scale) * W + x / scale]; };
  for (int y = 0; y < FH; ++y) {
    for (int x = 0; x < FW; ++x) {
      size_t at = size_t(y / scale) * W + x / scale;
      if (c.kind[at] != kNone) {
        out.Picture.Set(x, y, c.color[at]);
        continue;
      }
      uint64_t n = Mix(panel.Seed ^ (uint64_t(y) << 32) ^ uint64_t(x));
      int grain = int(n % 13) - 6;
      Pixel bg{uint8_t(30 + grain), uint8_t(26 + grain), uint8_t(22 + grain), 255};
      if (panel.AntiAlias) {
        const Pixel* near = nullptr;
        for (int dy = -1; dy <= 1 && !near; ++dy) {
          for (int dx = -1; dx <= 1 && !near; ++dx) {
            int nx = x + dx, ny = y + dy;
            if (nx < 0 || ny < 0 || nx >= FW || ny >= FH || kindAt(nx, ny) != kText) continue;
            near = &c.color[size_t(ny / scale) * W + nx / scale];
          }
        }
        if (near) {
          // 40 % ink over the background: well under any threshold level.
          auto blend = [](uint8_t ink, uint8_t back) { return uint8_t((ink * 2 + back * 3) / 5); };
          bg = {blend(near->r, bg.r), blend(near->g, bg.g), blend(near->b, bg.b), 255};
        }
      }
      out.Picture.Set(x, y, bg);
    }
  }
  return out;
}

std::vector<Line> SoloLines(const analyser::Reading& reading) {
  std::vector<Line> lines;
  char session[32];
  std::snprintf(session, sizeof session, "%02lld:%02lldh",
                static_cast<long long>(reading.SessionSeconds / 3600),
                static_cast<long long>(reading.SessionSeconds / 60 % 60));
  lines.push_back({std::string(analyser::SessionLabel), session});
  for (const auto& [field, label] : analyser::FieldLabels) {
    Line line{std::string(label), ""};
    auto it = reading.Values.find(std::string(field));
    if (it != reading.Values.end()) {
      line.Printed = analyser::groupThousands(it->second.Value);
      if (field == "balance") {
        line.Color = it->second.Value < 0 ? Pixel{236, 88, 72, 255} : Pixel{96, 222, 104, 255};
      }
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

std::vector<Line> PartyLines(const analyser::Reading& reading,
                             const std::vector<std::string>& members) {
  auto solo = SoloLines(reading);
  std::vector<Line> lines = {solo[0]};  // the session
  for (analyser::Field field : PartyTotals) {
    // The solo lines are the session's, then one per FieldLabels entry.
    for (size_t i = 0; i < analyser::FieldLabels.size(); ++i) {
      if (analyser::FieldLabels[i].Field == field) lines.push_back(solo[i + 1]);
    }
  }
  for (size_t m = 0; m < members.size(); ++m) {
    lines.push_back({members[m], ""});
    for (analyser::Field field : MemberFields) {
      int64_t share = MemberShare(ValueOf(reading, field), m, members.size());
      lines.push_back({"  " + std::string(LabelOf(field)), analyser::groupThousands(share)});
    }
  }
  return lines;
}

Rendered DrawSolo(const analyser::Reading& reading, Panel look) {
  look.Lines = SoloLines(reading);
  return Render(look);
}

Rendered DrawParty(const analyser::Reading& reading, const std::vector<std::string>& members,
                   Panel look) {
  look.Lines = PartyLines(reading, members);
  return Render(look);
}

}  // namespace vantor::panelgen
