// The records of one hunt and of the watcher's view of it, with their JSON
// forms (pushed to the page and written into journals).
#ifndef VANTOR_HUNT_RECORDS_H_
#define VANTOR_HUNT_RECORDS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analyser/reading.h"
#include "base/error.h"
#include "base/json.h"
#include "base/time_format.h"
#include "overlay/hud.h"

namespace vantor::hunt {

// A figure per hour.
struct Rate {
  int64_t PerHour = 0;
  bool Approximate = false;  // one of the values it came from was approximate
  bool operator==(const Rate&) const = default;
};

// What an event is about; the texts that go with each are the tracker's.
using EventKind = std::string_view;
inline constexpr EventKind EventReset = "reset";
inline constexpr EventKind EventStart = "start";
inline constexpr EventKind EventWaste = "waste";
inline constexpr EventKind EventProfit = "profit";
inline constexpr EventKind EventIdle = "idle";
inline constexpr EventKind EventResume = "resume";
inline constexpr EventKind EventSlowdown = "slowdown";

struct Event {
  WallTime At;
  std::string Kind;
  std::string Text;  // shown to the user as it is
  bool operator==(const Event&) const = default;
};

struct Hunt {
  std::string ID;  // local start time as YYYYMMDD-HHMMSS, "-", the client ID
  std::string Client;
  WallTime Started;  // first reading's time minus its session
  analyser::Reading Last;
  WallTime LastAt;
  std::optional<Rate> ProfitPerHour;
  std::optional<Rate> SuppliesPerHour;
  int64_t PaceMinutes = 0;  // 0 when there is no pace
  std::optional<Rate> PaceXP;
  std::optional<Rate> PaceProfit;
  std::optional<Rate> PaceSupplies;
  std::vector<Event> Events;  // the newest 30 at most, oldest first
  std::optional<Event> Tip;   // snapshots only: the newest event while fresh
  bool operator==(const Hunt&) const = default;
};

// The watcher's verdict of one tick.
using Status = std::string_view;
inline constexpr Status StatusStopped = "stopped";
inline constexpr Status StatusNoClient = "no-client";
// The client runs with its window directly on Wayland, out of our reach.
inline constexpr Status StatusWayland = "wayland";
inline constexpr Status StatusBlank = "blank";
inline constexpr Status StatusNeedsCrop = "needs-crop";
inline constexpr Status StatusNoAnalyser = "no-analyser";
inline constexpr Status StatusReading = "reading";

struct State {
  std::string Status{StatusStopped};
  std::string Client;  // empty when stopped
  std::optional<hunt::Hunt> Hunt;
  std::optional<overlay::HUD> Panel;
  std::string Error;  // the tracker's error of this tick; empty for none
  // Something the hunt section says once about the hunt side itself (a
  // damaged settings file set aside at start); empty for none.
  std::string Notice;
  bool operator==(const State&) const = default;
};

// The hunt ID for a session that began at `started` (machine's local time).
std::string HuntID(WallTime started, std::string_view client);

Json ToJson(const Rate& r);
Json ToJson(const Event& e);
Json ToJson(const Hunt& h);
Json ToJson(const State& s);

Result<Event> EventFromJson(const Json& value);

// The time in the string member `key` (RFC 3339).
Result<WallTime> readTime(const Json& obj, const char* key);

}  // namespace vantor::hunt

#endif  // VANTOR_HUNT_RECORDS_H_
