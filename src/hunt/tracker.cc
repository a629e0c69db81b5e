#include "hunt/tracker.h"

#include <cstdlib>
#include <limits>

#include "analyser/copy.h"
#include "base/strings.h"
#include "hunt/format.h"
#include "hunt/local_time.h"

namespace vantor::hunt {
namespace {

using analyser::Value;
using std::chrono::duration_cast;
using std::chrono::nanoseconds;

std::optional<Value> field(const analyser::Reading& r, std::string_view name) {
  auto it = r.Values.find(std::string(name));
  if (it == r.Values.end()) return std::nullopt;
  return it->second;
}

int64_t clamp64(__int128 v) {
  if (v > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
  if (v < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

// The session average of a value per hour, from a session of at least a
// minute. 128-bit so that no figure the panel can print overflows.
std::optional<Rate> sessionRate(const std::optional<Value>& v, int64_t session_seconds) {
  if (!v || session_seconds < minSessionSeconds) return std::nullopt;
  return Rate{clamp64(__int128{v->Value} * 3600 / session_seconds), v->Approximate};
}

// The change of a value per hour over `span`, truncated toward zero; exact
// integer arithmetic so that a round figure stays round.
std::optional<Rate> paceRate(const std::optional<Value>& first, const std::optional<Value>& last,
                             nanoseconds span) {
  if (!first || !last) return std::nullopt;
  __int128 diff = __int128{last->Value} - first->Value;
  __int128 per_hour = diff * 3600 * 1'000'000'000 / span.count();
  return Rate{clamp64(per_hour), first->Approximate || last->Approximate};
}

}  // namespace

Tracker::Tracker(std::string client, OpenJournal open)
    : client_(std::move(client)), open_(std::move(open)) {}

Tracker::Observation Tracker::Observe(WallTime at, const analyser::Reading& r) {
  Observation out;
  if (r.Verified && !*r.Verified) return out;

  if (hunt_ && r.SessionSeconds < hunt_->Last.SessionSeconds - resetSlack) {
    auto balance = field(hunt_->Last, "balance").value_or(Value{});
    out.events.push_back(
        event(at, EventReset,
              Format("Analyser zerado: hunt de %s fechada com saldo %s.",
                     clock(hunt_->Last.SessionSeconds).c_str(), money(balance).c_str())));
    if (auto closed = close(); !closed) {
      out.error = closed.error();
      return out;
    }
  }

  if (!hunt_) {
    if (auto begun = begin(at, r); !begun) {
      out.error = begun.error();
      return out;
    }
    for (const Event& e : out.events) hunt_->Events.push_back(e);
    LocalFields started = localFields(hunt_->Started);
    out.events.push_back(
        event(at, EventStart,
              Format("Hunt em andamento desde %02d:%02d.", started.hour, started.minute)));
  }

  hunt_->Last = r;
  hunt_->LastAt = at;
  // A clock set back makes the kept times meaningless next to the new one:
  // the pace starts over, and idleness counts from now.
  if (!samples_.empty() && at < samples_.back().at) samples_.clear();
  if (at < lastXPAt_) lastXPAt_ = at;
  samples_.push_back({at, field(r, "xp_gain"), field(r, "balance"), field(r, "supplies")});
  while (samples_.size() >= 2 && at - samples_[1].at >= paceWindow) samples_.pop_front();

  balanceEvents(at, r, out.events);
  idleEvents(at, r, out.events);
  rates();
  slowdownEvents(at, out.events);
  if (auto written = write(at, r, !out.events.empty()); !written) out.error = written.error();
  return out;
}

void Tracker::balanceEvents(WallTime at, const analyser::Reading& r, std::vector<Event>& raised) {
  auto balance = field(r, "balance");
  if (!balance) return;
  bool negative = balance->Value < 0;
  if (negative_ && *negative_ == negative) return;
  bool was_negative = negative_.value_or(false);
  bool was_known = negative_.has_value();
  negative_ = negative;
  if (negative) {
    raised.push_back(
        event(at, EventWaste,
              Format("Saldo negativo: %s. Os supplies est\u00e3o custando mais que o loot.",
                     money(*balance).c_str())));
  } else if (was_known && was_negative) {
    raised.push_back(
        event(at, EventProfit, Format("Saldo voltou ao positivo: %s.", money(*balance).c_str())));
  }
}

void Tracker::idleEvents(WallTime at, const analyser::Reading& r, std::vector<Event>& raised) {
  auto xp = field(r, "xp_gain");
  if (!xp) return;
  if (xp->Value == lastXP_) {
    if (!idle_ && at - lastXPAt_ >= idleAfter) {
      idle_ = true;
      auto minutes = std::chrono::duration_cast<std::chrono::minutes>(at - lastXPAt_).count();
      raised.push_back(event(at, EventIdle,
                             Format("Sem XP h\u00e1 %lld min com o Analyser rodando.",
                                    static_cast<long long>(minutes))));
    }
    return;
  }
  lastXP_ = xp->Value;
  lastXPAt_ = at;
  if (idle_) {
    idle_ = false;
    raised.push_back(event(at, EventResume, "Voltou a ganhar XP."));
  }
}

void Tracker::rates() {
  hunt::Hunt& h = *hunt_;
  h.ProfitPerHour = sessionRate(field(h.Last, "balance"), h.Last.SessionSeconds);
  h.SuppliesPerHour = sessionRate(field(h.Last, "supplies"), h.Last.SessionSeconds);
  h.PaceMinutes = 0;
  h.PaceXP = h.PaceProfit = h.PaceSupplies = std::nullopt;
  if (samples_.size() < 2) return;
  const sample& first = samples_.front();
  const sample& last = samples_.back();
  nanoseconds span = duration_cast<nanoseconds>(last.at - first.at);
  if (span < minPaceSpan) return;
  // Whole minutes, halves away from zero (the span is positive here).
  constexpr int64_t minute_ns = 60'000'000'000;
  h.PaceMinutes = (span.count() + minute_ns / 2) / minute_ns;
  h.PaceXP = paceRate(first.xp, last.xp, span);
  h.PaceProfit = paceRate(first.balance, last.balance, span);
  h.PaceSupplies = paceRate(first.supplies, last.supplies, span);
}

void Tracker::slowdownEvents(WallTime at, std::vector<Event>& raised) {
  const hunt::Hunt& h = *hunt_;
  auto panel = field(h.Last, "xp_per_hour");
  if (!panel || panel->Value <= 0 || !h.PaceXP || h.Last.SessionSeconds < slowdownMinSession) {
    return;
  }
  // ratio = pace / panel, compared in integers so that 0.85 and 0.7 are exact.
  __int128 pace = h.PaceXP->PerHour;
  __int128 avg = panel->Value;
  if (slowed_) {
    if (pace * 100 >= avg * 85) slowed_ = false;
    return;
  }
  if (samples_.back().at - samples_.front().at < slowdownMinSpan || pace * 10 >= avg * 7) return;
  slowed_ = true;
  auto below = static_cast<long long>((avg - pace) * 100 / avg);  // (1 - ratio) x 100, truncated
  raised.push_back(
      event(at, EventSlowdown,
            Format("XP/h dos \u00faltimos %lld min est\u00e1 %lld%% abaixo da m\u00e9dia "
                   "da hunt. A respawn pode estar disputada ou vazia.",
                   static_cast<long long>(h.PaceMinutes), below)));
}

Event Tracker::event(WallTime at, EventKind kind, std::string text) {
  Event e{at, std::string(kind), std::move(text)};
  if (hunt_) {
    hunt_->Events.push_back(e);
    if (hunt_->Events.size() > keptEvents) {
      hunt_->Events.erase(hunt_->Events.begin(),
                          hunt_->Events.end() - static_cast<std::ptrdiff_t>(keptEvents));
    }
  }
  if (journal_) {
    // An event that cannot be written is still shown; the next reading entry
    // reports the journal's trouble.
    (void)journal_->Write({std::string(EntryEvent), at, std::nullopt, std::nullopt, e});
  }
  return e;
}

bool Tracker::sameValues(const analyser::Reading& r) const {
  if (r.Values.size() != writtenValues_.size()) return false;
  for (const auto& [name, v] : r.Values) {
    auto it = writtenValues_.find(name);
    Value written = it == writtenValues_.end() ? Value{} : it->second;
    if (!(v == written)) return false;
  }
  return true;
}

Result<void> Tracker::write(WallTime at, const analyser::Reading& r, bool force) {
  if (!journal_) return Ok();
  if (!force) {
    if (sameValues(r)) return Ok();
    // A clock set back does not hold the journal up until it catches up.
    if (lastWritten_ && at >= *lastWritten_ && at - *lastWritten_ < journalEvery) return Ok();
  }
  lastWritten_ = at;
  writtenValues_ = r.Values;
  return journal_->Write({std::string(EntryReading), at, std::nullopt, r, std::nullopt});
}

Result<void> Tracker::begin(WallTime at, const analyser::Reading& r) {
  WallTime started = at - std::chrono::seconds(r.SessionSeconds);
  hunt::Hunt h;
  h.ID = HuntID(started, client_);
  h.Client = client_;
  h.Started = started;
  hunt_ = std::move(h);
  samples_.clear();
  writtenValues_.clear();
  lastWritten_.reset();
  negative_.reset();
  idle_ = slowed_ = false;
  lastXP_ = -1;
  lastXPAt_ = at;
  ASSIGN_OR_RETURN(journal_, open_(hunt_->ID));
  return journal_->Write({std::string(EntryHunt), at, HuntHeader{hunt_->ID, client_, started},
                          std::nullopt, std::nullopt});
}

Result<void> Tracker::close() {
  hunt_.reset();
  if (!journal_) return Ok();
  auto closed = journal_->Close();
  journal_.reset();
  return closed;
}

std::optional<hunt::Hunt> Tracker::Hunt(WallTime now) const {
  if (!hunt_) return std::nullopt;
  hunt::Hunt copy = *hunt_;
  if (!copy.Events.empty() && now - copy.Events.back().At <= tipFor) copy.Tip = copy.Events.back();
  return copy;
}

Tracker::Finished Tracker::Finish() {
  Finished out;
  if (!hunt_) return out;
  out.text = analyser::CopyText(hunt_->Last, hunt_->Started, hunt_->LastAt);
  out.had_hunt = true;
  if (auto closed = close(); !closed) out.error = closed.error();
  return out;
}

}  // namespace vantor::hunt
