#include "hunt/records.h"

#include "base/strings.h"
#include "hunt/hud_text.h"
#include "hunt/local_time.h"

namespace vantor::hunt {

Result<WallTime> ReadTime(const Json& obj, const char* key) {
  std::string text;
  RETURN_IF_ERROR(ReadMember(obj, key, text));
  auto t = ParseTime(text);
  if (!t) return Wrapf(t.error(), "json: %s", key);
  return *t;
}

std::string HuntID(WallTime started, std::string_view client) {
  LocalFields f = ToLocal(started);
  return Format("%04d%02d%02d-%02d%02d%02d-%.*s", f.year, f.month, f.day, f.hour, f.minute,
                f.second, static_cast<int>(client.size()), client.data());
}

Json ToJson(const Rate& r) {
  Json out = Json::object();
  out["per_hour"] = r.per_hour;
  out["approximate"] = r.approximate;
  return out;
}

Json OptionalRate(const std::optional<Rate>& r) { return r ? ToJson(*r) : Json(nullptr); }

Json ToJson(const Event& e) {
  Json out = Json::object();
  out["at"] = FormatTime(e.at);
  out["kind"] = e.kind;
  out["text"] = e.text;
  return out;
}

Json ToJson(const Hunt& h) {
  Json out = Json::object();
  out["id"] = h.id;
  out["client"] = h.client;
  out["started"] = FormatTime(h.started);
  out["last"] = analyser::ToJson(h.last);
  out["last_at"] = FormatTime(h.last_at);
  out["profit_per_hour"] = OptionalRate(h.profit_per_hour);
  out["supplies_per_hour"] = OptionalRate(h.supplies_per_hour);
  out["pace_minutes"] = h.pace_minutes;
  out["pace_xp"] = OptionalRate(h.pace_xp);
  out["pace_profit"] = OptionalRate(h.pace_profit);
  out["pace_supplies"] = OptionalRate(h.pace_supplies);
  if (h.events.empty()) {
    out["events"] = nullptr;
  } else {
    Json events = Json::array();
    for (const Event& e : h.events) events.push_back(ToJson(e));
    out["events"] = std::move(events);
  }
  out["tip"] = h.tip ? ToJson(*h.tip) : Json(nullptr);
  return out;
}

Json ToJson(const PartyState& p) {
  Json out = Json::object();
  out["reading"] = analyser::ToJson(p.reading);
  out["named"] = p.named;
  out["split"] = p.split ? analyser::ToJson(*p.split) : Json(nullptr);
  out["player"] = p.player;
  // The player's part as the HUD says it, for the page to say the same.
  if (auto row = PlayerRow(p)) {
    Json part = Json::object();
    part["text"] = row->value.empty() ? row->label : row->label + " " + row->value;
    part["tone"] = static_cast<int>(row->tone);
    out["part"] = std::move(part);
  } else {
    out["part"] = nullptr;
  }
  out["summary"] = p.summary;
  return out;
}

Json ToJson(const State& s) {
  Json out = Json::object();
  out["status"] = s.status;
  out["client"] = s.client;
  out["hunt"] = s.hunt ? ToJson(*s.hunt) : Json(nullptr);
  if (s.panel) out["panel"] = overlay::ToJson(*s.panel);
  if (!s.error.empty()) out["error"] = s.error;
  if (!s.notice.empty()) out["notice"] = s.notice;
  if (s.party) out["party"] = ToJson(*s.party);
  return out;
}

Result<Event> EventFromJson(const Json& value) {
  RETURN_IF_ERROR(ExpectObject(value, "event"));
  if (value.is_null()) return Errorf("json: event: want object, got null");
  Event e;
  ASSIGN_OR_RETURN(e.at, ReadTime(value, "at"));
  RETURN_IF_ERROR(ReadMember(value, "kind", e.kind));
  RETURN_IF_ERROR(ReadMember(value, "text", e.text));
  return e;
}

}  // namespace vantor::hunt
