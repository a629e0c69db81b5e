// Readings, local times and a journal that records what it is given, shared
// by the hunt tests.
#ifndef VANTOR_TESTS_HUNT_HUNT_FIXTURES_H_
#define VANTOR_TESTS_HUNT_HUNT_FIXTURES_H_

#include <chrono>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "analyser/party.h"
#include "analyser/reading.h"
#include "base/strings.h"
#include "hunt/journal.h"

namespace vantor::hunt::testing {

// The time whose local calendar fields are these (the machine's zone).
inline WallTime LocalTime(int y, int mo, int d, int h, int mi, int s) {
  using namespace std::chrono;
  sys_days day = year_month_day{year{y}, month{static_cast<unsigned>(mo)},
                                std::chrono::day{static_cast<unsigned>(d)}};
  WallTime guess = day + hours(h) + minutes(mi) + seconds(s);
  WallTime t = guess - seconds(LocalOffsetSeconds(guess));
  return guess - seconds(LocalOffsetSeconds(t));
}

// A reading of `session_minutes` with exact values; a field name starting
// with "~" is approximate.
inline analyser::Reading R(int64_t session_minutes,
                           std::initializer_list<std::pair<const char*, int64_t>> values = {}) {
  analyser::Reading r;
  r.session_seconds = session_minutes * 60;
  for (const auto& [name, v] : values) {
    bool approximate = name[0] == '~';
    r.values[approximate ? name + 1 : name] = {v, approximate};
  }
  return r;
}

// The party of the game's own example of the party analyser's copy:
// 1,632,286 over two is 816,143 each, so Paladin Two pays Knight One
// 206,643.
inline analyser::PartyReading ExampleParty() {
  return {72 * 60,
          "Market",
          3'152'400,
          1'520'114,
          1'632'286,
          {{"Knight One", true, 1'010'000, 400'500, 609'500, 5'432'100, 845'210},
           {"Paladin Two", false, 2'142'400, 1'119'614, 1'022'786, 4'012'300, 120'455}},
          true};
}
// Its copy, as the game writes it (the session from 14:05:09 to 15:17:30 of
// 2025-03-01, in UTC).
inline std::string ExampleCopy() {
  using namespace std::chrono;
  WallTime start = sys_days(year{2025} / March / 1) + hours(14) + minutes(5) + seconds(9);
  return analyser::PartyCopyText(ExampleParty(), start, 0, start + seconds(72 * 60 + 21), 0);
}

// A party hunt of `session_minutes` whose members have these names and
// balances (loot - supplies, with supplies of 100 each), the first leading;
// the party's figures are their sums.
inline analyser::PartyReading P(int64_t session_minutes,
                                std::vector<std::pair<std::string, int64_t>> members) {
  analyser::PartyReading r;
  r.session_seconds = session_minutes * 60;
  r.loot_type = "Market";
  for (size_t i = 0; i < members.size(); ++i) {
    analyser::PartyMember m{members[i].first, i == 0};
    m.supplies = 100;
    m.balance = members[i].second;
    m.loot = m.balance + m.supplies;
    r.loot += m.loot;
    r.supplies += m.supplies;
    r.balance += m.balance;
    r.members.push_back(m);
  }
  r.consistent = true;
  return r;
}

// Journals in memory: every entry and close per hunt ID, as short lines
// ("hunt", "event start", "reading", "closed"), with the entry times as
// seconds from a base time.
class FakeJournals {
 public:
  explicit FakeJournals(WallTime base) : base_(base) {}

  bool fail_open = false;
  bool fail_write = false;
  bool fail_close = false;

  OpenJournal Opener() {
    return [this](std::string_view id) -> Result<std::unique_ptr<Journal>> {
      if (fail_open) return Errorf("open refused");
      order.emplace_back(id);
      return std::unique_ptr<Journal>(std::make_unique<Fake>(this, std::string(id)));
    };
  }

  std::map<std::string, std::vector<std::string>> lines;
  std::map<std::string, std::vector<Entry>> entries;
  std::vector<std::string> order;  // IDs in the order they were opened

 private:
  class Fake final : public Journal {
   public:
    Fake(FakeJournals* owner, std::string id) : owner_(owner), id_(std::move(id)) {}
    Result<void> Write(const Entry& e) override {
      if (owner_->fail_write) return Errorf("write refused");
      std::string line = e.kind;
      if (e.event) line += " " + e.event->kind;
      auto secs = std::chrono::duration_cast<std::chrono::seconds>(e.at - owner_->base_).count();
      line += Format("@%lld", static_cast<long long>(secs));
      owner_->lines[id_].push_back(line);
      owner_->entries[id_].push_back(e);
      return Ok();
    }
    Result<void> Close() override {
      owner_->lines[id_].push_back("closed");
      if (owner_->fail_close) return Errorf("close refused");
      return Ok();
    }

   private:
    FakeJournals* owner_;
    std::string id_;
  };
  WallTime base_;
};

}  // namespace vantor::hunt::testing

#endif  // VANTOR_TESTS_HUNT_HUNT_FIXTURES_H_
