// The party hunt analyser's figures: what its copy-to-clipboard text says
// (parsed and written back here) and what one look at its panel yields
// (frame.h reads the panel into the same record).
//
// Plain values, constant tables and pure functions (PartyCopyText without
// offsets also reads the machine's time zone): any thread may use them at
// any time. Results are new values owned by the caller; nothing keeps a
// reference to the input.
#ifndef VANTOR_ANALYSER_PARTY_H_
#define VANTOR_ANALYSER_PARTY_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analyser/reading.h"
#include "base/error.h"
#include "base/json.h"
#include "base/time_format.h"

namespace vantor::analyser {

struct PartyMember {
  std::string name;  // as the copy prints it, without the leader's mark
  bool leader = false;
  int64_t loot = 0;
  int64_t supplies = 0;
  int64_t balance = 0;
  int64_t damage = 0;
  int64_t healing = 0;
  bool operator==(const PartyMember&) const = default;
};

struct PartyReading {
  int64_t session_seconds = 0;  // always whole minutes
  std::string loot_type;        // the word the game prints ("Market", "Leader"); may be empty
  int64_t loot = 0;             // the party's totals
  int64_t supplies = 0;
  int64_t balance = 0;
  std::vector<PartyMember> members;  // in the order the game lists them
  // Every balance is loot - supplies, and each party total is the sum of
  // the members' (see PartyAddsUp).
  bool consistent = false;
  bool operator==(const PartyReading&) const = default;
};

// A value line of the party analyser: its field name (also its JSON key),
// the label the panel and the copy print, and where the record keeps it.
template <class Record>
struct PartyLine {
  analyser::Field field;
  std::string_view label;
  int64_t Record::* value;
};
// The party's totals, in the order printed below the session and the loot
// type.
inline constexpr std::array<PartyLine<PartyReading>, 3> kPartyTotalLines = {{
    {"loot", "Loot", &PartyReading::loot},
    {"supplies", "Supplies", &PartyReading::supplies},
    {"balance", "Balance", &PartyReading::balance},
}};
// A member's lines, in the order printed below the member's name.
inline constexpr std::array<PartyLine<PartyMember>, 5> kMemberLines = {{
    {"loot", "Loot", &PartyMember::loot},
    {"supplies", "Supplies", &PartyMember::supplies},
    {"balance", "Balance", &PartyMember::balance},
    {"damage", "Damage", &PartyMember::damage},
    {"healing", "Healing", &PartyMember::healing},
}};
inline constexpr std::string_view kLootTypeLabel = "Loot Type";
// What the copy appends to the leader's name.
inline constexpr std::string_view kLeaderMark = " (Leader)";

// The values of a party copy exactly as it prints them, for pairing with
// the glyphs of the panel.
struct PartyPrinted {
  std::string session;                              // "01:12h"
  std::array<std::string, 3> totals;                // in kPartyTotalLines order
  std::vector<std::array<std::string, 5>> members;  // in kMemberLines order
};
struct ParsedPartyCopy {
  PartyReading reading;
  PartyPrinted printed;
};

// Parses the party analyser's copy: the session and the party's totals on
// lines of their own, then per member a name line (" (Leader)" at its end
// marks the leader) followed by indented value lines. Fails with
// ErrNotPartyCopy unless the session, the three totals and at least one
// member are there, every member with all five values, every value a
// grouped number within 64 bits, no two names equal in any case, and the
// text is not a solo analyser copy.
Result<ParsedPartyCopy> ParsePartyCopy(std::string_view text);
// The same, the reading alone.
Result<PartyReading> PartyCopy(std::string_view text);
// True when PartyCopy would succeed.
bool IsPartyCopy(std::string_view text);

// True when every member's balance and the party's are loot - supplies and
// each party total is the sum over the members; false also when a sum does
// not fit 64 bits.
bool PartyAddsUp(const PartyReading& reading);

// The reading in the party copy's format, its start and end written in the
// machine's local zone; the loot type line only when there is a loot type.
std::string PartyCopyText(const PartyReading& reading, WallTime start, WallTime end);
// The same with each time's offset from UTC given, in seconds east.
std::string PartyCopyText(const PartyReading& reading, WallTime start, int start_offset_seconds,
                          WallTime end, int end_offset_seconds);

// {"session_seconds":…,"loot_type":…,"loot":…,"supplies":…,"balance":…,
//  "members":[{"name":…,"leader":…,"loot":…,"supplies":…,"balance":…,
//  "damage":…,"healing":…}],"consistent":…}
Json ToJson(const PartyReading& r);
Result<PartyReading> PartyReadingFromJson(const Json& value);

}  // namespace vantor::analyser

#endif  // VANTOR_ANALYSER_PARTY_H_
