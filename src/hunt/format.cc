#include "hunt/format.h"

#include "base/strings.h"

namespace vantor::hunt {

std::string Compact(int64_t v) {
  std::string sign = v < 0 ? "-" : "";
  // Unsigned, so that the most negative value has a magnitude too.
  uint64_t a = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  auto u = [](uint64_t x) { return static_cast<unsigned long long>(x); };
  if (a >= 1'000'000) {
    // Hundredths of a million, rounded half up on the exact integer: printf
    // of a double would round 1,005,000 down (1.005 has no exact binary form)
    // and lose the low digits of the largest values.
    uint64_t hundredths = a / 10'000 + (a % 10'000 >= 5'000 ? 1 : 0);
    return sign + Format("%llu,%02llukk", u(hundredths / 100), u(hundredths % 100));
  }
  if (a >= 10'000) return sign + Format("%lluk", u(a / 1000));
  if (a >= 1'000) return sign + Format("%llu.%03llu", u(a / 1000), u(a % 1000));
  return sign + Format("%llu", u(a));
}

std::string Money(const analyser::Value& v) {
  return (v.approximate ? "~" : "") + Compact(v.value);
}

std::string RateText(const std::optional<Rate>& r) {
  if (!r) return "\u2014";
  return (r->approximate ? "~" : "") + Compact(r->per_hour);
}

std::string Clock(int64_t session_seconds) {
  int64_t minutes = session_seconds / 60;
  return Format("%02lld:%02lldh", static_cast<long long>(minutes / 60),
                static_cast<long long>(minutes % 60));
}

overlay::Tone RateTone(const std::optional<Rate>& r) {
  if (!r) return overlay::Tone::kNeutral;
  return r->per_hour < 0 ? overlay::Tone::kBad : overlay::Tone::kGood;
}

overlay::Tone ValueTone(int64_t v) { return v < 0 ? overlay::Tone::kBad : overlay::Tone::kGood; }

overlay::Tone EventTone(std::string_view kind) {
  if (kind == kEventWaste || kind == kEventIdle || kind == kEventSlowdown)
    return overlay::Tone::kBad;
  if (kind == kEventProfit || kind == kEventResume) return overlay::Tone::kGood;
  return overlay::Tone::kNeutral;
}

}  // namespace vantor::hunt
