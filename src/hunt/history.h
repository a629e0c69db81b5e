// The hunts the app followed, read back from their journals for the page's
// history: one summary per journal for the list (its "hunt" entry, its last
// reading and its events, found without decoding every reading), one hunt's
// series for its chart, the week's and the month's totals, moving a journal
// to the app's bin ("apagadas") and back, and the list as a CSV file.
//
// Reading never writes: a journal is only ever read here. Damaged lines are
// skipped and flagged; a file that holds no journal entry at all is skipped.
//
// Threads: every function may be called from any thread; two calls on the
// same folder at once see each other's moves as a file system does.
#ifndef VANTOR_HUNT_HISTORY_H_
#define VANTOR_HUNT_HISTORY_H_

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analyser/party.h"
#include "analyser/reading.h"
#include "base/error.h"
#include "base/json.h"
#include "base/time_format.h"
#include "hunt/records.h"

namespace vantor::hunt {

// No journal of that name in the folder (or, for a restore, in the bin).
inline const Error ErrNoSuchHunt = NewSentinel("no such hunt in the history");
// A restore would replace a journal that has come back meanwhile.
inline const Error ErrHuntExists = NewSentinel("a hunt of that name is already in the history");

// The bin inside the journals folder, where a deleted hunt's journal waits.
inline constexpr std::string_view kBinFolder = "apagadas";
// The most points a chart is given; longer hunts are thinned by time.
inline constexpr size_t kMaxChartPoints = 2000;

// One hunt as the list shows it.
struct HuntSummary {
  std::string id;         // the journal's name without ".jsonl"
  std::string client;     // the client profile's ID
  std::string character;  // empty when the journal does not say
  bool party = false;
  WallTime started;                     // the session's start
  WallTime ended;                       // the last reading's time
  int64_t seconds = 0;                  // the hunt's length: the last reading's session
  std::optional<Rate> xp_per_hour;      // solo hunts with XP read
  std::optional<Rate> profit_per_hour;  // from a session of a minute or more
  int64_t balance = 0;
  std::vector<Event> events;
  // Some lines could not be read (a line cut off by a crash, or one that is
  // no journal entry); the list shows what the rest says.
  bool damaged = false;
  bool operator==(const HuntSummary&) const = default;
};

// Every journal in `folder` (not the bin, not other files), newest start
// first (the name breaks ties). A missing folder is an empty history.
Result<std::vector<HuntSummary>> ListHunts(const std::filesystem::path& folder);

// The hours hunted, the total balance and the average profit per hour of the
// hunts that started in a period.
struct HuntTotals {
  int64_t seconds = 0;
  int64_t balance = 0;
  std::optional<int64_t> profit_per_hour;  // none when no time was hunted
  size_t hunts = 0;
  bool operator==(const HuntTotals&) const = default;
};
// This week (from Sunday 00:00, local time, as Brazilian calendars print
// weeks) and this month (from the 1st, 00:00), as of `now`. Hunts that
// started in the future of `now` count in neither.
struct HistoryTotals {
  HuntTotals week;
  HuntTotals month;
  bool operator==(const HistoryTotals&) const = default;
};
HistoryTotals TotalsOf(const std::vector<HuntSummary>& hunts, WallTime now);

// One point of a hunt's chart: the hunt's time (seconds from its start to the
// reading), the balance, and the XP gained (solo) or the split's share per
// member (party).
struct ChartPoint {
  int64_t seconds = 0;
  int64_t balance = 0;
  std::optional<int64_t> xp;
  std::optional<int64_t> share;
  bool operator==(const ChartPoint&) const = default;
};

// One hunt opened from the list: its summary (read from every line), its
// points thinned to at most `max_points` by time (the first and the last
// always kept), and the copy text its stop produced.
struct HuntView {
  HuntSummary summary;
  std::vector<ChartPoint> points;
  size_t readings = 0;  // before thinning
  std::string copy_text;
};
// ErrInvalidHuntID for a name that is not a plain journal name, ErrNoSuchHunt
// when there is none of that name.
Result<HuntView> OpenHunt(const std::filesystem::path& folder, std::string_view id,
                          size_t max_points = kMaxChartPoints);

// Moves the journal into the bin (kBinFolder inside `folder`), replacing a
// journal of the same name deleted before, and back. Errors: ErrInvalidHuntID,
// ErrNoSuchHunt, ErrHuntExists (restore only), the file system's.
Result<void> DeleteHunt(const std::filesystem::path& folder, std::string_view id);
Result<void> RestoreHunt(const std::filesystem::path& folder, std::string_view id);

// The list as CSV (UTF-8, a header row, one hunt a row, plain numbers) in
// "historico-AAAAMMDD-HHMMSS.csv" of `folder`, named after `now` in local
// time; its path. Text cells that a spreadsheet would run as a formula are
// written with a leading apostrophe.
Result<std::filesystem::path> ExportCsv(const std::filesystem::path& folder,
                                        const std::vector<HuntSummary>& hunts, WallTime now);
// The CSV's text alone.
std::string CsvText(const std::vector<HuntSummary>& hunts);

// The JSON the page reads.
Json ToJson(const HuntSummary& s);
Json ToJson(const HuntTotals& t);
Json ToJson(const HistoryTotals& t);
Json ToJson(const HuntView& v);

}  // namespace vantor::hunt

#endif  // VANTOR_HUNT_HISTORY_H_
