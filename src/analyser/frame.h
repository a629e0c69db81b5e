// Reading the Hunt Analyser panel off an image: find the text lines, cut the
// value at the right end of each into glyphs and look every glyph up in a
// table whose bitmaps must match exactly.
//
// Everything here is a pure function of its arguments; any thread may call
// it at any time.
#ifndef VANTOR_ANALYSER_FRAME_H_
#define VANTOR_ANALYSER_FRAME_H_

#include <optional>

#include "analyser/glyphs.h"
#include "analyser/reading.h"
#include "base/image.h"

namespace vantor::analyser {

// The session and every value field that could be read, or nothing when no
// line reads as a session length.
std::optional<Reading> Read(const ImageView& image, const Glyphs& table);

}  // namespace vantor::analyser

#endif  // VANTOR_ANALYSER_FRAME_H_
