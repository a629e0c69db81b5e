// The loot split of a party hunt: what each member's balance should be for
// everyone to end with an equal share, and the bank transfers that get
// there.
//
// Plain values and pure functions: any thread may call them at any time.
// Results are new values owned by the caller.
#ifndef VANTOR_ANALYSER_SPLIT_H_
#define VANTOR_ANALYSER_SPLIT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "analyser/party.h"
#include "base/error.h"
#include "base/json.h"

namespace vantor::analyser {

struct MemberBalance {
  std::string name;
  int64_t balance = 0;
};

struct SplitMember {
  std::string name;
  int64_t balance = 0;
  int64_t target = 0;      // the share, one more for the first members while a remainder lasts
  int64_t difference = 0;  // balance - target: positive pays, negative receives
  bool operator==(const SplitMember&) const = default;
};

struct Transfer {
  std::string from;
  std::string to;
  int64_t amount = 0;
  std::string bank;  // the game banker's command: "transfer 1500 to Name"
  bool operator==(const Transfer&) const = default;
};

struct Split {
  int64_t share = 0;  // the party's balance over the members, rounded down
  std::vector<SplitMember> members;
  std::vector<Transfer> transfers;  // in the order made
  bool operator==(const Split&) const = default;
};

// Splits the sum of the balances evenly: the share is that sum divided by
// the number of members rounded down (a loss too), and the first members in
// order take one coin more each until the remainder is gone, so the targets
// add up to the sum. Then, until every difference is settled, the member
// who owes most pays the one owed most (the earlier in order among equals)
// the smaller of the two amounts: at most one transfer fewer than members,
// and no member both pays and receives. Fails with ErrNoMembers for an
// empty list and with ErrOutOfRange when the sum or a difference does not
// fit 64 bits; nothing is split then.
Result<Split> SplitLoot(const std::vector<MemberBalance>& members);
// The split of a party reading's members.
Result<Split> SplitLoot(const PartyReading& reading);

// {"share":…,"members":[{"name":…,"balance":…,"target":…,"difference":…}],
//  "transfers":[{"from":…,"to":…,"amount":…,"bank":…}]}
Json ToJson(const Split& split);

}  // namespace vantor::analyser

#endif  // VANTOR_ANALYSER_SPLIT_H_
