// Turns the stream of analyser readings of one game client into hunts: opens
// a hunt on the first usable reading, notices the player resetting the
// analyser, computes per-hour rates over the session and over the last ten
// minutes, raises events and writes the hunt's journal.
#ifndef VANTOR_HUNT_TRACKER_H_
#define VANTOR_HUNT_TRACKER_H_

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analyser/reading.h"
#include "base/error.h"
#include "base/time_format.h"
#include "hunt/journal.h"
#include "hunt/records.h"

namespace vantor::hunt {

// A session this much shorter than the last reading's means the player reset
// the analyser (the panel prints whole minutes, so small steps back are
// misreads, not resets).
inline constexpr int64_t resetSlack = 60;
inline constexpr auto paceWindow = std::chrono::minutes(10);
inline constexpr size_t keptEvents = 30;
inline constexpr auto idleAfter = std::chrono::minutes(3);
inline constexpr int64_t minSessionSeconds = 60;
inline constexpr auto minPaceSpan = std::chrono::minutes(2);
inline constexpr int64_t slowdownMinSession = 1200;
inline constexpr auto slowdownMinSpan = std::chrono::minutes(8);
inline constexpr auto journalEvery = std::chrono::seconds(10);
inline constexpr auto tipFor = std::chrono::minutes(3);

// Not thread-safe: its owner (the watcher) calls it under its own lock.
class Tracker {
 public:
  struct Observation {
    std::vector<Event> events;   // raised by this reading
    std::optional<Error> error;  // a journal failure
  };
  struct Finished {
    std::string text;  // the analyser copy text of the last reading
    bool had_hunt = false;
    std::optional<Error> error;
  };

  // `client` is the profile ID; `open` opens the journal of each new hunt.
  Tracker(std::string client, OpenJournal open);

  // One reading taken at `at`. A reading that contradicts itself (Verified
  // false) is dropped without a trace.
  Observation Observe(WallTime at, const analyser::Reading& r);
  // An independent copy of the open hunt, with its tip as of `now`.
  std::optional<hunt::Hunt> Hunt(WallTime now) const;
  // Ends the hunt for good.
  Finished Finish();

 private:
  // The pace fields of one reading.
  struct sample {
    WallTime at;
    std::optional<analyser::Value> xp, balance, supplies;
  };

  Result<void> begin(WallTime at, const analyser::Reading& r);
  Result<void> close();
  Event event(WallTime at, EventKind kind, std::string text);
  void balanceEvents(WallTime at, const analyser::Reading& r, std::vector<Event>& raised);
  void idleEvents(WallTime at, const analyser::Reading& r, std::vector<Event>& raised);
  void rates();
  void slowdownEvents(WallTime at, std::vector<Event>& raised);
  Result<void> write(WallTime at, const analyser::Reading& r, bool force);
  bool sameValues(const analyser::Reading& r) const;

  std::string client_;
  OpenJournal open_;
  std::optional<hunt::Hunt> hunt_;
  std::unique_ptr<Journal> journal_;
  std::deque<sample> samples_;
  std::optional<WallTime> lastWritten_;
  std::map<std::string, analyser::Value> writtenValues_;
  std::optional<bool> negative_;
  int64_t lastXP_ = -1;
  WallTime lastXPAt_;
  bool idle_ = false;
  bool slowed_ = false;
};

// The watcher's constructor name for a tracker.
inline std::unique_ptr<Tracker> NewTracker(std::string client, OpenJournal open) {
  return std::make_unique<Tracker>(std::move(client), std::move(open));
}

}  // namespace vantor::hunt

#endif  // VANTOR_HUNT_TRACKER_H_
