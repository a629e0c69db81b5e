#include "analyser/reading.h"

namespace vantor::analyser {

Json ToJson(const Reading& r) {
  Json out = Json::object();
  out["session_seconds"] = r.SessionSeconds;
  out["values"] = JsonMap(r.Values, [](const Value& v) {
    return Json{{"value", v.Value}, {"approximate", v.Approximate}};
  });
  out["verified"] = r.Verified ? Json(*r.Verified) : Json(nullptr);
  return out;
}

Result<Reading> ReadingFromJson(const Json& value) {
  RETURN_IF_ERROR(ExpectObject(value, "reading"));
  Reading r;
  if (value.is_null()) return r;
  RETURN_IF_ERROR(ReadMember(value, "session_seconds", r.SessionSeconds));
  if (auto it = value.find("values"); it != value.end()) {
    RETURN_IF_ERROR(ExpectObject(*it, "reading values"));
    if (it->is_object()) {
      for (const auto& [field, v] : it->items()) {
        RETURN_IF_ERROR(ExpectObject(v, "reading value"));
        Value out;
        RETURN_IF_ERROR(ReadMember(v, "value", out.Value));
        RETURN_IF_ERROR(ReadMember(v, "approximate", out.Approximate));
        r.Values[field] = out;
      }
    }
  }
  if (auto it = value.find("verified"); it != value.end() && !it->is_null()) {
    if (!it->is_boolean()) return Errorf("json: verified: want boolean, got %s", it->type_name());
    r.Verified = it->get<bool>();
  }
  return r;
}

}  // namespace vantor::analyser
