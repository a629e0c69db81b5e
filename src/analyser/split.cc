#include "analyser/split.h"

#include <limits>

#include "analyser/analyser_errors.h"

namespace vantor::analyser {
namespace {

// A difference must also have a magnitude within 64 bits: it is paid or
// received as a positive amount.
bool FitsBothWays(__int128 v) {
  return v >= -std::numeric_limits<int64_t>::max() && v <= std::numeric_limits<int64_t>::max();
}

}  // namespace

Result<Split> SplitLoot(const std::vector<MemberBalance>& members) {
  if (members.empty()) return ErrNoMembers;
  // Summed wide, so the order of the members cannot decide whether it fits.
  __int128 wide = 0;
  for (const auto& m : members) wide += m.balance;
  if (wide < std::numeric_limits<int64_t>::min() || wide > std::numeric_limits<int64_t>::max()) {
    return ErrOutOfRange;
  }
  const int64_t total = static_cast<int64_t>(wide);
  const int64_t n = static_cast<int64_t>(members.size());
  // Division rounds toward zero; the share rounds down, and the remainder
  // is then never negative.
  int64_t share = total / n, rest = total % n;
  if (rest < 0) {
    share -= 1;
    rest += n;
  }

  Split out;
  out.share = share;
  out.members.reserve(members.size());
  out.transfers.reserve(members.size() - 1);
  for (int64_t i = 0; i < n; ++i) {
    const auto& m = members[static_cast<size_t>(i)];
    int64_t target = share + (i < rest ? 1 : 0);
    __int128 difference = __int128{m.balance} - target;
    if (!FitsBothWays(difference)) return ErrOutOfRange;
    out.members.push_back({m.name, m.balance, target, static_cast<int64_t>(difference)});
  }

  std::vector<int64_t> owed;  // what is still to settle, per member
  owed.reserve(members.size());
  for (const auto& m : out.members) owed.push_back(m.difference);
  while (true) {
    size_t payer = owed.size(), receiver = owed.size();
    for (size_t i = 0; i < owed.size(); ++i) {
      if (owed[i] > 0 && (payer == owed.size() || owed[i] > owed[payer])) payer = i;
      if (owed[i] < 0 && (receiver == owed.size() || owed[i] < owed[receiver])) receiver = i;
    }
    // The differences add up to zero: a payer is left exactly while a
    // receiver is.
    if (payer == owed.size() || receiver == owed.size()) break;
    int64_t amount = std::min(owed[payer], -owed[receiver]);
    owed[payer] -= amount;
    owed[receiver] += amount;
    const std::string& to = out.members[receiver].name;
    std::string bank = "transfer ";
    bank.reserve(bank.size() + 20 + 4 + to.size());
    bank.append(std::to_string(amount)).append(" to ").append(to);
    out.transfers.push_back({out.members[payer].name, to, amount, std::move(bank)});
  }
  return out;
}

Result<Split> SplitLoot(const PartyReading& reading) {
  std::vector<MemberBalance> balances;
  for (const auto& m : reading.members) balances.push_back({m.name, m.balance});
  return SplitLoot(balances);
}

Json ToJson(const Split& split) {
  Json members = Json::array();
  for (const auto& m : split.members) {
    members.push_back(Json{{"name", m.name},
                           {"balance", m.balance},
                           {"target", m.target},
                           {"difference", m.difference}});
  }
  Json transfers = Json::array();
  for (const auto& t : split.transfers) {
    transfers.push_back(
        Json{{"from", t.from}, {"to", t.to}, {"amount", t.amount}, {"bank", t.bank}});
  }
  Json out = Json::object();
  out["share"] = split.share;
  out["members"] = std::move(members);
  out["transfers"] = std::move(transfers);
  return out;
}

}  // namespace vantor::analyser
