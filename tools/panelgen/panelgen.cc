#include "tools/panelgen/panelgen.h"

#include <algorithm>
#include <chrono>

#include "analyser/copy.h"
#include "base/utf.h"

namespace vantor::panelgen {
namespace {

using analyser::Glyph;

// Label glyphs: rows and the row of the first one below the cap top. Capitals
// and ascenders are seven rows, the x-height five, descenders two more.
struct labelGlyph {
  std::vector<std::string> rows;
  int dy;
};

const std::map<std::string, labelGlyph>& labelFont() {
  static const std::map<std::string, labelGlyph> font = {
      {"A", {{".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}, 0}},
      {"B", {{"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."}, 0}},
      {"D", {{"####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."}, 0}},
      {"G", {{".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".###."}, 0}},
      {"H", {{"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}, 0}},
      {"K", {{"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}, 0}},
      {"L", {{"#....", "#....", "#....", "#....", "#....", "#....", "#####"}, 0}},
      {"M", {{"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}, 0}},
      {"N", {{"#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"}, 0}},
      {"P", {{"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}, 0}},
      {"R", {{"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}, 0}},
      {"S", {{".####", "#....", "#....", ".###.", "....#", "....#", "####."}, 0}},
      {"T", {{"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}, 0}},
      {"X", {{"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"}, 0}},
      {"a", {{".###.", "....#", ".####", "#...#", ".####"}, 2}},
      {"c", {{".###", "#...", "#...", "#...", ".###"}, 2}},
      {"d", {{"....#", "....#", ".####", "#...#", "#...#", "#...#", ".####"}, 0}},
      {"e", {{".###.", "#...#", "#####", "#....", ".###."}, 2}},
      {"g", {{".####", "#...#", "#...#", "#...#", ".####", "....#", ".###."}, 2}},
      {"h", {{"#....", "#....", "####.", "#...#", "#...#", "#...#", "#...#"}, 0}},
      {"i", {{"#", ".", "#", "#", "#", "#", "#"}, 0}},
      {"l", {{"#", "#", "#", "#", "#", "#", "#"}, 0}},
      {"m", {{"##.#.", "#.#.#", "#.#.#", "#.#.#", "#.#.#"}, 2}},
      {"n", {{"####.", "#...#", "#...#", "#...#", "#...#"}, 2}},
      {"o", {{".###.", "#...#", "#...#", "#...#", ".###."}, 2}},
      {"p", {{"####.", "#...#", "#...#", "#...#", "####.", "#....", "#...."}, 2}},
      {"r", {{"#.##", "##..", "#...", "#...", "#..."}, 2}},
      {"s", {{".###", "#...", ".##.", "...#", "###."}, 2}},
      {"t", {{".#..", "####", ".#..", ".#..", ".#..", "..##"}, 1}},
      {"u", {{"#...#", "#...#", "#...#", "#...#", ".####"}, 2}},
      {"w", {{"#...#", "#...#", "#.#.#", "#.#.#", ".#.#."}, 2}},
      {"y", {{"#...#", "#...#", "#...#", "#...#", ".####", "....#", ".###."}, 2}},
      {"/", {{"...#", "...#", "..#.", ".#..", ".#..", "#...", "#..."}, 0}},
  };
  return font;
}

// Deterministic noise: one 64-bit mix per call.
uint64_t mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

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

// Draws a label starting at x; returns nothing, labels are never read.
void drawLabel(canvas& c, std::string_view text, int x, int top, Pixel color) {
  for (std::string_view ch : SplitCharacters(text)) {
    if (ch == " ") {
      x += 3;
      continue;
    }
    auto it = labelFont().find(std::string(ch));
    std::vector<std::string> box(7, std::string(4, '#'));
    const auto& rows = it == labelFont().end() ? box : it->second.rows;
    int dy = it == labelFont().end() ? 0 : it->second.dy;
    c.bitmap(rows, x, top + kLabelDrop + dy, color);
    x += int(rows.front().size()) + 1;
  }
}

struct placed {
  const std::vector<std::string>* rows;
  int dy;
  int x;  // left column, relative to the value's left end
};

// Lays out a printed value; unknown characters become a solid block so a
// fixture mistake shows instead of vanishing.
std::vector<placed> layoutValue(const Font& font, std::string_view printed, int& width) {
  static const std::vector<std::string> block(8, std::string(5, '#'));
  std::vector<placed> out;
  int x = 0, pending = 0;
  for (std::string_view ch : SplitCharacters(printed)) {
    if (ch == " ") {
      pending += font.SpaceWidth;
      continue;
    }
    auto it = font.Glyphs.find(std::string(ch));
    const auto* rows = it == font.Glyphs.end() ? &block : &it->second.Bitmap.Rows;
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

PanelGlyph glyph(std::vector<std::string> rows, int dy) { return {Glyph{std::move(rows)}, dy}; }

}  // namespace

Font DefaultFont() {
  Font f;
  for (auto& [ch, g] : analyser::DefaultGlyphs()) {
    int dy = ch == "," ? 5 : ch == ":" ? 1 : 0;
    f.Glyphs[ch] = {std::move(g), dy};
  }
  f.Glyphs["h"] =
      glyph({"##....", "##....", "##....", "#####.", "##..##", "##..##", "##..##", "##..##"}, 0);
  f.Glyphs["."] = glyph({"##", "##"}, 6);
  f.Glyphs["-"] = glyph({"#####"}, 4);
  f.Glyphs["k"] =
      glyph({"##....", "##..##", "##.##.", "####..", "####..", "##.##.", "##..##", "##..##"}, 0);
  return f;
}

Font OtherFont() {
  Font f;
  f.Glyphs = {
      {"0", glyph({".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}, 1)},
      {"1", glyph({".#.", "##.", ".#.", ".#.", ".#.", ".#.", "###"}, 1)},
      {"2", glyph({".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}, 1)},
      {"3", glyph({"#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."}, 1)},
      {"4", glyph({"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}, 1)},
      {"5", glyph({"#####", "#....", "####.", "....#", "....#", "#...#", ".###."}, 1)},
      {"6", glyph({"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."}, 1)},
      {"7", glyph({"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."}, 1)},
      {"8", glyph({".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."}, 1)},
      {"9", glyph({".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."}, 1)},
      {",", glyph({".#", "#."}, 7)},
      {".", glyph({"#"}, 7)},
      {":", glyph({"#", ".", ".", ".", "#"}, 2)},
      {"-", glyph({"####"}, 4)},
      {"h", glyph({"#....", "#....", "#.##.", "##..#", "#...#", "#...#", "#...#"}, 1)},
  };
  return f;
}

analyser::Glyphs Scaled(const analyser::Glyphs& table, int scale) {
  analyser::Glyphs out;
  for (const auto& [ch, g] : table) {
    Glyph big;
    for (const auto& row : g.Rows) {
      std::string wide;
      for (char c : row) wide.append(size_t(scale), c);
      for (int i = 0; i < scale; ++i) big.Rows.push_back(wide);
    }
    out[ch] = std::move(big);
  }
  return out;
}

analyser::Glyphs TableOf(const Font& font, int scale) {
  analyser::Glyphs table;
  for (const auto& [ch, g] : font.Glyphs) table[ch] = g.Bitmap;
  return Scaled(table, scale);
}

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
    auto glyphs = layoutValue(panel.ValueFont, line.Printed, width);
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
      uint64_t n = mix(panel.Seed ^ (uint64_t(y) << 32) ^ uint64_t(x));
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

namespace {

int64_t valueOf(const analyser::Reading& r, std::string_view field) {
  auto it = r.Values.find(std::string(field));
  return it == r.Values.end() ? 0 : it->second.Value;
}

// A member's share of a party total: the first members take the remainder.
int64_t shareOf(int64_t total, size_t member, size_t members) {
  int64_t base = total / int64_t(members), rest = total % int64_t(members);
  return base + (int64_t(member) < rest ? 1 : 0);
}

WallTime sessionStart() {
  using namespace std::chrono;
  return sys_days(year{2026} / March / 1) + hours(14) + minutes(5) + seconds(9);
}

std::string sessionHeader(const analyser::Reading& reading) {
  // The copy's own header line, then the session line.
  analyser::Reading bare{reading.SessionSeconds, {}, std::nullopt};
  WallTime start = sessionStart();
  return analyser::CopyText(bare, start, 0, start + std::chrono::seconds(reading.SessionSeconds),
                            0);
}

}  // namespace

// The member block of the party analyser: label and field per line.
constexpr std::pair<const char*, const char*> kMemberLines[] = {
    {"Loot", "loot"}, {"Supplies", "supplies"}, {"Damage", "damage"}, {"Healing", "healing"}};

std::vector<Line> PartyLines(const analyser::Reading& reading,
                             const std::vector<std::string>& members) {
  auto solo = SoloLines(reading);
  std::vector<Line> lines = {solo[0], solo[5], solo[6],
                             solo[7]};  // session, loot, supplies, balance
  for (size_t m = 0; m < members.size(); ++m) {
    lines.push_back({members[m], ""});
    for (auto [label, field] : kMemberLines) {
      int64_t share = shareOf(valueOf(reading, field), m, members.size());
      lines.push_back({std::string("  ") + label, analyser::groupThousands(share)});
    }
  }
  return lines;
}

std::string SoloCopy(const analyser::Reading& reading) {
  WallTime start = sessionStart();
  std::string text = analyser::CopyText(reading, start, 0,
                                        start + std::chrono::seconds(reading.SessionSeconds), 0);
  text +=
      "\nKilled Monsters:\n  14x dragon\n  3x dragon lord\nLooted Items:\n  2x dragon ham"
      "\n  1x dragon shield";
  return text;
}

std::string PartyCopy(const analyser::Reading& reading, const std::vector<std::string>& members) {
  std::string text = sessionHeader(reading);
  text += "\nLoot Type: Market";
  for (auto [label, field] :
       {std::pair{"Loot", "loot"}, {"Supplies", "supplies"}, {"Balance", "balance"}}) {
    text += std::string("\n") + label + ": " + analyser::groupThousands(valueOf(reading, field));
  }
  for (size_t m = 0; m < members.size(); ++m) {
    text += "\n" + members[m];
    for (auto [label, field] : {std::pair{"Loot", "loot"},
                                {"Supplies", "supplies"},
                                {"Damage", "damage"},
                                {"Healing", "healing"}}) {
      text += std::string("\n\t") + label + ": " +
              analyser::groupThousands(shareOf(valueOf(reading, field), m, members.size()));
    }
  }
  return text;
}

analyser::Reading RandomReading(uint64_t seed) {
  uint64_t state = seed;
  auto next = [&](int64_t lo, int64_t hi) {
    state = mix(state);
    return lo + int64_t(state % uint64_t(hi - lo + 1));
  };
  analyser::Reading r;
  r.SessionSeconds = next(1, 360) * 60;
  auto perHour = [&](int64_t v) { return v * 3600 / r.SessionSeconds; };
  int64_t raw = next(0, 9'000'000), loot = next(0, 4'000'000), supplies = next(0, 1'800'000);
  int64_t damage = next(0, 30'000'000), healing = next(0, 6'000'000);
  int64_t xp = raw * 3 / 2;
  for (auto [field, v] : std::initializer_list<std::pair<const char*, int64_t>>{
           {"raw_xp_gain", raw},
           {"xp_gain", xp},
           {"raw_xp_per_hour", perHour(raw)},
           {"xp_per_hour", perHour(xp)},
           {"loot", loot},
           {"supplies", supplies},
           {"balance", loot - supplies},
           {"damage", damage},
           {"damage_per_hour", perHour(damage)},
           {"healing", healing},
           {"healing_per_hour", perHour(healing)},
       }) {
    r.Values[field] = {v, false};
  }
  r.Verified = true;
  return r;
}

}  // namespace vantor::panelgen
