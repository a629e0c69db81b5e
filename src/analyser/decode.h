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
inline constexpr int kSpaceGap = 3;

enum class Tail : int {
  kTailNone = 0,      // every glyph decoded
  kTailAttached = 1,  // an unknown last glyph close to its neighbour
  kTailSpaced = 2,    // an unknown last glyph standing apart
};

struct Decoded {
  std::string text;
  analyser::Tail tail = Tail::kTailNone;
};

// Bitmap key -> character. When two characters share a bitmap, the one that
// sorts first keeps it.
using InverseTable = std::map<std::string, std::string, std::less<>>;
// The bitmap-to-character table of a glyph table.
InverseTable Inverse(const Glyphs& table);

// True for a bitmap that can only be a minus sign: solid, 1-2 rows, 3+ wide.
bool IsDash(std::string_view bitmap);
// The text of a glyph list, or nothing when a glyph other than a leading dash
// or an unknown last one is not in the table.
std::optional<Decoded> Decode(const GlyphList& glyphs, const InverseTable& inv);
// The session length of a line in seconds, at the first level that reads as
// 1-3 digits of hours, ":", 2 of minutes and maybe "h" (known, or an unknown
// glyph close to the last digit), or nothing.
std::optional<int64_t> ReadSession(const ImageView& image, const TextLine& line,
                                   const InverseTable& inv);
// The text of a session value ("01:23h", "125:00", the "h" optional) in
// seconds, or nothing.
std::optional<int64_t> ParseSession(std::string_view text);
// A printed number: 1-3 digits, then groups of three after "," or ".", maybe
// a leading "-"; nothing for any other text or past 64 bits.
std::optional<int64_t> ParseNumber(std::string_view text);

// The number of a line at the first level that reads as one (grouped by "," or
// ".", maybe negative, an unknown suffix standing apart taken as thousands),
// or nothing, also when it does not fit 64 bits.
std::optional<Value> ReadNumber(const ImageView& image, const TextLine& line,
                                const InverseTable& inv);

}  // namespace vantor::analyser

#endif  // VANTOR_ANALYSER_DECODE_H_
