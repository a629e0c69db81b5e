// The reader's second step: binarising the value of one text line (found by
// lines.h) at a few levels relative to its brightest pixel, and cutting each
// binarised value into glyphs, left to right. decode.h reads the glyphs.
//
// Pure functions of their arguments: any thread may call them at any time.
// Results are new values owned by the caller; none keeps a reference to an
// image it was given. A LineCutter belongs to one thread at a time.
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
inline constexpr std::array<int, 5> kThresholdRatios = {62, 70, 66, 75, 58};
inline constexpr size_t kLevelCount = kThresholdRatios.size();

// A binarised region, row by row.
struct Mask {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> cells;  // width * height, 1 = on
  bool On(int x, int y) const { return cells[static_cast<size_t>(y) * width + x] != 0; }
};

// One glyph cut from a line: mask columns [left, right) and its bitmap's key.
struct Component {
  int left = 0;
  int right = 0;
  std::string bitmap;  // Glyph::key() form
};
using GlyphList = std::vector<Component>;

// A line's value region binarised at `ratio` (hundredths) of its peak, never
// below kThresholdFloor: the value span widened by a pixel on every side.
Mask RegionMask(const ImageView& image, const TextLine& line, int ratio);
// The glyphs of a mask, left to right: 8-connected ink, sets sharing columns
// taken as one.
GlyphList Components(const Mask& m);
// The key of mask columns [left, right), blank rows above and below dropped.
std::string BitmapOf(const Mask& m, int left, int right);
// A line's glyph lists at every binarisation level, in kThresholdRatios order.
std::array<GlyphList, kLevelCount> LineGlyphs(const ImageView& image, const TextLine& line);

// The pixels a line's value is cut from: its value span widened by one pixel
// on every side and clipped to the image, as brightness, with its peak.
struct Region {
  int width = 0;
  int height = 0;
  int peak = 0;
  std::vector<uint8_t> light;
};

// The glyph lists of one line, cut level by level only when asked for: a
// line usually reads at its first level, so the decoding step tries levels
// through this instead of cutting all of them up front.
class LineCutter {
 public:
  LineCutter(const ImageView& image, const TextLine& line);

  // The glyphs at level i (an index into kThresholdRatios), cut on first use.
  const GlyphList& Level(size_t i);
  // An earlier level, already cut, that binarises the region exactly as
  // level i does: no brightness in the region lies between their
  // thresholds, so level i can only repeat what that level gave.
  std::optional<size_t> SameAs(size_t i) const;
  // True when level i would only repeat a level already cut (see SameAs):
  // callers that stop at the first level that reads may skip it.
  bool RepeatsEarlier(size_t i) const { return SameAs(i).has_value(); }
  // The fewest glyphs level i can cut, found without cutting: every run of
  // inked columns holds at least one, as a glyph's columns are all inked.
  size_t FewestGlyphs(size_t i) const;

 private:
  Region region_;
  // Found when first needed: the brightness values in the region, and the
  // peak of each of its columns.
  mutable std::optional<std::array<bool, 256>> present_;
  mutable std::vector<uint8_t> column_peak_;
  std::array<GlyphList, kLevelCount> lists_;
  std::array<bool, kLevelCount> cut_{};
};

}  // namespace vantor::analyser

#endif  // VANTOR_ANALYSER_CUT_H_
