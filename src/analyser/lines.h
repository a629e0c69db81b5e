// The steps of the frame reader, shared with the glyph calibration and open
// to tests. Callers outside the analyser use frame.h.
//
// Pure functions of their arguments: any thread may call them at any time.
// Results are new values owned by the caller; none keeps a reference to an
// image or table it was given.
#ifndef VANTOR_ANALYSER_LINES_H_
#define VANTOR_ANALYSER_LINES_H_

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analyser/glyphs.h"
#include "analyser/reading.h"
#include "base/image.h"

namespace vantor::analyser {

// A pixel brighter than this is ink when finding lines; it is also the lowest
// binarisation threshold.
inline constexpr int thresholdFloor = 110;
inline constexpr int lineMinHeight = 5;
inline constexpr int lineMaxHeight = 26;
// Inked columns further apart than this start a new ink group.
inline constexpr int valueGap = 6;
// An unknown last glyph at least this far right of its neighbour is a suffix.
inline constexpr int spaceGap = 3;
inline constexpr int blankPeak = 24;
// The binarisation levels of a line in the order they are tried, in
// hundredths so that rounding the threshold is exact.
inline constexpr std::array<int, 5> thresholdRatios = {62, 70, 66, 75, 58};
inline constexpr size_t levelCount = thresholdRatios.size();

// One text line: rows [top, bottom) and the value's columns [valueLeft, valueRight).
struct textLine {
  int top = 0;
  int bottom = 0;
  int valueLeft = 0;
  int valueRight = 0;
  bool operator==(const textLine&) const = default;
};

// A binarised region, row by row.
struct mask {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> cells;  // width * height, 1 = on
  bool on(int x, int y) const { return cells[static_cast<size_t>(y) * width + x] != 0; }
};

// One glyph cut from a line: mask columns [left, right) and its bitmap's key.
struct component {
  int left = 0;
  int right = 0;
  std::string bitmap;  // Glyph::key() form
};
using glyphList = std::vector<component>;

enum class tail : int {
  tailNone = 0,      // every glyph decoded
  tailAttached = 1,  // an unknown last glyph close to its neighbour
  tailSpaced = 2,    // an unknown last glyph standing apart
};

struct decoded {
  std::string text;
  analyser::tail tail = tail::tailNone;
};

// Bitmap key -> character. When two characters share a bitmap, the one that
// sorts first keeps it.
using inverseTable = std::map<std::string, std::string, std::less<>>;
inverseTable inverse(const Glyphs& table);

// Ink marks of an image (brightness above thresholdFloor) and its frame
// columns, computed once and used by the line and value-span search.
struct inkMarks {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> ink;    // width * height
  std::vector<uint8_t> frame;  // width
  std::vector<int> rowInk;     // height: ink pixels per row, frame columns included
  bool at(int x, int y) const { return ink[static_cast<size_t>(y) * width + x] != 0; }
};
inkMarks markInk(const ImageView& image);

// The text lines of an image, top to bottom, each with its value's columns.
std::vector<textLine> findTextLines(const ImageView& image);
// The columns of the rightmost ink group of rows [top, bottom), frame
// columns left out; nothing when the rows hold no ink.
std::optional<std::pair<int, int>> valueSpan(const inkMarks& marks, int top, int bottom);
// A line's value region binarised at `ratio` (hundredths) of its peak.
mask regionMask(const ImageView& image, const textLine& line, int ratio);
// The glyphs of a mask, left to right: 8-connected ink, sets sharing columns
// taken as one.
glyphList components(const mask& m);
// The key of mask columns [left, right), blank rows above and below dropped.
std::string bitmapOf(const mask& m, int left, int right);
// A line's glyph lists at every binarisation level, in thresholdRatios order.
std::array<glyphList, levelCount> lineGlyphs(const ImageView& image, const textLine& line);
// True for a bitmap that can only be a minus sign: solid, 1-2 rows, 3+ wide.
bool isDash(std::string_view bitmap);
// The text of a glyph list, or nothing when a glyph other than a leading dash
// or an unknown last one is not in the table.
std::optional<decoded> decode(const glyphList& glyphs, const inverseTable& inv);
std::optional<int64_t> readSession(const ImageView& image, const textLine& line,
                                   const inverseTable& inv);
std::optional<Value> readNumber(const ImageView& image, const textLine& line,
                                const inverseTable& inv);

}  // namespace vantor::analyser

#endif  // VANTOR_ANALYSER_LINES_H_
