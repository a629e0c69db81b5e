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

std::string_view LabelOf(analyser::Field field) {
  for (const auto& [f, label] : analyser::kFieldLabels) {
    if (f == field) return label;
  }
  return {};
}

int64_t ValueOf(const analyser::Reading& reading, analyser::Field field) {
  auto it = reading.values.find(std::string(field));
  return it == reading.values.end() ? 0 : it->second.value;
}

int64_t MemberShare(int64_t total, size_t member, size_t members) {
  int64_t base = total / int64_t(members), rest = total % int64_t(members);
  return base + (int64_t(member) < rest ? 1 : 0);
}

}  // namespace vantor::panelgen
