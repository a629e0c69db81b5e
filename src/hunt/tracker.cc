#include "hunt/tracker.h"

#include <cstdlib>
#include <limits>

#include "analyser/copy.h"
#include "base/strings.h"
#include "hunt/format.h"
#include "hunt/local_time.h"
#include "hunt/party_hunt.h"

namespace vantor::hunt {
namespace {

using analyser::Value;
using std::chrono::duration_cast;
using std::chrono::nanoseconds;

std::optional<Value> Field(const analyser::Reading& r, std::string_view name) {
  auto it = r.values.find(std::string(name));
  if (it == r.values.end()) return std::nullopt;
  return it->second;
}

int64_t Clamp64(__int128 v) {
  if (v > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
  if (v < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

// The session average of a value per hour, from a session of at least a
// minute. 128-bit so that no figure the panel can print overflows.
std::optional<Rate> SessionRate(const std::optional<Value>& v, int64_t session_seconds) {
  if (!v || session_seconds < kMinSessionSeconds) return std::nullopt;
  return Rate{Clamp64(__int128{v->value} * 3600 / session_seconds), v->approximate};
}

// The change of a value per hour over `span`, truncated toward zero; exact
// integer arithmetic so that a round figure stays round.
std::optional<Rate> PaceRate(const std::optional<Value>& first, const std::optional<Value>& last,
                             nanoseconds span) {
  if (!first || !last) return std::nullopt;
  __int128 diff = __int128{last->value} - first->value;
  __int128 per_hour = diff * 3600 * 1'000'000'000 / span.count();
  return Rate{Clamp64(per_hour), first->approximate || last->approximate};
}

}  // namespace

Tracker::Tracker(std::string client, OpenJournal open)
    : client_(std::move(client)), open_(std::move(open)) {}

Tracker::Observation Tracker::Observe(WallTime at, const analyser::Reading& r) {
  return Take(at, r, nullptr);
}

Tracker::Observation Tracker::ObserveParty(WallTime at, const analyser::PartyReading& r,
                                           bool named) {
  if (!r.consistent) return {};
  // A party whose figures cannot be split, or not shown exactly, is left
  // out whole rather than shown in part.
  auto split = analyser::SplitLoot(r);
  if (!split || !ExactOnPage(r, *split)) return {};
  // The party's totals, as a solo reading of them.
  analyser::Reading totals;
  totals.session_seconds = r.session_seconds;
  for (const auto& line : analyser::kPartyTotalLines) {
    totals.values[std::string(line.field)] = {r.*line.value, false};
  }
  totals.verified = true;
  PartyIn in{r, named, std::move(*split)};
  return Take(at, totals, &in);
}

Tracker::Observation Tracker::Take(WallTime at, const analyser::Reading& r, const PartyIn* party) {
  Observation out;
  if (r.verified && !*r.verified) return out;

  // The other analyser on the panel: the open hunt ends and one of the
  // other kind begins (no reset: the player did not reset this analyser).
  if (hunt_ && party_hunt_ != (party != nullptr)) {
    if (auto closed = Close(); !closed) {
      out.error = closed.error();
      return out;
    }
  }

  if (hunt_ && r.session_seconds < hunt_->last.session_seconds - kResetSlack) {
    // The old hunt's last reading goes before the reset that ends it.
    if (auto last = WriteLast(); !last) out.error = last.error();
    auto balance = Field(hunt_->last, "balance").value_or(Value{});
    out.events.push_back(
        NewEvent(at, kEventReset,
                 Format("Analyser zerado: hunt de %s fechada com saldo %s.",
                        Clock(hunt_->last.session_seconds).c_str(), Money(balance).c_str())));
    if (auto closed = Close(); !closed) {
      out.error = closed.error();
      return out;
    }
  }

  if (!hunt_) {
    party_hunt_ = party != nullptr;
    if (auto begun = Begin(at, r); !begun) {
      out.error = begun.error();
      return out;
    }
    for (const Event& e : out.events) hunt_->events.push_back(e);
    LocalFields started = ToLocal(hunt_->started);
    out.events.push_back(
        NewEvent(at, kEventStart,
                 Format("Hunt em andamento desde %02d:%02d.", started.hour, started.minute)));
  }

  hunt_->last = r;
  hunt_->last_at = at;
  // A clock set back makes the kept times meaningless next to the new one:
  // the pace starts over, and idleness counts from now.
  if (!samples_.empty() && at < samples_.back().at) samples_.clear();
  if (at < last_xp_at_) last_xp_at_ = at;
  samples_.push_back({at, Field(r, "xp_gain"), Field(r, "balance"), Field(r, "supplies")});
  while (samples_.size() >= 2 && at - samples_[1].at >= kPaceWindow) samples_.pop_front();

  BalanceEvents(at, r, out.events);
  IdleEvents(at, r, out.events);
  if (party) PartyEvents(at, *party, out.events);
  Rates();
  SlowdownEvents(at, out.events);
  if (auto written = Write(at, r, !out.events.empty()); !written) out.error = written.error();
  return out;
}

void Tracker::BalanceEvents(WallTime at, const analyser::Reading& r, std::vector<Event>& raised) {
  auto balance = Field(r, "balance");
  if (!balance) return;
  bool negative = balance->value < 0;
  if (negative_ && *negative_ == negative) return;
  bool was_negative = negative_.value_or(false);
  bool was_known = negative_.has_value();
  negative_ = negative;
  if (negative) {
    raised.push_back(
        NewEvent(at, kEventWaste,
                 Format("Saldo negativo: %s. Os supplies est\u00e3o custando mais que o loot.",
                        Money(*balance).c_str())));
  } else if (was_known && was_negative) {
    raised.push_back(NewEvent(at, kEventProfit,
                              Format("Saldo voltou ao positivo: %s.", Money(*balance).c_str())));
  }
}

void Tracker::IdleEvents(WallTime at, const analyser::Reading& r, std::vector<Event>& raised) {
  auto xp = Field(r, "xp_gain");
  if (!xp) return;
  if (xp->value == last_xp_) {
    if (!idle_ && at - last_xp_at_ >= kIdleAfter) {
      idle_ = true;
      auto minutes = std::chrono::duration_cast<std::chrono::minutes>(at - last_xp_at_).count();
      raised.push_back(NewEvent(at, kEventIdle,
                                Format("Sem XP h\u00e1 %lld min com o Analyser rodando.",
                                       static_cast<long long>(minutes))));
    }
    return;
  }
  last_xp_ = xp->value;
  last_xp_at_ = at;
  if (idle_) {
    idle_ = false;
    raised.push_back(NewEvent(at, kEventResume, "Voltou a ganhar XP."));
  }
}

void Tracker::PartyEvents(WallTime at, const PartyIn& in, std::vector<Event>& raised) {
  if (party_) {
    for (MemberChange& c : MemberChanges(*party_, named_, in.reading, in.named)) {
      raised.push_back(NewEvent(at, c.kind, std::move(c.text)));
    }
  }
  party_ = in.reading;
  named_ = in.named;
  split_ = in.split;
}

void Tracker::Rates() {
  hunt::Hunt& h = *hunt_;
  h.profit_per_hour = SessionRate(Field(h.last, "balance"), h.last.session_seconds);
  h.supplies_per_hour = SessionRate(Field(h.last, "supplies"), h.last.session_seconds);
  h.pace_minutes = 0;
  h.pace_xp = h.pace_profit = h.pace_supplies = std::nullopt;
  if (samples_.size() < 2) return;
  const Sample& first = samples_.front();
  const Sample& last = samples_.back();
  nanoseconds span = duration_cast<nanoseconds>(last.at - first.at);
  if (span < kMinPaceSpan) return;
  // Whole minutes, halves away from zero (the span is positive here).
  constexpr int64_t kMinuteNs = 60'000'000'000;
  h.pace_minutes = (span.count() + kMinuteNs / 2) / kMinuteNs;
  h.pace_xp = PaceRate(first.xp, last.xp, span);
  h.pace_profit = PaceRate(first.balance, last.balance, span);
  h.pace_supplies = PaceRate(first.supplies, last.supplies, span);
}

void Tracker::SlowdownEvents(WallTime at, std::vector<Event>& raised) {
  const hunt::Hunt& h = *hunt_;
  auto panel = Field(h.last, "xp_per_hour");
  if (!panel || panel->value <= 0 || !h.pace_xp || h.last.session_seconds < kSlowdownMinSession) {
    return;
  }
  // ratio = pace / panel, compared in integers so that 0.85 and 0.7 are exact.
  __int128 pace = h.pace_xp->per_hour;
  __int128 avg = panel->value;
  if (slowed_) {
    if (pace * 100 >= avg * 85) slowed_ = false;
    return;
  }
  if (samples_.back().at - samples_.front().at < kSlowdownMinSpan || pace * 10 >= avg * 7) return;
  slowed_ = true;
  auto below = static_cast<long long>((avg - pace) * 100 / avg);  // (1 - ratio) x 100, truncated
  raised.push_back(
      NewEvent(at, kEventSlowdown,
               Format("XP/h dos \u00faltimos %lld min est\u00e1 %lld%% abaixo da m\u00e9dia "
                      "da hunt. A respawn pode estar disputada ou vazia.",
                      static_cast<long long>(h.pace_minutes), below)));
}

Event Tracker::NewEvent(WallTime at, EventKind kind, std::string text) {
  Event e{at, std::string(kind), std::move(text)};
  if (hunt_) {
    hunt_->events.push_back(e);
    if (hunt_->events.size() > kEptEvents) {
      hunt_->events.erase(hunt_->events.begin(),
                          hunt_->events.end() - static_cast<std::ptrdiff_t>(kEptEvents));
    }
  }
  if (journal_) {
    // An event that cannot be written is still shown; the next reading entry
    // reports the journal's trouble.
    (void)journal_->Write({std::string(kEntryEvent), at, std::nullopt, std::nullopt, e});
  }
  return e;
}

bool Tracker::SameValues(const analyser::Reading& r) const {
  if (r.values.size() != written_values_.size()) return false;
  for (const auto& [name, v] : r.values) {
    auto it = written_values_.find(name);
    Value written = it == written_values_.end() ? Value{} : it->second;
    if (!(v == written)) return false;
  }
  return true;
}

bool Tracker::SameParty() const { return written_party_ && party_ && *written_party_ == *party_; }

Result<void> Tracker::Write(WallTime at, const analyser::Reading& r, bool force) {
  if (!journal_) return Ok();
  if (!force) {
    if (party_hunt_ ? SameParty() : SameValues(r)) return Ok();
    // A clock set back does not hold the journal up until it catches up.
    if (last_written_ && at >= *last_written_ && at - *last_written_ < kJournalEvery) return Ok();
  }
  last_written_ = at;
  if (party_hunt_) {
    written_party_ = party_;
    return journal_->Write(
        {std::string(kEntryParty), at, std::nullopt, std::nullopt, std::nullopt, party_});
  }
  written_values_ = r.values;
  return journal_->Write({std::string(kEntryReading), at, std::nullopt, r, std::nullopt});
}

Result<void> Tracker::Begin(WallTime at, const analyser::Reading& r) {
  WallTime started = at - std::chrono::seconds(r.session_seconds);
  hunt::Hunt h;
  h.id = HuntID(started, client_);
  h.client = client_;
  h.started = started;
  hunt_ = std::move(h);
  samples_.clear();
  written_values_.clear();
  last_written_.reset();
  negative_.reset();
  idle_ = slowed_ = false;
  last_xp_ = -1;
  last_xp_at_ = at;
  party_.reset();
  named_ = false;
  split_.reset();
  written_party_.reset();
  ASSIGN_OR_RETURN(journal_, open_(hunt_->id));
  return journal_->Write({std::string(kEntryHunt), at,
                          HuntHeader{hunt_->id, client_, started, party_hunt_}, std::nullopt,
                          std::nullopt});
}

Result<void> Tracker::WriteLast() {
  // The journal ends on the hunt's last observation, also one the cadence
  // held back, so that it reads back as the hunt the player was shown.
  if (!hunt_ || !journal_ || last_written_ == hunt_->last_at) return Ok();
  return Write(hunt_->last_at, hunt_->last, true);
}

Result<void> Tracker::Close() {
  Result<void> last = WriteLast();
  hunt_.reset();
  if (!journal_) return last;
  auto closed = journal_->Close();
  journal_.reset();
  if (!last) return last;
  return closed;
}

std::optional<hunt::Hunt> Tracker::Hunt(WallTime now) const {
  if (!hunt_) return std::nullopt;
  hunt::Hunt copy = *hunt_;
  if (!copy.events.empty() && now - copy.events.back().at <= kTipFor) copy.tip = copy.events.back();
  return copy;
}

std::optional<PartyState> Tracker::Party() const {
  if (!hunt_ || !party_hunt_ || !party_) return std::nullopt;
  return PartyState{*party_, named_, split_, "",
                    PartySummary(*party_, split_, hunt_->started, hunt_->last_at)};
}

Tracker::Finished Tracker::Finish() {
  Finished out;
  if (!hunt_) return out;
  out.text = party_hunt_ && party_
                 ? PartySummary(*party_, split_, hunt_->started, hunt_->last_at)
                 : analyser::CopyText(hunt_->last, hunt_->started, hunt_->last_at);
  out.had_hunt = true;
  if (auto closed = Close(); !closed) out.error = closed.error();
  return out;
}

}  // namespace vantor::hunt
