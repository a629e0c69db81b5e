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
  int64_t per_hour = 0;
  bool approximate = false;  // one of the values it came from was approximate
  bool operator==(const Rate&) const = default;
};

// What an event is about; the texts that go with each are the tracker's.
using EventKind = std::string_view;
inline constexpr EventKind kEventReset = "reset";
inline constexpr EventKind kEventStart = "start";
inline constexpr EventKind kEventWaste = "waste";
inline constexpr EventKind kEventProfit = "profit";
inline constexpr EventKind kEventIdle = "idle";
inline constexpr EventKind kEventResume = "resume";
inline constexpr EventKind kEventSlowdown = "slowdown";

struct Event {
  WallTime at;
  std::string kind;
  std::string text;  // shown to the user as it is
  bool operator==(const Event&) const = default;
};

struct Hunt {
  std::string id;  // local start time as YYYYMMDD-HHMMSS, "-", the client ID
  std::string client;
  WallTime started;  // first reading's time minus its session
  analyser::Reading last;
  WallTime last_at;
  std::optional<Rate> profit_per_hour;
  std::optional<Rate> supplies_per_hour;
  int64_t pace_minutes = 0;  // 0 when there is no pace
  std::optional<Rate> pace_xp;
  std::optional<Rate> pace_profit;
  std::optional<Rate> pace_supplies;
  std::vector<Event> events;  // the newest 30 at most, oldest first
  std::optional<Event> tip;   // snapshots only: the newest event while fresh
  bool operator==(const Hunt&) const = default;
};

// The watcher's verdict of one tick.
using Status = std::string_view;
inline constexpr Status kStatusStopped = "stopped";
inline constexpr Status kStatusNoClient = "no-client";
// The client runs with its window directly on Wayland, out of our reach.
inline constexpr Status kStatusWayland = "wayland";
inline constexpr Status kStatusBlank = "blank";
inline constexpr Status kStatusNeedsCrop = "needs-crop";
inline constexpr Status kStatusNoAnalyser = "no-analyser";
inline constexpr Status kStatusReading = "reading";

struct State {
  std::string status{kStatusStopped};
  std::string client;  // empty when stopped
  std::optional<hunt::Hunt> hunt;
  std::optional<overlay::HUD> panel;
  std::string error;  // the tracker's error of this tick; empty for none
  // Something the hunt section says once about the hunt side itself (a
  // damaged settings file set aside at start); empty for none.
  std::string notice;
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
Result<WallTime> ReadTime(const Json& obj, const char* key);

}  // namespace vantor::hunt

#endif  // VANTOR_HUNT_RECORDS_H_
