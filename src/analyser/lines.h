// The reader's first step: finding the text lines of a panel image and the
// columns of the value at the right end of each. The later steps are in
// cut.h (binarising a line's value and cutting it into glyphs) and decode.h
// (looking the glyphs up); callers outside the analyser use frame.h.
//
// Pure functions of their arguments: any thread may call them at any time.
// Results are new values owned by the caller; none keeps a reference to an
// image it was given.
#ifndef VANTOR_ANALYSER_LINES_H_
#define VANTOR_ANALYSER_LINES_H_

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "base/image.h"

namespace vantor::analyser {

// A pixel brighter than this is ink when finding lines; it is also the lowest
// binarisation threshold.
inline constexpr int kThresholdFloor = 110;
inline constexpr int kLineMinHeight = 5;
inline constexpr int kLineMaxHeight = 26;
// Inked columns further apart than this start a new ink group.
inline constexpr int kValueGap = 6;

// One text line: rows [top, bottom) and the value's columns [value_left, value_right).
struct TextLine {
  int top = 0;
  int bottom = 0;
  int value_left = 0;
  int value_right = 0;
  bool operator==(const TextLine&) const = default;
};

// Ink marks of an image (brightness above kThresholdFloor) and its frame
// columns, computed once and used by the line and value-span search.
struct InkMarks {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> ink;    // width * height
  std::vector<uint8_t> frame;  // width
  std::vector<int> row_ink;    // height: ink pixels per row, frame columns included
  bool At(int x, int y) const { return ink[static_cast<size_t>(y) * width + x] != 0; }
};

// The ink of every pixel, per-row ink counts, and the columns inked in more
// than 60 % of the rows (borders and scroll bars) marked as frame.
InkMarks MarkInk(const ImageView& image);
// The text lines of an image, top to bottom, each with its value's columns:
// runs of rows with some ink but not across most of the width, between
// kLineMinHeight and kLineMaxHeight rows tall, that hold ink off the frame.
std::vector<TextLine> FindTextLines(const ImageView& image);
// The columns of the rightmost ink group of rows [top, bottom), frame
// columns left out; nothing when the rows hold no ink.
std::optional<std::pair<int, int>> ValueSpan(const InkMarks& marks, int top, int bottom);

}  // namespace vantor::analyser

#endif  // VANTOR_ANALYSER_LINES_H_
