#include "analyser/lines.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace vantor::analyser {
namespace {

// R, G and B of a pixel loaded as one word, in its three low bytes.
inline uint32_t LittleEndianRgb(uint32_t w) {
  if constexpr (std::endian::native == std::endian::little) return w & 0xFFFFFFu;
  return (w >> 8) & 0xFFFFFFu;  // big-endian: R is the top byte
}
static_assert(kThresholdFloor == 110, "the ink test below is built for 110");

// Marks the ink of one row of pixels and counts it, per column and in all;
// restrict-qualified so the compiler may vectorise it.
int InkRow(const uint8_t* __restrict p, int width, uint8_t* __restrict ink,
           int* __restrict column) {
  int count = 0;
  for (int x = 0; x < width; ++x) {
    // Brightness above the floor: any one of R, G and B at 111 or more,
    // tested on all three bytes at once (the top bit of each byte is set
    // when the byte is 128 or more, or reaches 128 when 17 is added).
    uint32_t w;
    std::memcpy(&w, p + static_cast<size_t>(x) * 4, 4);
    uint32_t rgb = LittleEndianRgb(w);
    uint8_t on = ((((rgb & 0x7F7F7Fu) + 0x111111u) | rgb) & 0x808080u) != 0;
    ink[x] = on;
    column[x] += on;
    count += on;
  }
  return count;
}

void OrRow(const uint8_t* __restrict row, int width, uint8_t* __restrict acc) {
  for (int x = 0; x < width; ++x) acc[x] |= row[x];
}

}  // namespace

InkMarks MarkInk(const ImageView& image) {
  InkMarks m;
  m.width = std::max(image.Width(), 0);
  m.height = std::max(image.Height(), 0);
  m.ink.assign(static_cast<size_t>(m.width) * m.height, 0);
  m.frame.assign(static_cast<size_t>(m.width), 0);
  m.row_ink.assign(static_cast<size_t>(m.height), 0);
  std::vector<int> column(static_cast<size_t>(m.width), 0);
  for (int y = 0; y < m.height; ++y) {
    m.row_ink[y] = InkRow(image.Row(y), m.width, m.ink.data() + static_cast<size_t>(y) * m.width,
                          column.data());
  }
  // A column inked in more than 60 % of the rows is a border or scroll bar.
  for (int x = 0; x < m.width; ++x) m.frame[x] = m.height > 0 && column[x] * 5 > m.height * 3;
  return m;
}

std::optional<std::pair<int, int>> ValueSpan(const InkMarks& marks, int top, int bottom) {
  // The columns inked anywhere in the rows, gathered row by row (the marks
  // are stored by rows), frame columns left out.
  std::vector<uint8_t> inked(static_cast<size_t>(marks.width), 0);
  for (int y = std::max(top, 0); y < std::min(bottom, marks.height); ++y) {
    OrRow(marks.ink.data() + static_cast<size_t>(y) * marks.width, marks.width, inked.data());
  }
  int group_left = -1, last = -1;
  for (int x = 0; x < marks.width; ++x) {
    if (!inked[x] || marks.frame[x]) continue;
    if (last < 0 || x - last > kValueGap) group_left = x;
    last = x;
  }
  if (last < 0) return std::nullopt;
  return std::make_pair(group_left, last + 1);
}

std::vector<TextLine> FindTextLines(const ImageView& image) {
  InkMarks marks = MarkInk(image);
  const int w = marks.width, h = marks.height;
  std::vector<TextLine> lines;
  std::vector<int> frame_columns;
  for (int x = 0; x < w; ++x) {
    if (marks.frame[x]) frame_columns.push_back(x);
  }
  auto is_text = [&](int y) {
    int n = marks.row_ink[y];
    for (int x : frame_columns) n -= marks.At(x, y);
    // At most 60 % of the whole width: borders and separators are not text.
    return n > 0 && n * 5 <= w * 3;
  };
  int y = 0;
  while (y < h) {
    if (!is_text(y)) {
      ++y;
      continue;
    }
    int top = y;
    while (y < h && is_text(y)) ++y;
    int bottom = y;
    int height = bottom - top;
    if (height < kLineMinHeight || height > kLineMaxHeight) continue;
    if (auto span = ValueSpan(marks, top, bottom)) {
      lines.push_back({top, bottom, span->first, span->second});
    }
  }
  return lines;
}

}  // namespace vantor::analyser
