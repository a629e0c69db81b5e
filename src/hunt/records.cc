#include "hunt/records.h"

#include "base/strings.h"
#include "hunt/local_time.h"

namespace vantor::hunt {
namespace {

Json OptionalRate(const std::optional<Rate>& r) { return r ? ToJson(*r) : Json(nullptr); }

}  // namespace

Result<WallTime> readTime(const Json& obj, const char* key) {
  std::string text;
  RETURN_IF_ERROR(ReadMember(obj, key, text));
  auto t = ParseTime(text);
  if (!t) return Wrapf(t.error(), "json: %s", key);
  return *t;
}

std::string HuntID(WallTime started, std::string_view client) {
  LocalFields f = localFields(started);
  return Format("%04d%02d%02d-%02d%02d%02d-%.*s", f.year, f.month, f.day, f.hour, f.minute,
                f.second, static_cast<int>(client.size()), client.data());
}

Json ToJson(const Rate& r) {
  Json out = Json::object();
  out["per_hour"] = r.PerHour;
  out["approximate"] = r.Approximate;
  return out;
}

Json ToJson(const Event& e) {
  Json out = Json::object();
  out["at"] = FormatTime(e.At);
  out["kind"] = e.Kind;
  out["text"] = e.Text;
  return out;
}

Json ToJson(const Hunt& h) {
  Json out = Json::object();
  out["id"] = h.ID;
  out["client"] = h.Client;
  out["started"] = FormatTime(h.Started);
  out["last"] = analyser::ToJson(h.Last);
  out["last_at"] = FormatTime(h.LastAt);
  out["profit_per_hour"] = OptionalRate(h.ProfitPerHour);
  out["supplies_per_hour"] = OptionalRate(h.SuppliesPerHour);
  out["pace_minutes"] = h.PaceMinutes;
  out["pace_xp"] = OptionalRate(h.PaceXP);
  out["pace_profit"] = OptionalRate(h.PaceProfit);
  out["pace_supplies"] = OptionalRate(h.PaceSupplies);
  if (h.Events.empty()) {
    out["events"] = nullptr;
  } else {
    Json events = Json::array();
    for (const Event& e : h.Events) events.push_back(ToJson(e));
    out["events"] = std::move(events);
  }
  out["tip"] = h.Tip ? ToJson(*h.Tip) : Json(nullptr);
  return out;
}

Json ToJson(const State& s) {
  Json out = Json::object();
  out["status"] = s.Status;
  out["client"] = s.Client;
  out["hunt"] = s.Hunt ? ToJson(*s.Hunt) : Json(nullptr);
  if (s.Panel) out["panel"] = overlay::ToJson(*s.Panel);
  if (!s.Error.empty()) out["error"] = s.Error;
  if (!s.Notice.empty()) out["notice"] = s.Notice;
  return out;
}

Result<Event> EventFromJson(const Json& value) {
  RETURN_IF_ERROR(ExpectObject(value, "event"));
  if (value.is_null()) return Errorf("json: event: want object, got null");
  Event e;
  ASSIGN_OR_RETURN(e.At, readTime(value, "at"));
  RETURN_IF_ERROR(ReadMember(value, "kind", e.Kind));
  RETURN_IF_ERROR(ReadMember(value, "text", e.Text));
  return e;
}

}  // namespace vantor::hunt
