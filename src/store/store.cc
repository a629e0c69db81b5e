#include "store/store.h"

#include "base/base64.h"
#include "base/files.h"
#include "base/json.h"

namespace vantor::store {
namespace {

Json PointJson(const RelativePoint& p) { return Json{{"x", p.x}, {"y", p.y}}; }

Json CalibrationJson(const FieldCalibration& c) {
  Json j = Json::object();
  j["email"] = PointJson(c.email);
  j["password"] = PointJson(c.password);
  j["width"] = c.width;
  j["height"] = c.height;
  if (c.scale != 0) j["scale"] = c.scale;
  return j;
}

Result<void> ReadPoint(const Json& obj, const char* key, RelativePoint& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return Ok();
  RETURN_IF_ERROR(ExpectObject(*it, key));
  RETURN_IF_ERROR(ReadMember(*it, "x", out.x));
  RETURN_IF_ERROR(ReadMember(*it, "y", out.y));
  return Ok();
}

Result<FieldCalibration> ReadCalibration(const Json& j) {
  FieldCalibration c;
  RETURN_IF_ERROR(ExpectObject(j, "calibration"));
  if (j.is_null()) return c;
  RETURN_IF_ERROR(ReadPoint(j, "email", c.email));
  RETURN_IF_ERROR(ReadPoint(j, "password", c.password));
  RETURN_IF_ERROR(ReadMember(j, "width", c.width));
  RETURN_IF_ERROR(ReadMember(j, "height", c.height));
  RETURN_IF_ERROR(ReadMember(j, "scale", c.scale));
  return c;
}

}  // namespace

std::string EncodeSettings(const Store::Record& d) {
  Json j = Json::object();
  if (!d.token.empty()) j["token"] = d.token;
  if (!d.positions.empty()) j["positions"] = JsonMap(d.positions, [](int v) { return Json(v); });
  if (d.risk_accepted) j["risk_accepted"] = true;
  if (d.always_on_top) j["always_on_top"] = true;
  if (!d.calibrations.empty()) j["calibrations"] = JsonMap(d.calibrations, CalibrationJson);
  return WriteJsonIndented(j);
}

Result<Store::Record> DecodeSettings(std::string_view text) {
  ASSIGN_OR_RETURN(Json j, ParseJson(text));
  RETURN_IF_ERROR(ExpectObject(j, "settings"));
  Store::Record d;
  if (j.is_null()) return d;
  RETURN_IF_ERROR(ReadMember(j, "token", d.token));
  RETURN_IF_ERROR(ReadMember(j, "risk_accepted", d.risk_accepted));
  RETURN_IF_ERROR(ReadMember(j, "always_on_top", d.always_on_top));
  if (auto it = j.find("positions"); it != j.end() && !it->is_null()) {
    RETURN_IF_ERROR(ExpectObject(*it, "positions"));
    for (const auto& [key, value] : it->items()) {
      RETURN_IF_ERROR(ReadMember(*it, key.c_str(), d.positions[key]));
    }
  }
  if (auto it = j.find("calibrations"); it != j.end() && !it->is_null()) {
    RETURN_IF_ERROR(ExpectObject(*it, "calibrations"));
    for (const auto& [key, value] : it->items()) {
      auto c = ReadCalibration(value);
      if (!c) return Wrapf(c.error(), "calibrations: %s", key.c_str());
      d.calibrations[key] = *c;
    }
  }
  return d;
}

Result<std::unique_ptr<Store>> Store::Open(std::filesystem::path path,
                                           std::shared_ptr<Protector> protector, WallTime now) {
  std::unique_ptr<Store> s(new Store(std::move(path), std::move(protector)));
  auto text = ReadFile(s->path_);
  if (!text) {
    if (Is(text.error(), ErrNotExist)) return s;
    return text.error();
  }
  auto data = DecodeSettings(*text);
  if (data) {
    s->d_ = std::move(*data);
    return s;
  }
  // A torn or hand-edited file is not worth a program that will not start;
  // nor may the next save destroy what is left in it. It goes aside whole,
  // and the app starts unpaired: the user pairs again.
  auto aside = MoveAsideDamaged(s->path_, now);
  if (!aside) {
    s->damage_ = Damage::kKept;
    return s;
  }
  s->damage_ = Damage::kSetAside;
  s->set_aside_ = std::move(*aside);
  return s;
}

Result<void> Store::Save() {
  // The damaged file could not be moved aside: writing would destroy it.
  if (damage_ == Damage::kKept) return Ok();
  return WriteFileAtomic(path_, EncodeSettings(d_));
}

Result<std::string> Store::Token() const {
  std::lock_guard lock(mu_);
  if (d_.token.empty()) return std::string();
  ASSIGN_OR_RETURN(auto blob, Base64Decode(d_.token));
  ASSIGN_OR_RETURN(SecretBytes clear, protector_->Unprotect(blob));
  return std::string(reinterpret_cast<const char*>(clear.data()), clear.size());
}

Result<void> Store::SetToken(std::string_view token) {
  std::lock_guard lock(mu_);
  if (token.empty()) {
    d_.token.clear();
    return Save();
  }
  ASSIGN_OR_RETURN(auto blob, protector_->Protect(std::span(
                                  reinterpret_cast<const uint8_t*>(token.data()), token.size())));
  d_.token = Base64Encode(blob);
  return Save();
}

std::optional<int> Store::Position(std::string_view account_id, std::string_view character) const {
  std::string key = std::string(account_id) + "/" + std::string(character);
  std::lock_guard lock(mu_);
  auto it = d_.positions.find(key);
  if (it == d_.positions.end()) return std::nullopt;
  return it->second;
}

Result<void> Store::SetPosition(std::string_view account_id, std::string_view character,
                                int position) {
  std::string key = std::string(account_id) + "/" + std::string(character);
  std::lock_guard lock(mu_);
  d_.positions[key] = position;
  return Save();
}

std::optional<FieldCalibration> Store::Calibration(std::string_view client_id) const {
  std::lock_guard lock(mu_);
  auto it = d_.calibrations.find(std::string(client_id));
  if (it == d_.calibrations.end()) return std::nullopt;
  return it->second;
}

Result<void> Store::SetCalibration(std::string_view client_id, const store::FieldCalibration& c) {
  std::lock_guard lock(mu_);
  d_.calibrations[std::string(client_id)] = c;
  return Save();
}

bool Store::RiskAccepted() const {
  std::lock_guard lock(mu_);
  return d_.risk_accepted;
}

Result<void> Store::AcceptRisk() {
  std::lock_guard lock(mu_);
  d_.risk_accepted = true;
  return Save();
}

}  // namespace vantor::store
