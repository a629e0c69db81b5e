// What one look at the Hunt Analyser panel yields.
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

// The value fields in the order the panel prints them below the session line.
inline constexpr std::array<Field, 11> Fields = {
    "raw_xp_gain",      "xp_gain", "raw_xp_per_hour", "xp_per_hour",     "loot",
    "supplies",         "balance", "damage",          "damage_per_hour", "healing",
    "healing_per_hour",
};
// The session line's name; only the copied text has it, never a reading.
inline constexpr Field SessionField = "session";

// One number read off the panel.
struct Value {
  int64_t Value = 0;         // separators removed; times 1000 when Approximate
  bool Approximate = false;  // printed with an unknown suffix, taken as thousands
  bool operator==(const analyser::Value&) const = default;
};

struct Reading {
  int64_t SessionSeconds = 0;                     // always whole minutes
  std::map<std::string, analyser::Value> Values;  // only the fields that were read
  // Present only when loot, supplies and balance were all read exactly; then
  // whether balance = loot - supplies.
  std::optional<bool> Verified;
  bool operator==(const Reading&) const = default;
};

// {"session_seconds":…,"values":{field:{"value":…,"approximate":…}},"verified":…}
Json ToJson(const Reading& r);
Result<Reading> ReadingFromJson(const Json& value);

}  // namespace vantor::analyser

#endif  // VANTOR_ANALYSER_READING_H_
