// The panel's copy-to-clipboard text: parsing it into lines and writing a
// reading back in the same form.
//
// Pure functions of their arguments (CopyText without offsets also reads the
// machine's time zone): any thread may call them at any time. Results are
// new values owned by the caller; nothing keeps a reference to the input.
#ifndef VANTOR_ANALYSER_COPY_H_
#define VANTOR_ANALYSER_COPY_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analyser/reading.h"
#include "base/time_format.h"

namespace vantor::analyser {

struct CopyLine {
  std::string field;    // "session" or one of Fields
  std::string printed;  // the value as the copy prints it ("1,234", "01:23h")
  bool operator==(const CopyLine&) const = default;
};

// The session line and the value lines found in a copied text, in panel
// order; a later line with the same label replaces an earlier one. Never
// fails: text that is not a copy gives fewer lines.
std::vector<CopyLine> CopyLines(std::string_view text);

// True when the text holds all twelve lines of the solo analyser.
bool IsSoloCopy(std::string_view text);

// The reading in the copy format, its start and end written in the machine's
// local zone. Approximate values are written as the number they stand for.
std::string CopyText(const Reading& reading, WallTime start, WallTime end);
// The same with each time's offset from UTC given, in seconds east.
std::string CopyText(const Reading& reading, WallTime start, int start_offset_seconds, WallTime end,
                     int end_offset_seconds);

// 1234567 -> "1,234,567", -1500 -> "-1,500".
std::string GroupThousands(int64_t v);

// The pieces of the copy format that the party analyser's copy (party.h)
// shares with the solo one.

// The text's lines: split at "\n", a "\r" before it dropped.
std::vector<std::string_view> SplitCopyLines(std::string_view text);
// A line of the form "Label: value": the label (a letter, then letters,
// spaces and slashes, up to the first colon; spaces round it left out) and
// the value (from the first non-blank character after the colon, trailing
// white space left out). Nothing for a line that begins otherwise or has
// nothing after the colon.
struct LabelledValue {
  std::string_view label;
  std::string_view value;
};
std::optional<LabelledValue> MatchCopyLine(std::string_view line);
// Labels compare in any case.
bool SameLabel(std::string_view a, std::string_view b);
// "Session data: From 2025-03-01, 14:05:09 to 2025-03-01, 15:17:30", each
// time in the zone given by its offset from UTC (seconds east).
std::string SessionDataLine(WallTime start, int start_offset_seconds, WallTime end,
                            int end_offset_seconds);
// "Session: 03:05h": whole hours, then the minutes within the hour.
std::string SessionLine(int64_t session_seconds);

}  // namespace vantor::analyser

#endif  // VANTOR_ANALYSER_COPY_H_
