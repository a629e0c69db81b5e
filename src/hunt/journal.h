// Hunt journals: one JSON-lines file per hunt, only ever appended to, with
// the hunt's header, its readings and its events as they happen.
#ifndef VANTOR_HUNT_JOURNAL_H_
#define VANTOR_HUNT_JOURNAL_H_

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analyser/party.h"
#include "analyser/reading.h"
#include "base/error.h"
#include "base/time_format.h"
#include "hunt/records.h"

namespace vantor::hunt {

inline const Error ErrInvalidHuntID = NewSentinel("invalid hunt id");

// Kinds of journal entries.
inline constexpr std::string_view kEntryHunt = "hunt";
inline constexpr std::string_view kEntryReading = "reading";
inline constexpr std::string_view kEntryEvent = "event";
// A reading of the party analyser.
inline constexpr std::string_view kEntryParty = "party";

struct HuntHeader {
  std::string id;
  std::string client;
  WallTime started;
  bool party = false;  // a party hunt: its readings are "party" entries
  bool operator==(const HuntHeader&) const = default;
};

// One line of a journal; exactly the member its kind names is set.
struct Entry {
  std::string kind;
  WallTime at;
  std::optional<HuntHeader> hunt;
  std::optional<analyser::Reading> reading;
  std::optional<hunt::Event> event;
  std::optional<analyser::PartyReading> party;
  bool operator==(const Entry&) const = default;
};

// {"kind","at", then "hunt" | "reading" | "event" | "party"}; the hunt's
// header {"id","client","started"} has "party": true for a party hunt.
Json ToJson(const Entry& e);
// One line of compact JSON, without the newline.
std::string EncodeEntry(const Entry& e);
Result<Entry> DecodeEntry(std::string_view line);

// What a journal file holds. Reading never fails: a process that died in the
// middle of a write leaves a last line without its newline, which is left
// out and reported; a complete line that is not an entry is skipped and its
// number (from 1) reported.
struct JournalText {
  std::vector<Entry> entries;
  bool torn_tail = false;
  std::vector<int> bad_lines;
};
JournalText ReadJournal(std::string_view text);

// The journal of one hunt. Used from one thread at a time.
class Journal {
 public:
  virtual ~Journal() = default;
  // Appends one entry as one line.
  virtual Result<void> Write(const Entry& e) = 0;
  virtual Result<void> Close() = 0;
};

// Opens (or continues) the journal of a hunt, given its ID.
using OpenJournal = std::function<Result<std::unique_ptr<Journal>>(std::string_view hunt_id)>;

// Journals as files "<hunt id>.jsonl" in `folder`, created (owner-only) on
// the first open. An ID that is empty or holds "/", "\" or ":" is refused
// with ErrInvalidHuntID, so it cannot name a file elsewhere. A journal whose
// last line has no newline (its writer died inside the write) is cut back to
// its last whole line before it is continued.
OpenJournal FileJournals(std::filesystem::path folder);

}  // namespace vantor::hunt

#endif  // VANTOR_HUNT_JOURNAL_H_
