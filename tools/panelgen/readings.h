// What a synthetic panel shows: plausible random readings of the solo
// analyser and of the party one. The panel drawing and the copy text both
// take these, so that a panel and its copy agree.
//
// Constant tables and pure functions: any thread may call them at any time.
#ifndef VANTOR_TOOLS_PANELGEN_READINGS_H_
#define VANTOR_TOOLS_PANELGEN_READINGS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "analyser/party.h"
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

// The party analyser's reading after `session_seconds` of these members,
// each member's balance set to loot - supplies and the party's figures to
// the members' sums; the loot type "Market".
analyser::PartyReading PartyOf(int64_t session_seconds, std::vector<analyser::PartyMember> members);

// A plausible party hunt of `members` members (at least one): the first
// leads, some balances are below zero, every balance is loot - supplies and
// the party's totals are the members' sums.
analyser::PartyReading RandomParty(uint64_t seed, size_t members);
// Member i's name, distinct for every i in any case and written in the
// letters the label font has.
std::string MemberName(size_t i);

}  // namespace vantor::panelgen

#endif  // VANTOR_TOOLS_PANELGEN_READINGS_H_
