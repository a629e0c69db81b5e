// The reader's last step: looking up the glyphs cut from a line (cut.h) in a
// glyph table and reading the text as a session length or a number.
//
// Pure functions of their arguments: any thread may call them at any time.
// Results are new values owned by the caller; none keeps a reference to an
// image or table it was given.
#ifndef VANTOR_ANALYSER_DECODE_H_
#define VANTOR_ANALYSER_DECODE_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "analyser/cut.h"
#include "analyser/glyphs.h"
#include "analyser/lines.h"
#include "analyser/reading.h"
#include "base/image.h"

namespace vantor::analyser {

// An unknown last glyph at least this far right of its neighbour is a suffix.
inline constexpr int spaceGap = 3;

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
// The bitmap-to-character table of a glyph table.
inverseTable inverse(const Glyphs& table);

// True for a bitmap that can only be a minus sign: solid, 1-2 rows, 3+ wide.
bool isDash(std::string_view bitmap);
// The text of a glyph list, or nothing when a glyph other than a leading dash
// or an unknown last one is not in the table.
std::optional<decoded> decode(const glyphList& glyphs, const inverseTable& inv);
// The session length of a line in seconds, at the first level that reads as
// 1-3 digits of hours, ":", 2 of minutes and maybe "h" (known, or an unknown
// glyph close to the last digit), or nothing.
std::optional<int64_t> readSession(const ImageView& image, const textLine& line,
                                   const inverseTable& inv);
// The number of a line at the first level that reads as one (grouped by "," or
// ".", maybe negative, an unknown suffix standing apart taken as thousands),
// or nothing, also when it does not fit 64 bits.
std::optional<Value> readNumber(const ImageView& image, const textLine& line,
                                const inverseTable& inv);

}  // namespace vantor::analyser

#endif  // VANTOR_ANALYSER_DECODE_H_
