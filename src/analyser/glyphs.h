// Glyph bitmaps of the analyser's value font and the tables that map
// characters to them.
//
// Plain values and pure functions: any thread may call them at any time;
// a table belongs to whoever holds it, and no function keeps a reference.
#ifndef VANTOR_ANALYSER_GLYPHS_H_
#define VANTOR_ANALYSER_GLYPHS_H_

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace vantor::analyser {

// A bitmap as rows, top to bottom, all of one length: "#" ink, "." background.
struct Glyph {
  std::vector<std::string> rows;

  // The rows joined with "/": the identity of a bitmap.
  std::string Key() const;
  int Width() const { return rows.empty() ? 0 : static_cast<int>(rows.front().size()); }
  int Height() const { return static_cast<int>(rows.size()); }
  bool operator==(const Glyph&) const = default;
};

// The glyph whose key is `key` (rows split at "/").
Glyph GlyphFromKey(std::string_view key);

// Character (one UTF-8 character as a string) -> bitmap. Distinct characters
// have distinct bitmaps in every table this program builds.
using Glyphs = std::map<std::string, Glyph>;

// The built-in table of the game's value font at its native size: the digits,
// "," and ":". A new table on every call; callers may change it.
Glyphs DefaultGlyphs();

// {"7": ["######", "....##", ...], ...}, characters in ascending byte order.
Json GlyphsToJson(const Glyphs& table);
// Checks what it reads: every key one character, every glyph at least one
// row, rows of one non-zero length made of "#" and "." only.
Result<Glyphs> GlyphsFromJson(const Json& value);

}  // namespace vantor::analyser

#endif  // VANTOR_ANALYSER_GLYPHS_H_
