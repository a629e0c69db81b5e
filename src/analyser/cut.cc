#include "analyser/cut.h"

#include <algorithm>
#include <cstring>

namespace vantor::analyser {
namespace {

inline uint8_t Brightness(const uint8_t* p) { return std::max(p[0], std::max(p[1], p[2])); }
void MaxRow(const uint8_t* __restrict row, int width, uint8_t* __restrict acc) {
  for (int x = 0; x < width; ++x) acc[x] = std::max(acc[x], row[x]);
}

// One row of brightness; restrict-qualified so the compiler may vectorise it.
int LightRow(const uint8_t* __restrict p, int n, uint8_t* __restrict out) {
  uint8_t peak = 0;
  for (int x = 0; x < n; ++x) {
    uint8_t b = Brightness(p + static_cast<size_t>(x) * 4);
    peak = std::max(peak, b);
    out[x] = b;
  }
  return peak;
}

Region RegionOf(const ImageView& image, const TextLine& line) {
  int x0 = std::max(line.value_left - 1, 0), x1 = std::min(line.value_right + 1, image.Width());
  int y0 = std::max(line.top - 1, 0), y1 = std::min(line.bottom + 1, image.Height());
  Region r;
  r.width = std::max(x1 - x0, 0);
  r.height = std::max(y1 - y0, 0);
  r.light.resize(static_cast<size_t>(r.width) * r.height);
  uint8_t* out = r.light.data();
  for (int y = y0; y < y1; ++y, out += r.width) {
    r.peak = std::max(r.peak, LightRow(image.Row(y) + static_cast<size_t>(x0) * 4, r.width, out));
  }
  return r;
}

// round(peak * ratio/100), halves away from zero, never below the floor.
int ThresholdFor(int peak, int ratio) {
  return std::max((peak * ratio + 50) / 100, kThresholdFloor);
}

void Threshold(const uint8_t* __restrict light, size_t n, int level, uint8_t* __restrict out) {
  for (size_t i = 0; i < n; ++i) out[i] = light[i] > level;
}

Mask Binarise(const Region& r, int ratio) {
  Mask m{r.width, r.height, std::vector<uint8_t>(r.light.size())};
  Threshold(r.light.data(), r.light.size(), ThresholdFor(r.peak, ratio), m.cells.data());
  return m;
}

}  // namespace

LineCutter::LineCutter(const ImageView& image, const TextLine& line)
    : region_(RegionOf(image, line)) {}

const GlyphList& LineCutter::Level(size_t i) {
  if (!cut_[i]) {
    lists_[i] = Components(Binarise(region_, kThresholdRatios[i]));
    cut_[i] = true;
  }
  return lists_[i];
}

std::optional<size_t> LineCutter::SameAs(size_t i) const {
  int t = ThresholdFor(region_.peak, kThresholdRatios[i]);
  for (size_t j = 0; j < i; ++j) {
    if (!cut_[j]) continue;
    if (!present_) {
      present_.emplace();
      for (uint8_t v : region_.light) (*present_)[v] = true;
    }
    int u = ThresholdFor(region_.peak, kThresholdRatios[j]);
    int lo = std::min(t, u), hi = std::max(t, u);
    bool between = false;
    for (int v = lo + 1; v <= hi && !between; ++v) between = (*present_)[v];
    if (!between) return j;
  }
  return std::nullopt;
}

size_t LineCutter::FewestGlyphs(size_t i) const {
  if (column_peak_.empty()) {
    column_peak_.assign(static_cast<size_t>(region_.width), 0);
    for (int y = 0; y < region_.height; ++y) {
      MaxRow(region_.light.data() + static_cast<size_t>(y) * region_.width, region_.width,
             column_peak_.data());
    }
  }
  int t = ThresholdFor(region_.peak, kThresholdRatios[i]);
  size_t runs = 0;
  bool in_run = false;
  for (uint8_t peak : column_peak_) {
    bool inked = peak > t;
    runs += inked && !in_run;
    in_run = inked;
  }
  return runs;
}

Mask RegionMask(const ImageView& image, const TextLine& line, int ratio) {
  return Binarise(RegionOf(image, line), ratio);
}

GlyphList Components(const Mask& m) {
  const int w = m.width, h = m.height;
  // Horizontal runs of on cells, row by row, joined into 8-connected sets
  // with a union-find: two runs on neighbouring rows touch when their column
  // ranges overlap or meet diagonally.
  struct CellRun {
    int left, right;  // cells [left, right) of one row
    int parent;
    int span = -1;  // the set's index in `spans`, kept on its root
  };
  std::vector<CellRun> runs;
  runs.reserve(static_cast<size_t>(h) * 4);
  auto root = [&](int i) {
    while (runs[i].parent != i) i = runs[i].parent = runs[runs[i].parent].parent;
    return i;
  };
  size_t prev_begin = 0, prev_end = 0;
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = m.cells.data() + static_cast<size_t>(y) * w;
    size_t row_begin = runs.size();
    // The runs of the row above are in column order and do not overlap, so
    // the ones a run touches follow each other, and the ones left of it are
    // left of every later run of this row too.
    size_t above = prev_begin;
    for (int x = 0; x < w;) {
      if (!row[x]) {
        // Off cells eight at a time: most of a line is background.
        uint64_t word;
        while (x + 8 <= w && (std::memcpy(&word, row + x, 8), word == 0)) x += 8;
        while (x < w && !row[x]) ++x;
        continue;
      }
      int left = x;
      while (x < w && row[x]) ++x;
      int self = static_cast<int>(runs.size());
      runs.push_back({left, x, self, -1});
      while (above < prev_end && runs[above].right < left) ++above;
      for (size_t j = above; j < prev_end && runs[j].left <= x; ++j) {
        int a = root(self), b = root(static_cast<int>(j));
        // The earlier run stays the root, so a set is known by its first cell.
        if (a != b) runs[std::max(a, b)].parent = std::min(a, b);
      }
    }
    prev_begin = row_begin;
    prev_end = runs.size();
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
  GlyphList out;
  for (const auto& s : spans) {
    if (!out.empty() && s.first < out.back().right) {
      out.back().right = std::max(out.back().right, s.second);
    } else {
      out.push_back({s.first, s.second, {}});
    }
  }
  for (auto& g : out) g.bitmap = BitmapOf(m, g.left, g.right);
  return out;
}

std::string BitmapOf(const Mask& m, int left, int right) {
  const size_t w = right > left ? static_cast<size_t>(right - left) : 0;
  auto row_at = [&](int y) { return m.cells.data() + static_cast<size_t>(y) * m.width + left; };
  auto row_inked = [&](int y) {
    const uint8_t* row = row_at(y);
    return std::any_of(row, row + w, [](uint8_t c) { return c != 0; });
  };
  int first = 0, last = m.height - 1;
  while (first <= last && !row_inked(first)) ++first;
  while (last >= first && !row_inked(last)) --last;
  std::string key;
  if (first > last) return key;
  key.resize(static_cast<size_t>(last - first + 1) * (w + 1) - 1);
  char* out = key.data();
  for (int y = first; y <= last; ++y) {
    if (y > first) *out++ = '/';
    const uint8_t* row = row_at(y);
    for (size_t x = 0; x < w; ++x) *out++ = row[x] ? '#' : '.';
  }
  return key;
}

std::array<GlyphList, kLevelCount> LineGlyphs(const ImageView& image, const TextLine& line) {
  LineCutter cut(image, line);
  std::array<GlyphList, kLevelCount> out;
  for (size_t i = 0; i < kLevelCount; ++i) {
    auto same = cut.SameAs(i);
    out[i] = same ? out[*same] : cut.Level(i);
  }
  return out;
}

}  // namespace vantor::analyser
