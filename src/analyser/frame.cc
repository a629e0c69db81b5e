#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>

#include <re2/re2.h>

#include "analyser/frame.h"
#include "analyser/lines.h"

namespace vantor::analyser {
namespace {

inline uint8_t brightness(const uint8_t* p) { return std::max(p[0], std::max(p[1], p[2])); }

// R, G and B of a pixel loaded as one word, in its three low bytes.
inline uint32_t littleEndianRgb(uint32_t w) {
  if constexpr (std::endian::native == std::endian::little) return w & 0xFFFFFFu;
  return (w >> 8) & 0xFFFFFFu;  // big-endian: R is the top byte
}
static_assert(thresholdFloor == 110, "the ink test below is built for 110");

const RE2& sessionPattern() {
  static const RE2 re(R"(^(\d{1,3}):(\d{2})h?$)");
  return re;
}

const RE2& numberPattern() {
  static const RE2 re(R"(^-?\d{1,3}([,.]\d{3})*$)");
  return re;
}

// Marks the ink of one row of pixels and counts it, per column and in all;
// restrict-qualified so the compiler may vectorise it.
int inkRow(const uint8_t* __restrict p, int width, uint8_t* __restrict ink,
           int* __restrict column) {
  int count = 0;
  for (int x = 0; x < width; ++x) {
    // Brightness above the floor: any one of R, G and B at 111 or more,
    // tested on all three bytes at once (the top bit of each byte is set
    // when the byte is 128 or more, or reaches 128 when 17 is added).
    uint32_t w;
    std::memcpy(&w, p + static_cast<size_t>(x) * 4, 4);
    uint32_t rgb = littleEndianRgb(w);
    uint8_t on = ((((rgb & 0x7F7F7Fu) + 0x111111u) | rgb) & 0x808080u) != 0;
    ink[x] = on;
    column[x] += on;
    count += on;
  }
  return count;
}

void orRow(const uint8_t* __restrict row, int width, uint8_t* __restrict acc) {
  for (int x = 0; x < width; ++x) acc[x] |= row[x];
}

void maxRow(const uint8_t* __restrict row, int width, uint8_t* __restrict acc) {
  for (int x = 0; x < width; ++x) acc[x] = std::max(acc[x], row[x]);
}

// The pixels a line's value is cut from: its value span widened by one pixel
// on every side and clipped to the image, as brightness, with its peak.
struct region {
  int width = 0;
  int height = 0;
  int peak = 0;
  std::vector<uint8_t> light;
};

// One row of brightness; restrict-qualified so the compiler may vectorise it.
int lightRow(const uint8_t* __restrict p, int n, uint8_t* __restrict out) {
  uint8_t peak = 0;
  for (int x = 0; x < n; ++x) {
    uint8_t b = brightness(p + static_cast<size_t>(x) * 4);
    peak = std::max(peak, b);
    out[x] = b;
  }
  return peak;
}

region regionOf(const ImageView& image, const textLine& line) {
  int x0 = std::max(line.valueLeft - 1, 0), x1 = std::min(line.valueRight + 1, image.width());
  int y0 = std::max(line.top - 1, 0), y1 = std::min(line.bottom + 1, image.height());
  region r;
  r.width = std::max(x1 - x0, 0);
  r.height = std::max(y1 - y0, 0);
  r.light.resize(static_cast<size_t>(r.width) * r.height);
  uint8_t* out = r.light.data();
  for (int y = y0; y < y1; ++y, out += r.width) {
    r.peak = std::max(r.peak, lightRow(image.Row(y) + static_cast<size_t>(x0) * 4, r.width, out));
  }
  return r;
}

// round(peak * ratio/100), halves away from zero, never below the floor.
int thresholdFor(int peak, int ratio) {
  return std::max((peak * ratio + 50) / 100, thresholdFloor);
}

void threshold(const uint8_t* __restrict light, size_t n, int level, uint8_t* __restrict out) {
  for (size_t i = 0; i < n; ++i) out[i] = light[i] > level;
}

mask binarise(const region& r, int ratio) {
  mask m{r.width, r.height, std::vector<uint8_t>(r.light.size())};
  threshold(r.light.data(), r.light.size(), thresholdFor(r.peak, ratio), m.cells.data());
  return m;
}

// The glyph lists of one line, cut level by level only when asked for: a
// line usually reads at its first level.
class lineCutter {
 public:
  lineCutter(const ImageView& image, const textLine& line) : region_(regionOf(image, line)) {}

  const glyphList& level(size_t i) {
    if (!cut_[i]) {
      lists_[i] = components(binarise(region_, thresholdRatios[i]));
      cut_[i] = true;
    }
    return lists_[i];
  }

  // An earlier level, already cut, that binarises the region exactly as
  // level i does: no brightness in the region lies between their
  // thresholds, so level i can only repeat what that level gave.
  std::optional<size_t> sameAs(size_t i) const {
    int t = thresholdFor(region_.peak, thresholdRatios[i]);
    for (size_t j = 0; j < i; ++j) {
      if (!cut_[j]) continue;
      if (!present_) {
        present_.emplace();
        for (uint8_t v : region_.light) (*present_)[v] = true;
      }
      int u = thresholdFor(region_.peak, thresholdRatios[j]);
      int lo = std::min(t, u), hi = std::max(t, u);
      bool between = false;
      for (int v = lo + 1; v <= hi && !between; ++v) between = (*present_)[v];
      if (!between) return j;
    }
    return std::nullopt;
  }
  // The loops below cut a level only to try it, and stop at the first that
  // reads: a level that repeats one cut before would fail again.
  bool repeatsEarlier(size_t i) const { return sameAs(i).has_value(); }

  // The fewest glyphs level i can cut: every run of inked columns holds at
  // least one, as a glyph's columns are all inked. Found without cutting.
  size_t fewestGlyphs(size_t i) const {
    if (columnPeak_.empty()) {
      columnPeak_.assign(static_cast<size_t>(region_.width), 0);
      for (int y = 0; y < region_.height; ++y) {
        maxRow(region_.light.data() + static_cast<size_t>(y) * region_.width, region_.width,
               columnPeak_.data());
      }
    }
    int t = thresholdFor(region_.peak, thresholdRatios[i]);
    size_t runs = 0;
    bool inRun = false;
    for (uint8_t peak : columnPeak_) {
      bool inked = peak > t;
      runs += inked && !inRun;
      inRun = inked;
    }
    return runs;
  }

 private:
  region region_;
  // Found when first needed: the brightness values in the region, and the
  // peak of each of its columns.
  mutable std::optional<std::array<bool, 256>> present_;
  mutable std::vector<uint8_t> columnPeak_;
  std::array<glyphList, levelCount> lists_;
  std::array<bool, levelCount> cut_{};
};

// A session prints as at most seven characters ("999:59h"); every glyph but
// an unknown last one decodes to at least one.
constexpr size_t sessionMaxGlyphs = 8;

std::optional<int64_t> sessionOf(lineCutter& cut, const inverseTable& inv) {
  for (size_t i = 0; i < levelCount; ++i) {
    if (cut.repeatsEarlier(i) || cut.fewestGlyphs(i) > sessionMaxGlyphs) continue;
    auto d = decode(cut.level(i), inv);
    if (!d || d->tail == tail::tailSpaced) continue;
    int hours = 0, minutes = 0;
    if (RE2::FullMatch(d->text, sessionPattern(), &hours, &minutes)) {
      return int64_t{hours} * 3600 + int64_t{minutes} * 60;
    }
  }
  return std::nullopt;
}

std::optional<Value> numberOf(lineCutter& cut, const inverseTable& inv) {
  for (size_t i = 0; i < levelCount; ++i) {
    if (cut.repeatsEarlier(i)) continue;  // it failed there
    auto d = decode(cut.level(i), inv);
    if (!d || d->tail == tail::tailAttached) continue;
    if (!RE2::FullMatch(d->text, numberPattern())) continue;
    std::string digits;
    digits.reserve(d->text.size());
    for (char c : d->text) {
      if (c != ',' && c != '.') digits.push_back(c);
    }
    int64_t n = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (ec != std::errc() || end != digits.data() + digits.size()) continue;
    if (d->tail == tail::tailSpaced) {
      // The suffix stands for thousands; a product past 64 bits is as unreadable
      // as a number past 64 bits.
      if (__builtin_mul_overflow(n, int64_t{1000}, &n)) continue;
      return Value{n, true};
    }
    return Value{n, false};
  }
  return std::nullopt;
}

}  // namespace

inverseTable inverse(const Glyphs& table) {
  inverseTable inv;
  for (const auto& [ch, glyph] : table) inv.emplace(glyph.key(), ch);  // first char wins
  return inv;
}

inkMarks markInk(const ImageView& image) {
  inkMarks m;
  m.width = std::max(image.width(), 0);
  m.height = std::max(image.height(), 0);
  m.ink.assign(static_cast<size_t>(m.width) * m.height, 0);
  m.frame.assign(static_cast<size_t>(m.width), 0);
  m.rowInk.assign(static_cast<size_t>(m.height), 0);
  std::vector<int> column(static_cast<size_t>(m.width), 0);
  for (int y = 0; y < m.height; ++y) {
    m.rowInk[y] = inkRow(image.Row(y), m.width, m.ink.data() + static_cast<size_t>(y) * m.width,
                         column.data());
  }
  // A column inked in more than 60 % of the rows is a border or scroll bar.
  for (int x = 0; x < m.width; ++x) m.frame[x] = m.height > 0 && column[x] * 5 > m.height * 3;
  return m;
}

std::optional<std::pair<int, int>> valueSpan(const inkMarks& marks, int top, int bottom) {
  // The columns inked anywhere in the rows, gathered row by row (the marks
  // are stored by rows), frame columns left out.
  std::vector<uint8_t> inked(static_cast<size_t>(marks.width), 0);
  for (int y = std::max(top, 0); y < std::min(bottom, marks.height); ++y) {
    orRow(marks.ink.data() + static_cast<size_t>(y) * marks.width, marks.width, inked.data());
  }
  int groupLeft = -1, last = -1;
  for (int x = 0; x < marks.width; ++x) {
    if (!inked[x] || marks.frame[x]) continue;
    if (last < 0 || x - last > valueGap) groupLeft = x;
    last = x;
  }
  if (last < 0) return std::nullopt;
  return std::make_pair(groupLeft, last + 1);
}

std::vector<textLine> findTextLines(const ImageView& image) {
  inkMarks marks = markInk(image);
  const int W = marks.width, H = marks.height;
  std::vector<textLine> lines;
  std::vector<int> frameColumns;
  for (int x = 0; x < W; ++x) {
    if (marks.frame[x]) frameColumns.push_back(x);
  }
  auto isText = [&](int y) {
    int n = marks.rowInk[y];
    for (int x : frameColumns) n -= marks.at(x, y);
    // At most 60 % of the whole width: borders and separators are not text.
    return n > 0 && n * 5 <= W * 3;
  };
  int y = 0;
  while (y < H) {
    if (!isText(y)) {
      ++y;
      continue;
    }
    int top = y;
    while (y < H && isText(y)) ++y;
    int bottom = y;
    int height = bottom - top;
    if (height < lineMinHeight || height > lineMaxHeight) continue;
    if (auto span = valueSpan(marks, top, bottom)) {
      lines.push_back({top, bottom, span->first, span->second});
    }
  }
  return lines;
}

mask regionMask(const ImageView& image, const textLine& line, int ratio) {
  return binarise(regionOf(image, line), ratio);
}

glyphList components(const mask& m) {
  const int W = m.width, H = m.height;
  // Horizontal runs of on cells, row by row, joined into 8-connected sets
  // with a union-find: two runs on neighbouring rows touch when their column
  // ranges overlap or meet diagonally.
  struct run {
    int left, right;  // cells [left, right) of one row
    int parent;
    int span = -1;  // the set's index in `spans`, kept on its root
  };
  std::vector<run> runs;
  runs.reserve(static_cast<size_t>(H) * 4);
  auto root = [&](int i) {
    while (runs[i].parent != i) i = runs[i].parent = runs[runs[i].parent].parent;
    return i;
  };
  size_t prevBegin = 0, prevEnd = 0;
  for (int y = 0; y < H; ++y) {
    const uint8_t* row = m.cells.data() + static_cast<size_t>(y) * W;
    size_t rowBegin = runs.size();
    // The runs of the row above are in column order and do not overlap, so
    // the ones a run touches follow each other, and the ones left of it are
    // left of every later run of this row too.
    size_t above = prevBegin;
    for (int x = 0; x < W;) {
      if (!row[x]) {
        // Off cells eight at a time: most of a line is background.
        uint64_t word;
        while (x + 8 <= W && (std::memcpy(&word, row + x, 8), word == 0)) x += 8;
        while (x < W && !row[x]) ++x;
        continue;
      }
      int left = x;
      while (x < W && row[x]) ++x;
      int self = static_cast<int>(runs.size());
      runs.push_back({left, x, self, -1});
      while (above < prevEnd && runs[above].right < left) ++above;
      for (size_t j = above; j < prevEnd && runs[j].left <= x; ++j) {
        int a = root(self), b = root(static_cast<int>(j));
        // The earlier run stays the root, so a set is known by its first cell.
        if (a != b) runs[std::max(a, b)].parent = std::min(a, b);
      }
    }
    prevBegin = rowBegin;
    prevEnd = runs.size();
  }
  // Column spans per set, in discovery order (by the set's first run, which
  // is its root).
  std::vector<std::pair<int, int>> spans;
  for (size_t i = 0; i < runs.size(); ++i) {
    int r = root(static_cast<int>(i));
    if (runs[r].span < 0) {
      runs[r].span = static_cast<int>(spans.size());
      spans.emplace_back(runs[i].left, runs[i].right);
    } else {
      auto& s = spans[runs[r].span];
      s.first = std::min(s.first, runs[i].left);
      s.second = std::max(s.second, runs[i].right);
    }
  }
  std::stable_sort(spans.begin(), spans.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // Sets that share columns are one glyph (the dots of a colon); sets that
  // only touch are two.
  glyphList out;
  for (const auto& s : spans) {
    if (!out.empty() && s.first < out.back().right) {
      out.back().right = std::max(out.back().right, s.second);
    } else {
      out.push_back({s.first, s.second, {}});
    }
  }
  for (auto& g : out) g.bitmap = bitmapOf(m, g.left, g.right);
  return out;
}

std::string bitmapOf(const mask& m, int left, int right) {
  const size_t w = right > left ? static_cast<size_t>(right - left) : 0;
  auto rowAt = [&](int y) { return m.cells.data() + static_cast<size_t>(y) * m.width + left; };
  auto rowInked = [&](int y) {
    const uint8_t* row = rowAt(y);
    return std::any_of(row, row + w, [](uint8_t c) { return c != 0; });
  };
  int first = 0, last = m.height - 1;
  while (first <= last && !rowInked(first)) ++first;
  while (last >= first && !rowInked(last)) --last;
  std::string key;
  if (first > last) return key;
  key.resize(static_cast<size_t>(last - first + 1) * (w + 1) - 1);
  char* out = key.data();
  for (int y = first; y <= last; ++y) {
    if (y > first) *out++ = '/';
    const uint8_t* row = rowAt(y);
    for (size_t x = 0; x < w; ++x) *out++ = row[x] ? '#' : '.';
  }
  return key;
}

std::array<glyphList, levelCount> lineGlyphs(const ImageView& image, const textLine& line) {
  lineCutter cut(image, line);
  std::array<glyphList, levelCount> out;
  for (size_t i = 0; i < levelCount; ++i) {
    auto same = cut.sameAs(i);
    out[i] = same ? out[*same] : cut.level(i);
  }
  return out;
}

bool isDash(std::string_view bitmap) {
  if (bitmap.empty() || bitmap.find('.') != std::string_view::npos) return false;
  size_t slash = bitmap.find('/');
  size_t width = slash == std::string_view::npos ? bitmap.size() : slash;
  size_t rows = std::count(bitmap.begin(), bitmap.end(), '/') + 1;
  return rows <= 2 && width >= 3;
}

std::optional<decoded> decode(const glyphList& glyphs, const inverseTable& inv) {
  decoded out;
  for (size_t i = 0; i < glyphs.size(); ++i) {
    const component& g = glyphs[i];
    if (auto it = inv.find(g.bitmap); it != inv.end()) {
      out.text += it->second;
    } else if (i == 0 && isDash(g.bitmap)) {
      out.text.push_back('-');
    } else if (i + 1 == glyphs.size() && i > 0) {
      out.tail = g.left - glyphs[i - 1].right < spaceGap ? tail::tailAttached : tail::tailSpaced;
      return out;
    } else {
      return std::nullopt;
    }
  }
  if (out.text.empty()) return std::nullopt;
  return out;
}

std::optional<int64_t> readSession(const ImageView& image, const textLine& line,
                                   const inverseTable& inv) {
  lineCutter cut(image, line);
  return sessionOf(cut, inv);
}

std::optional<Value> readNumber(const ImageView& image, const textLine& line,
                                const inverseTable& inv) {
  lineCutter cut(image, line);
  return numberOf(cut, inv);
}

std::optional<Reading> Read(const ImageView& image, const Glyphs& table) {
  inverseTable inv = inverse(table);
  std::vector<textLine> lines = findTextLines(image);
  size_t session = 0;
  std::optional<int64_t> seconds;
  for (; session < lines.size() && !seconds; ++session) {
    lineCutter cut(image, lines[session]);
    seconds = sessionOf(cut, inv);
  }
  if (!seconds) return std::nullopt;
  // `session` is now one past the session line: the first value line.
  Reading r;
  r.SessionSeconds = *seconds;
  for (size_t i = 0; i < Fields.size() && session + i < lines.size(); ++i) {
    lineCutter cut(image, lines[session + i]);
    if (auto v = numberOf(cut, inv)) r.Values.emplace(Fields[i], *v);
  }
  auto loot = r.Values.find("loot"), supplies = r.Values.find("supplies"),
       balance = r.Values.find("balance");
  if (loot != r.Values.end() && supplies != r.Values.end() && balance != r.Values.end() &&
      !loot->second.Approximate && !supplies->second.Approximate && !balance->second.Approximate) {
    int64_t diff;
    r.Verified = !__builtin_sub_overflow(loot->second.Value, supplies->second.Value, &diff) &&
                 balance->second.Value == diff;
  }
  return r;
}

bool IsBlank(const ImageView& image) {
  static_assert(blankPeak == 24, "the byte test below is built for 24");
  // Two pixels per 64-bit word; a byte is above 24 when its top bit is set,
  // or becomes set when 103 is added to its low seven bits. Alpha is masked.
  const uint64_t rgb =
      std::endian::native == std::endian::little ? 0x00FFFFFF00FFFFFFull : 0xFFFFFF00FFFFFF00ull;
  for (int y = 0; y < image.height(); ++y) {
    const uint8_t* p = image.Row(y);
    int x = 0;
    for (; x + 2 <= image.width(); x += 2, p += 8) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      w &= rgb;
      if ((((w & 0x7F7F7F7F7F7F7F7Full) + 0x6767676767676767ull) | w) & 0x8080808080808080ull &
          rgb) {
        return false;
      }
    }
    if (x < image.width() && (p[0] > blankPeak || p[1] > blankPeak || p[2] > blankPeak)) {
      return false;
    }
  }
  return true;
}

}  // namespace vantor::analyser
