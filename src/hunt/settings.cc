#include "hunt/settings.h"

#include <cstdint>

#include "base/files.h"
#include "base/json.h"

namespace vantor::hunt {
namespace {

Json ClientJson(const ClientSettings& c) {
  Json out = Json::object();
  out["crop"] = Json{{"x", c.crop.x}, {"y", c.crop.y}, {"w", c.crop.w}, {"h", c.crop.h}};
  out["client_size"] = Json{{"X", c.client_size.x}, {"Y", c.client_size.y}};
  if (!c.glyphs.empty()) out["glyphs"] = analyser::GlyphsToJson(c.glyphs);
  if (!c.corner.empty()) out["corner"] = c.corner;
  return out;
}

// The object member `key`, or null when it is missing or null.
Result<const Json*> Object(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return nullptr;
  RETURN_IF_ERROR(ExpectObject(*it, key));
  return &*it;
}

Result<ClientSettings> ReadClient(const Json& j) {
  ClientSettings c;
  RETURN_IF_ERROR(ExpectObject(j, "client settings"));
  if (j.is_null()) return c;
  ASSIGN_OR_RETURN(const Json* crop, Object(j, "crop"));
  if (crop) {
    RETURN_IF_ERROR(ReadMember(*crop, "x", c.crop.x));
    RETURN_IF_ERROR(ReadMember(*crop, "y", c.crop.y));
    RETURN_IF_ERROR(ReadMember(*crop, "w", c.crop.w));
    RETURN_IF_ERROR(ReadMember(*crop, "h", c.crop.h));
  }
  ASSIGN_OR_RETURN(const Json* size, Object(j, "client_size"));
  if (size) {
    RETURN_IF_ERROR(ReadMember(*size, "X", c.client_size.x));
    RETURN_IF_ERROR(ReadMember(*size, "Y", c.client_size.y));
  }
  if (auto it = j.find("glyphs"); it != j.end() && !it->is_null()) {
    auto glyphs = analyser::GlyphsFromJson(*it);
    if (!glyphs) return Wrap(glyphs.error(), "glyphs");
    c.glyphs = std::move(*glyphs);
  }
  RETURN_IF_ERROR(ReadMember(j, "corner", c.corner));
  // A mark edited by hand, or left by a bug, must not reach the reader as
  // numbers that run past the picture (or overflow on the way): it counts as
  // no mark, and the user marks again. The glyphs and the corner stay.
  if (!c.crop.Empty() && !CropInside(c.crop, c.client_size)) {
    c.crop = {};
    c.client_size = {};
  }
  return c;
}

}  // namespace

std::string EncodeHuntSettings(const Settings::Saved& d) {
  Json out = Json::object();
  out["clients"] = JsonMap(d.clients, ClientJson);
  if (!d.last.empty()) out["last"] = d.last;
  return WriteJsonIndented(out);
}

Result<Settings::Saved> DecodeHuntSettings(std::string_view text) {
  ASSIGN_OR_RETURN(Json j, ParseJson(text));
  RETURN_IF_ERROR(ExpectObject(j, "hunt settings"));
  Settings::Saved d;
  if (j.is_null()) return d;
  ASSIGN_OR_RETURN(const Json* clients, Object(j, "clients"));
  if (clients) {
    for (const auto& [id, value] : clients->items()) {
      auto c = ReadClient(value);
      if (!c) return Wrapf(c.error(), "clients: %s", id.c_str());
      d.clients[id] = std::move(*c);
    }
  }
  RETURN_IF_ERROR(ReadMember(j, "last", d.last));
  return d;
}

bool CropInside(const Box& crop, Size size) {
  return crop.w > 0 && crop.h > 0 && crop.x >= 0 && crop.y >= 0 &&
         int64_t{crop.x} + crop.w <= size.x && int64_t{crop.y} + crop.h <= size.y;
}

Result<std::unique_ptr<Settings>> LoadSettings(std::filesystem::path path, WallTime now) {
  std::unique_ptr<Settings> s(new Settings(std::move(path)));
  auto text = ReadFile(s->path_);
  if (!text && Is(text.error(), ErrNotExist)) return s;
  Result<Settings::Saved> data =
      text ? DecodeHuntSettings(*text) : Result<Settings::Saved>(text.error());
  if (data) {
    s->d_ = std::move(*data);
    return s;
  }
  // The hunt is not worth a program that will not start, nor are the user's
  // marks and glyph tables worth losing to the next save: the file goes
  // aside, whole, and the hunt starts from nothing.
  auto aside = MoveAsideDamaged(s->path_, now);
  if (!aside) {
    s->damage_ = Settings::Damage::kKept;
    return s;
  }
  s->damage_ = Settings::Damage::kSetAside;
  s->set_aside_ = std::move(*aside);
  return s;
}

Result<void> Settings::Save() {
  // The damaged file could not be moved aside: writing would destroy it.
  if (damage_ == Damage::kKept) return Ok();
  return WriteFileAtomic(path_, EncodeHuntSettings(d_));
}

ClientSettings Settings::Get(std::string_view client) const {
  std::lock_guard lock(mu_);
  auto it = d_.clients.find(std::string(client));
  return it == d_.clients.end() ? ClientSettings{} : it->second;
}

Result<void> Settings::Update(std::string_view client,
                              const std::function<void(ClientSettings&)>& change) {
  std::lock_guard lock(mu_);
  std::string key(client);
  auto it = d_.clients.find(key);
  ClientSettings c = it == d_.clients.end() ? ClientSettings{} : it->second;
  change(c);
  d_.clients[key] = std::move(c);
  return Save();
}

std::string Settings::LastClient() const {
  std::lock_guard lock(mu_);
  return d_.last;
}

Result<void> Settings::Remember(std::string_view client) {
  std::lock_guard lock(mu_);
  if (d_.last == client) return Ok();
  d_.last = client;
  return Save();
}

}  // namespace vantor::hunt
