#include "tools/panelgen/readings.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string>
#include <utility>

namespace vantor::panelgen {

uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

analyser::Reading ReadingOf(int64_t session_seconds, const Totals& t) {
  analyser::Reading r;
  r.session_seconds = session_seconds;
  auto per_hour = [&](int64_t v) { return session_seconds <= 0 ? 0 : v * 3600 / session_seconds; };
  int64_t xp = t.raw_xp * 3 / 2;
  for (auto [field, v] : std::initializer_list<std::pair<const char*, int64_t>>{
           {"raw_xp_gain", t.raw_xp},
           {"xp_gain", xp},
           {"raw_xp_per_hour", per_hour(t.raw_xp)},
           {"xp_per_hour", per_hour(xp)},
           {"loot", t.loot},
           {"supplies", t.supplies},
           {"balance", t.loot - t.supplies},
           {"damage", t.damage},
           {"damage_per_hour", per_hour(t.damage)},
           {"healing", t.healing},
           {"healing_per_hour", per_hour(t.healing)},
       }) {
    r.values[field] = {v, false};
  }
  r.verified = true;
  return r;
}

analyser::Reading RandomReading(uint64_t seed) {
  uint64_t state = seed;
  auto next = [&](int64_t lo, int64_t hi) {
    state = Mix(state);
    return lo + int64_t(state % uint64_t(hi - lo + 1));
  };
  int64_t session = next(1, 360) * 60;
  Totals t;
  t.raw_xp = next(0, 9'000'000);
  t.loot = next(0, 4'000'000);
  t.supplies = next(0, 1'800'000);
  t.damage = next(0, 30'000'000);
  t.healing = next(0, 6'000'000);
  return ReadingOf(session, t);
}

std::string MemberName(size_t i) {
  static constexpr std::array<std::string_view, 10> kNames = {
      "Sir Lorn",  "Mira",     "Dara Nell", "Ketsa",  "Hald Ros",
      "Bram Toll", "Tarn Ash", "Garth",     "Shayla", "Manon Rey",
  };
  static constexpr std::string_view kLetters = "adehlmnoprstuwy";
  // Past the first names, the same names with a word of letters after
  // them: i / 10 written in base 15 with digits from 1, so no two collide.
  std::string out(kNames[i % kNames.size()]);
  std::string word;
  for (size_t k = i / kNames.size(); k > 0; k = (k - 1) / kLetters.size()) {
    word.insert(word.begin(), kLetters[(k - 1) % kLetters.size()]);
  }
  if (!word.empty()) out += " " + word;
  return out;
}

analyser::PartyReading PartyOf(int64_t session_seconds,
                               std::vector<analyser::PartyMember> members) {
  analyser::PartyReading r;
  r.session_seconds = session_seconds;
  r.loot_type = "Market";
  for (analyser::PartyMember& m : members) {
    m.balance = m.loot - m.supplies;
    r.loot += m.loot;
    r.supplies += m.supplies;
  }
  r.balance = r.loot - r.supplies;
  r.members = std::move(members);
  r.consistent = true;
  return r;
}

analyser::PartyReading RandomParty(uint64_t seed, size_t members) {
  uint64_t state = seed;
  auto next = [&](int64_t lo, int64_t hi) {
    state = Mix(state);
    return lo + int64_t(state % uint64_t(hi - lo + 1));
  };
  int64_t session = next(1, 360) * 60;
  std::vector<analyser::PartyMember> list;
  for (size_t i = 0; i < std::max<size_t>(members, 1); ++i) {
    analyser::PartyMember m{MemberName(i), i == 0};
    m.loot = next(0, 2'000'000);
    m.supplies = next(0, 1'200'000);
    m.damage = next(0, 9'000'000);
    m.healing = next(0, 2'000'000);
    list.push_back(std::move(m));
  }
  return PartyOf(session, std::move(list));
}

}  // namespace vantor::panelgen
