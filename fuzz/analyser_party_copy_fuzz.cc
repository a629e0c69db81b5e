// Copied texts read as the party analyser's copy, and the loot split of what
// it reads. A copy that reads must name every member once, never be a solo
// copy too, and read back the same when written out again; its split must
// settle every member at the share without anyone both paying and
// receiving, or be refused as out of range.
//
// The seeds are the game's kind of party copy, one with names of markup and
// control characters, one with balances near the 64-bit limit, and a solo
// copy.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "analyser/analyser_errors.h"
#include "analyser/copy.h"
#include "analyser/party.h"
#include "analyser/split.h"
#include "base/strings.h"

using namespace vantor;

namespace {

void CheckSplit(const analyser::PartyReading& r) {
  auto split = analyser::SplitLoot(r);
  if (!split) {
    if (!Is(split.error(), analyser::ErrOutOfRange)) std::abort();
    return;
  }
  const size_t n = r.members.size();
  if (split->members.size() != n || split->transfers.size() >= n) std::abort();
  __int128 total = 0, targets = 0;
  std::vector<__int128> after;
  for (size_t i = 0; i < n; ++i) {
    total += r.members[i].balance;
    targets += split->members[i].target;
    after.push_back(r.members[i].balance);
  }
  if (total != targets) std::abort();
  // Names are unique, so a name finds its member.
  auto index = [&](const std::string& name) {
    for (size_t i = 0; i < n; ++i) {
      if (r.members[i].name == name) return i;
    }
    std::abort();
  };
  std::vector<int> role(n, 0);
  for (const auto& t : split->transfers) {
    size_t from = index(t.from), to = index(t.to);
    if (t.amount <= 0 || role[from] < 0 || role[to] > 0) std::abort();
    role[from] = 1;
    role[to] = -1;
    after[from] -= t.amount;
    after[to] += t.amount;
    if (t.bank != "transfer " + std::to_string(t.amount) + " to " + t.to) std::abort();
  }
  for (size_t i = 0; i < n; ++i) {
    if (after[i] != split->members[i].target) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = analyser::ParsePartyCopy(text);
  if (!parsed) {
    if (!Is(parsed.error(), analyser::ErrNotPartyCopy)) std::abort();
    return 0;
  }
  const analyser::PartyReading& r = parsed->reading;
  if (analyser::IsSoloCopy(text)) std::abort();
  if (r.members.empty() || parsed->printed.members.size() != r.members.size()) std::abort();
  if (r.session_seconds < 0 || r.session_seconds % 60 != 0) std::abort();
  if (r.consistent != analyser::PartyAddsUp(r)) std::abort();
  std::set<std::string> folded;
  for (const auto& m : r.members) {
    if (m.name.empty() || m.name.front() == ' ' || m.name.front() == '\t') std::abort();
    if (!folded.insert(FoldCase(m.name)).second) std::abort();
  }

  // The copy format prints at most three digits of hours.
  if (r.session_seconds < 1000 * 3600) {
    auto start = std::chrono::system_clock::time_point{} + std::chrono::hours(24 * 365 * 55);
    auto again = analyser::PartyCopy(
        analyser::PartyCopyText(r, start, 0, start + std::chrono::seconds(r.session_seconds), 0));
    if (!again || *again != r) std::abort();
  }
  CheckSplit(r);
  return 0;
}
