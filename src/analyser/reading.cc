#include "analyser/reading.h"

namespace vantor::analyser {

Json ToJson(const Reading& r) {
  Json out = Json::object();
  out["session_seconds"] = r.session_seconds;
  out["values"] = JsonMap(r.values, [](const Value& v) {
    return Json{{"value", v.value}, {"approximate", v.approximate}};
  });
  out["verified"] = r.verified ? Json(*r.verified) : Json(nullptr);
  return out;
}

Result<Reading> ReadingFromJson(const Json& value) {
  RETURN_IF_ERROR(ExpectObject(value, "reading"));
  Reading r;
  if (value.is_null()) return r;
  RETURN_IF_ERROR(ReadMember(value, "session_seconds", r.session_seconds));
  if (auto it = value.find("values"); it != value.end()) {
    RETURN_IF_ERROR(ExpectObject(*it, "reading values"));
    if (it->is_object()) {
      for (const auto& [field, v] : it->items()) {
        RETURN_IF_ERROR(ExpectObject(v, "reading value"));
        Value out;
        RETURN_IF_ERROR(ReadMember(v, "value", out.value));
        RETURN_IF_ERROR(ReadMember(v, "approximate", out.approximate));
        r.values[field] = out;
      }
    }
  }
  if (auto it = value.find("verified"); it != value.end() && !it->is_null()) {
    if (!it->is_boolean()) return Errorf("json: verified: want boolean, got %s", it->type_name());
    r.verified = it->get<bool>();
  }
  return r;
}

}  // namespace vantor::analyser
