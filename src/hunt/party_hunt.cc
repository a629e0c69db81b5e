#include "hunt/party_hunt.h"

#include <cstdlib>
#include <set>

#include "analyser/copy.h"
#include "base/strings.h"

namespace vantor::hunt {

void PartyCopies::Remember(std::string_view client, const analyser::PartyReading& copy) {
  std::lock_guard lock(mu_);
  auto it = copies_.find(client);
  if (it == copies_.end())
    it = copies_.emplace(std::string(client), std::vector<analyser::PartyReading>{}).first;
  auto& list = it->second;
  std::erase_if(list, [&](const analyser::PartyReading& r) {
    return r.members.size() == copy.members.size();
  });
  list.insert(list.begin(), copy);
  if (list.size() > kKept) list.resize(kKept);
}

bool PartyCopies::Name(std::string_view client, analyser::PartyReading& reading) const {
  std::lock_guard lock(mu_);
  const analyser::PartyReading* copy = nullptr;
  if (auto it = copies_.find(client); it != copies_.end()) {
    for (const auto& r : it->second) {
      if (r.members.size() == reading.members.size()) {
        copy = &r;
        break;
      }
    }
  }
  for (size_t i = 0; i < reading.members.size(); ++i) {
    analyser::PartyMember& m = reading.members[i];
    m.name = copy ? copy->members[i].name : UnnamedMember(i);
    m.leader = copy && copy->members[i].leader;
  }
  if (copy) reading.loot_type = copy->loot_type;
  return copy != nullptr;
}

std::string UnnamedMember(size_t i) { return Format("Membro %zu", i + 1); }

std::string PlayerInTitle(std::string_view title, const analyser::PartyReading& reading) {
  const std::string folded = FoldCase(title);
  std::string best;
  for (const auto& m : reading.members) {
    if (m.name.size() > best.size() && EndsWith(folded, FoldCase(" - " + m.name))) best = m.name;
  }
  return best;
}

std::optional<int64_t> PlayerPart(const PartyState& party) {
  if (party.player.empty() || !party.split) return std::nullopt;
  bool member = false;
  for (const auto& m : party.split->members) member = member || m.name == party.player;
  if (!member) return std::nullopt;
  // Each amount fits, and a member only pays or only receives: the sum of
  // one side is at most the member's difference, which fits too.
  int64_t part = 0;
  for (const auto& t : party.split->transfers) {
    if (t.to == party.player) part += t.amount;
    if (t.from == party.player) part -= t.amount;
  }
  return part;
}

std::string PartySummary(const analyser::PartyReading& reading,
                         const std::optional<analyser::Split>& split, WallTime start,
                         WallTime end) {
  std::string out = analyser::PartyCopyText(reading, start, end);
  if (!split) return out;
  out.append("\n\nDivis\u00e3o: cada um ").append(analyser::GroupThousands(split->share));
  for (const auto& t : split->transfers) {
    out.append("\n").append(t.from).append(" paga ").append(analyser::GroupThousands(t.amount));
    out.append(" a ").append(t.to).append(" (").append(t.bank).append(")");
  }
  return out;
}

std::vector<MemberChange> MemberChanges(const analyser::PartyReading& before, bool before_named,
                                        const analyser::PartyReading& now, bool now_named) {
  std::vector<MemberChange> out;
  if (before.members.size() == now.members.size()) return out;
  if (!before_named || !now_named) {
    out.push_back(
        {kEventPartyChanged, Format("A party mudou: agora s\u00e3o %zu.", now.members.size())});
    return out;
  }
  auto names = [](const analyser::PartyReading& r) {
    std::set<std::string> folded;
    for (const auto& m : r.members) folded.insert(FoldCase(m.name));
    return folded;
  };
  std::set<std::string> had = names(before), has = names(now);
  for (const auto& m : now.members) {
    if (!had.contains(FoldCase(m.name))) {
      out.push_back({kEventJoin, m.name + " entrou na party."});
    }
  }
  for (const auto& m : before.members) {
    if (!has.contains(FoldCase(m.name))) {
      out.push_back({kEventLeave, m.name + " saiu da party."});
    }
  }
  return out;
}

bool ExactOnPage(const analyser::PartyReading& reading, const analyser::Split& split) {
  auto fits = [](int64_t v) { return v >= -kMaxExactOnPage && v <= kMaxExactOnPage; };
  bool ok =
      fits(reading.loot) && fits(reading.supplies) && fits(reading.balance) && fits(split.share);
  for (const auto& m : reading.members) {
    for (const auto& line : analyser::kMemberLines) ok = ok && fits(m.*line.value);
  }
  for (const auto& m : split.members) ok = ok && fits(m.target) && fits(m.difference);
  for (const auto& t : split.transfers) ok = ok && fits(t.amount);
  return ok;
}

}  // namespace vantor::hunt
