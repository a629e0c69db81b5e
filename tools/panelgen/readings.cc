#include "tools/panelgen/readings.h"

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
  r.SessionSeconds = session_seconds;
  auto perHour = [&](int64_t v) { return session_seconds <= 0 ? 0 : v * 3600 / session_seconds; };
  int64_t xp = t.RawXP * 3 / 2;
  for (auto [field, v] : std::initializer_list<std::pair<const char*, int64_t>>{
           {"raw_xp_gain", t.RawXP},
           {"xp_gain", xp},
           {"raw_xp_per_hour", perHour(t.RawXP)},
           {"xp_per_hour", perHour(xp)},
           {"loot", t.Loot},
           {"supplies", t.Supplies},
           {"balance", t.Loot - t.Supplies},
           {"damage", t.Damage},
           {"damage_per_hour", perHour(t.Damage)},
           {"healing", t.Healing},
           {"healing_per_hour", perHour(t.Healing)},
       }) {
    r.Values[field] = {v, false};
  }
  r.Verified = true;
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
  t.RawXP = next(0, 9'000'000);
  t.Loot = next(0, 4'000'000);
  t.Supplies = next(0, 1'800'000);
  t.Damage = next(0, 30'000'000);
  t.Healing = next(0, 6'000'000);
  return ReadingOf(session, t);
}

std::string_view LabelOf(analyser::Field field) {
  for (const auto& [f, label] : analyser::FieldLabels) {
    if (f == field) return label;
  }
  return {};
}

int64_t ValueOf(const analyser::Reading& reading, analyser::Field field) {
  auto it = reading.Values.find(std::string(field));
  return it == reading.Values.end() ? 0 : it->second.Value;
}

int64_t MemberShare(int64_t total, size_t member, size_t members) {
  int64_t base = total / int64_t(members), rest = total % int64_t(members);
  return base + (int64_t(member) < rest ? 1 : 0);
}

}  // namespace vantor::panelgen
