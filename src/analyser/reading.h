// What one look at the Hunt Analyser panel yields.
//
// Plain values, constant tables and pure functions: any thread may use them
// at any time; a reading belongs to whoever holds it.
#ifndef VANTOR_ANALYSER_READING_H_
#define VANTOR_ANALYSER_READING_H_

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"

namespace vantor::analyser {

// Names one analyser value.
using Field = std::string_view;

// A value field and the label the panel and its copied text print before it.
struct FieldLabel {
  analyser::Field field;
  std::string_view label;
};

// The value fields in the order the panel prints them below the session line:
// the one list the reader, the copy text and the panel drawing follow.
inline constexpr std::array<FieldLabel, 11> kFieldLabels = {{
    {"raw_xp_gain", "Raw XP Gain"},
    {"xp_gain", "XP Gain"},
    {"raw_xp_per_hour", "Raw XP/h"},
    {"xp_per_hour", "XP/h"},
    {"loot", "Loot"},
    {"supplies", "Supplies"},
    {"balance", "Balance"},
    {"damage", "Damage"},
    {"damage_per_hour", "Damage/h"},
    {"healing", "Healing"},
    {"healing_per_hour", "Healing/h"},
}};
// The same fields by name alone.
inline constexpr std::array<Field, kFieldLabels.size()> kFields = [] {
  std::array<Field, kFieldLabels.size()> out{};
  for (size_t i = 0; i < out.size(); ++i) out[i] = kFieldLabels[i].field;
  return out;
}();
// The session line's name and label; only the copied text has it, never a
// reading.
inline constexpr Field kSessionField = "session";
inline constexpr std::string_view kSessionLabel = "Session";

// One number read off the panel.
struct Value {
  int64_t value = 0;         // separators removed; times 1000 when Approximate
  bool approximate = false;  // printed with an unknown suffix, taken as thousands
  bool operator==(const analyser::Value&) const = default;
};

struct Reading {
  int64_t session_seconds = 0;                    // always whole minutes
  std::map<std::string, analyser::Value> values;  // only the fields that were read
  // Present only when loot, supplies and balance were all read exactly; then
  // whether balance = loot - supplies.
  std::optional<bool> verified;
  bool operator==(const Reading&) const = default;
};

// {"session_seconds":…,"values":{field:{"value":…,"approximate":…}},"verified":…}
Json ToJson(const Reading& r);
Result<Reading> ReadingFromJson(const Json& value);

}  // namespace vantor::analyser

#endif  // VANTOR_ANALYSER_READING_H_
