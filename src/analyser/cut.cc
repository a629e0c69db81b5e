#include "analyser/cut.h"

#include <algorithm>
#include <cstring>

namespace vantor::analyser {
namespace {

inline uint8_t brightness(const uint8_t* p) { return std::max(p[0], std::max(p[1], p[2])); }
void maxRow(const uint8_t* __restrict row, int width, uint8_t* __restrict acc) {
  for (int x = 0; x < width; ++x) acc[x] = std::max(acc[x], row[x]);
}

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

}  // namespace

lineCutter::lineCutter(const ImageView& image, const textLine& line)
    : region_(regionOf(image, line)) {}

const glyphList& lineCutter::level(size_t i) {
  if (!cut_[i]) {
    lists_[i] = components(binarise(region_, thresholdRatios[i]));
    cut_[i] = true;
  }
  return lists_[i];
}

std::optional<size_t> lineCutter::sameAs(size_t i) const {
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

size_t lineCutter::fewestGlyphs(size_t i) const {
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

}  // namespace vantor::analyser
