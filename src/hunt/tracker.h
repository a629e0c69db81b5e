// Turns the stream of analyser readings of one game client into hunts: opens
// a hunt on the first usable reading, notices the player resetting the
// analyser, computes per-hour rates over the session and over the last ten
// minutes, raises events and writes the hunt's journal. The party analyser's
// readings make a party hunt, which runs on the party's totals and keeps the
// loot split of its last reading.
#ifndef VANTOR_HUNT_TRACKER_H_
#define VANTOR_HUNT_TRACKER_H_

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analyser/party.h"
#include "analyser/reading.h"
#include "analyser/split.h"
#include "base/error.h"
#include "base/time_format.h"
#include "hunt/journal.h"
#include "hunt/records.h"

namespace vantor::hunt {

// A session this much shorter than the last reading's means the player reset
// the analyser (the panel prints whole minutes, so small steps back are
// misreads, not resets).
inline constexpr int64_t kResetSlack = 60;
inline constexpr auto kPaceWindow = std::chrono::minutes(10);
inline constexpr size_t kEptEvents = 30;
inline constexpr auto kIdleAfter = std::chrono::minutes(3);
inline constexpr int64_t kMinSessionSeconds = 60;
inline constexpr auto kMinPaceSpan = std::chrono::minutes(2);
inline constexpr int64_t kSlowdownMinSession = 1200;
inline constexpr auto kSlowdownMinSpan = std::chrono::minutes(8);
inline constexpr auto kJournalEvery = std::chrono::seconds(10);
inline constexpr auto kTipFor = std::chrono::minutes(3);

// Not thread-safe: its owner (the watcher) calls it under its own lock.
class Tracker {
 public:
  struct Observation {
    std::vector<Event> events;   // raised by this reading
    std::optional<Error> error;  // a journal failure
  };
  struct Finished {
    // The analyser copy text of the last reading; for a party hunt followed
    // by the split's lines (PartySummary).
    std::string text;
    bool had_hunt = false;
    std::optional<Error> error;
  };

  // `client` is the profile ID; `open` opens the journal of each new hunt.
  Tracker(std::string client, OpenJournal open);

  // One reading taken at `at`. A reading that contradicts itself (Verified
  // false) is dropped without a trace.
  Observation Observe(WallTime at, const analyser::Reading& r);
  // One reading of the party analyser, its members named (`named`: from a
  // copy). The party's session, loot, supplies and balance go as a solo
  // reading's would; one that is not consistent is dropped. A hunt of the
  // other analyser ends first.
  Observation ObserveParty(WallTime at, const analyser::PartyReading& r, bool named);
  // An independent copy of the open hunt, with its tip as of `now`.
  std::optional<hunt::Hunt> Hunt(WallTime now) const;
  // The open party hunt's last reading and its split (no player: the
  // tracker does not know the client's title); none for a solo hunt.
  std::optional<PartyState> Party() const;
  // Ends the hunt for good.
  Finished Finish();

 private:
  // The pace fields of one reading.
  struct Sample {
    WallTime at;
    std::optional<analyser::Value> xp, balance, supplies;
  };

  // A party reading as it comes in.
  struct PartyIn {
    const analyser::PartyReading& reading;
    bool named;
    analyser::Split split;
  };
  Observation Take(WallTime at, const analyser::Reading& r, const PartyIn* party);
  void PartyEvents(WallTime at, const PartyIn& in, std::vector<Event>& raised);
  Result<void> Begin(WallTime at, const analyser::Reading& r);
  Result<void> WriteLast();
  Result<void> Close();
  Event NewEvent(WallTime at, EventKind kind, std::string text);
  void BalanceEvents(WallTime at, const analyser::Reading& r, std::vector<Event>& raised);
  void IdleEvents(WallTime at, const analyser::Reading& r, std::vector<Event>& raised);
  void Rates();
  void SlowdownEvents(WallTime at, std::vector<Event>& raised);
  Result<void> Write(WallTime at, const analyser::Reading& r, bool force);
  bool SameValues(const analyser::Reading& r) const;
  bool SameParty() const;

  std::string client_;
  OpenJournal open_;
  std::optional<hunt::Hunt> hunt_;
  std::unique_ptr<Journal> journal_;
  std::deque<Sample> samples_;
  std::optional<WallTime> last_written_;
  std::map<std::string, analyser::Value> written_values_;
  std::optional<bool> negative_;
  int64_t last_xp_ = -1;
  WallTime last_xp_at_;
  bool idle_ = false;
  bool slowed_ = false;
  // A party hunt's: the last reading, whether its names came from a copy,
  // its split, and the reading last written to the journal.
  bool party_hunt_ = false;
  std::optional<analyser::PartyReading> party_;
  bool named_ = false;
  std::optional<analyser::Split> split_;
  std::optional<analyser::PartyReading> written_party_;
};

// The watcher's constructor name for a tracker.
inline std::unique_ptr<Tracker> NewTracker(std::string client, OpenJournal open) {
  return std::make_unique<Tracker>(std::move(client), std::move(open));
}

}  // namespace vantor::hunt

#endif  // VANTOR_HUNT_TRACKER_H_
