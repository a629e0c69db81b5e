// What a synthetic panel shows: plausible random readings, and how the party
// analyser splits a reading among its members. The panel drawing and the
// copy text both follow these, so that a panel and its copy agree.
//
// Constant tables and pure functions: any thread may call them at any time.
#ifndef VANTOR_TOOLS_PANELGEN_READINGS_H_
#define VANTOR_TOOLS_PANELGEN_READINGS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "analyser/reading.h"

namespace vantor::panelgen {

// Deterministic noise: one 64-bit mix of `x`. Random readings and the
// panel's background grain are drawn from it, so output depends on the seed
// alone.
uint64_t Mix(uint64_t x);

// What a hunt has gathered, from which the panel's other values follow.
struct Totals {
  int64_t raw_xp = 0;
  int64_t loot = 0;
  int64_t supplies = 0;
  int64_t damage = 0;
  int64_t healing = 0;
};
// The solo panel's reading after `session_seconds` with these totals: all
// eleven values, XP gain = raw XP x 1.5, balance = loot - supplies, and the
// hourly rates over the session (0 for an empty session).
analyser::Reading ReadingOf(int64_t session_seconds, const Totals& totals);

// A plausible reading: all eleven values, balance = loot - supplies.
analyser::Reading RandomReading(uint64_t seed);

// The party totals the party analyser prints below the session, in order.
inline constexpr std::array<analyser::Field, 3> kPartyTotals = {"loot", "supplies", "balance"};
// The lines of each member's block in the party analyser, in order.
inline constexpr std::array<analyser::Field, 4> kMemberFields = {"loot", "supplies", "damage",
                                                                 "healing"};

// The label the panel prints for a value field ("" for a name not in
// analyser::kFieldLabels).
std::string_view LabelOf(analyser::Field field);
// The reading's value of `field`, 0 when it was not read.
int64_t ValueOf(const analyser::Reading& reading, analyser::Field field);
// Member `member`'s share of `total` split evenly among `members` (at least
// one): the first members take the remainder.
int64_t MemberShare(int64_t total, size_t member, size_t members);

}  // namespace vantor::panelgen

#endif  // VANTOR_TOOLS_PANELGEN_READINGS_H_
