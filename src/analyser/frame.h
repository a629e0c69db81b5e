// Reading the Hunt Analyser panel off an image: find the text lines, cut the
// value at the right end of each into glyphs and look every glyph up in a
// table whose bitmaps must match exactly. The solo analyser and the party
// one are read the same way; only the roles of their lines differ.
//
// Everything here is a pure function of its arguments; any thread may call
// it at any time.
#ifndef VANTOR_ANALYSER_FRAME_H_
#define VANTOR_ANALYSER_FRAME_H_

#include <optional>
#include <variant>

#include "analyser/glyphs.h"
#include "analyser/party.h"
#include "analyser/reading.h"
#include "base/error.h"
#include "base/image.h"

namespace vantor::analyser {

// The session and every value field that could be read, or nothing when no
// line reads as a session length.
std::optional<Reading> Read(const ImageView& image, const Glyphs& table);

// One look at the party analyser. Only digits are read: names, the leader
// and the loot type come from the copy, so the reading has none (its
// members are unnamed, in panel order). A value line that is missing or
// does not read exactly counts in `unread` and leaves its value 0 (or the
// approximate value); the reading is consistent only with none unread.
struct PartyFrame {
  PartyReading reading;
  int unread = 0;
  bool operator==(const PartyFrame&) const = default;
};

// Reads the party analyser: the first line that reads as a session length
// is the session; a line whose ink ends well left of where the session's
// value ends is a member's name line; the three lines just before the first
// name line are the party's totals and the five after each name line that
// member's values; the lines between the session and the totals (the loot
// type's word) are skipped. Fails with ErrNotPartyPanel without a session
// line, or when no name line stands among the lines where the solo analyser
// prints its values (a solo panel, even with other text further down).
Result<PartyFrame> ReadParty(const ImageView& image, const Glyphs& table);

// Either analyser, told apart by what is read: the party panel has name
// lines with no value where the solo one prints its experience and other
// values. A party frame when ReadParty finds a name line, a solo reading
// otherwise; nothing without a session line.
using PanelReading = std::variant<Reading, PartyFrame>;
std::optional<PanelReading> ReadPanel(const ImageView& image, const Glyphs& table);

}  // namespace vantor::analyser

#endif  // VANTOR_ANALYSER_FRAME_H_
