// What a party hunt adds to a solo one: the members' names, which only the
// party analyser's copy gives (the panel's reader reads digits alone); the
// player's own member, named by the client's title; the member events; the
// split's lines for the party chat.
//
// PartyCopies is thread-safe; the rest are pure functions.
#ifndef VANTOR_HUNT_PARTY_HUNT_H_
#define VANTOR_HUNT_PARTY_HUNT_H_

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analyser/party.h"
#include "analyser/split.h"
#include "base/time_format.h"
#include "hunt/records.h"

namespace vantor::hunt {

// The party copies each client's player made last (by the split or the
// calibration), newest first: one per number of members, so that a party
// that grew and shrank back finds its names again.
class PartyCopies {
 public:
  // How many copies a client keeps.
  static constexpr size_t kKept = 8;

  void Remember(std::string_view client, const analyser::PartyReading& copy);
  // Names the members of a reading read off the panel after the newest copy
  // of as many members (with its leader); without one, "Membro 1",
  // "Membro 2", ... Whether the names came from a copy.
  bool Name(std::string_view client, analyser::PartyReading& reading) const;

 private:
  mutable std::mutex mu_;
  std::map<std::string, std::vector<analyser::PartyReading>, std::less<>> copies_;  // guarded
};

// "Membro 3" for the third member.
std::string UnnamedMember(size_t i);

// The member the window title names: the official client's title is
// "Tibia - NAME" in game, and the other clients' end the same way. Compared
// in any case; the longest such name when several fit. Empty for none.
std::string PlayerInTitle(std::string_view title, const analyser::PartyReading& reading);

// What the player receives (above 0) or pays (below 0) in the split: the sum
// of their transfers. Nothing without a player or a split.
std::optional<int64_t> PlayerPart(const PartyState& party);

// The split's lines after the reading's copy text, for the party chat:
// "Divisão: cada um SHARE", then per transfer
// "FROM paga AMOUNT a TO (transfer DIGITS to TO)".
std::string PartySummary(const analyser::PartyReading& reading,
                         const std::optional<analyser::Split>& split, WallTime start, WallTime end);

// The events of the members changing between two readings of one hunt:
// who joined and who left when both are named, or how many the party is
// now.
struct MemberChange {
  EventKind kind;
  std::string text;
};
std::vector<MemberChange> MemberChanges(const analyser::PartyReading& before, bool before_named,
                                        const analyser::PartyReading& now, bool now_named);

// The largest magnitude a number keeps exactly on the page, whose script
// reads every number as a double: a party's figures beyond it would be
// shown with other digits than the game's.
inline constexpr int64_t kMaxExactOnPage = (int64_t{1} << 53) - 1;
// Whether every figure of the reading and of its split is within it.
bool ExactOnPage(const analyser::PartyReading& reading, const analyser::Split& split);

}  // namespace vantor::hunt

#endif  // VANTOR_HUNT_PARTY_HUNT_H_
