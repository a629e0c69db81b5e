// The records of one hunt and of the watcher's view of it, with their JSON
// forms (pushed to the page and written into journals).
#ifndef VANTOR_HUNT_RECORDS_H_
#define VANTOR_HUNT_RECORDS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analyser/party.h"
#include "analyser/reading.h"
#include "analyser/split.h"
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
// A party hunt's members changed: one joined or left (names known), or only
// their number is known to have changed.
inline constexpr EventKind kEventJoin = "join";
inline constexpr EventKind kEventLeave = "leave";
inline constexpr EventKind kEventPartyChanged = "party";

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

// A party hunt's loot split as the HUD and the page show it.
struct PartyState {
  // The party's last reading; its members named from the client's last
  // party copy of as many members, else "Membro 1", "Membro 2", ...
  analyser::PartyReading reading;
  bool named = false;  // the names came from a copy
  // The split of the members' balances; none when they do not fit one.
  std::optional<analyser::Split> split;
  // The member the watched client's title names (the player's own
  // character); empty when not known.
  std::string player;
  // What stopping the hunt puts on the clipboard: the reading in the copy's
  // format, a blank line and the split's lines.
  std::string summary;
  bool operator==(const PartyState&) const = default;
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
  std::optional<PartyState> party;  // while the hunt is a party's
  bool operator==(const State&) const = default;
};

// The hunt ID for a session that began at `started` (machine's local time).
std::string HuntID(WallTime started, std::string_view client);

Json ToJson(const Rate& r);
// A rate, or null when there is none.
Json OptionalRate(const std::optional<Rate>& r);
Json ToJson(const Event& e);
Json ToJson(const Hunt& h);
// {"reading","named","split" (or null),"player","part" ({"text","tone"}: the
// player's part as the HUD says it, or null),"summary"}
Json ToJson(const PartyState& p);
Json ToJson(const State& s);

Result<Event> EventFromJson(const Json& value);

// The time in the string member `key` (RFC 3339).
Result<WallTime> ReadTime(const Json& obj, const char* key);

}  // namespace vantor::hunt

#endif  // VANTOR_HUNT_RECORDS_H_
