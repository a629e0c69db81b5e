// The reader's second step: binarising the value of one text line (found by
// lines.h) at a few levels relative to its brightest pixel, and cutting each
// binarised value into glyphs, left to right. decode.h reads the glyphs.
//
// Pure functions of their arguments: any thread may call them at any time.
// Results are new values owned by the caller; none keeps a reference to an
// image it was given. A lineCutter belongs to one thread at a time.
#ifndef VANTOR_ANALYSER_CUT_H_
#define VANTOR_ANALYSER_CUT_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analyser/lines.h"
#include "base/image.h"

namespace vantor::analyser {

// The binarisation levels of a line in the order they are tried, in
// hundredths so that rounding the threshold is exact.
inline constexpr std::array<int, 5> thresholdRatios = {62, 70, 66, 75, 58};
inline constexpr size_t levelCount = thresholdRatios.size();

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

// A line's value region binarised at `ratio` (hundredths) of its peak, never
// below thresholdFloor: the value span widened by a pixel on every side.
mask regionMask(const ImageView& image, const textLine& line, int ratio);
// The glyphs of a mask, left to right: 8-connected ink, sets sharing columns
// taken as one.
glyphList components(const mask& m);
// The key of mask columns [left, right), blank rows above and below dropped.
std::string bitmapOf(const mask& m, int left, int right);
// A line's glyph lists at every binarisation level, in thresholdRatios order.
std::array<glyphList, levelCount> lineGlyphs(const ImageView& image, const textLine& line);

// The pixels a line's value is cut from: its value span widened by one pixel
// on every side and clipped to the image, as brightness, with its peak.
struct region {
  int width = 0;
  int height = 0;
  int peak = 0;
  std::vector<uint8_t> light;
};

// The glyph lists of one line, cut level by level only when asked for: a
// line usually reads at its first level, so the decoding step tries levels
// through this instead of cutting all of them up front.
class lineCutter {
 public:
  lineCutter(const ImageView& image, const textLine& line);

  // The glyphs at level i (an index into thresholdRatios), cut on first use.
  const glyphList& level(size_t i);
  // An earlier level, already cut, that binarises the region exactly as
  // level i does: no brightness in the region lies between their
  // thresholds, so level i can only repeat what that level gave.
  std::optional<size_t> sameAs(size_t i) const;
  // True when level i would only repeat a level already cut (see sameAs):
  // callers that stop at the first level that reads may skip it.
  bool repeatsEarlier(size_t i) const { return sameAs(i).has_value(); }
  // The fewest glyphs level i can cut, found without cutting: every run of
  // inked columns holds at least one, as a glyph's columns are all inked.
  size_t fewestGlyphs(size_t i) const;

 private:
  region region_;
  // Found when first needed: the brightness values in the region, and the
  // peak of each of its columns.
  mutable std::optional<std::array<bool, 256>> present_;
  mutable std::vector<uint8_t> columnPeak_;
  std::array<glyphList, levelCount> lists_;
  std::array<bool, levelCount> cut_{};
};

}  // namespace vantor::analyser

#endif  // VANTOR_ANALYSER_CUT_H_
