// The short number and time texts of the HUD and of the tracker's events.
#ifndef VANTOR_HUNT_FORMAT_H_
#define VANTOR_HUNT_FORMAT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "analyser/reading.h"
#include "hunt/records.h"
#include "overlay/hud.h"

namespace vantor::hunt {

// 2500000 -> "2,50kk", 12345 -> "12k", 1500 -> "1.500", 999 -> "999",
// -20000 -> "-20k". Millions keep two decimals, rounded half up.
std::string Compact(int64_t v);
// compact, with "~" in front when approximate.
std::string Money(const analyser::Value& v);
// "—" for none; otherwise compact, with "~" in front when approximate.
std::string RateText(const std::optional<Rate>& r);
// "%02d:%02dh": whole hours, then the minutes within the hour.
std::string Clock(int64_t session_seconds);

overlay::Tone RateTone(const std::optional<Rate>& r);
overlay::Tone ValueTone(int64_t v);
overlay::Tone EventTone(std::string_view kind);

}  // namespace vantor::hunt

#endif  // VANTOR_HUNT_FORMAT_H_
