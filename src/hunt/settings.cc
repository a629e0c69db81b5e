#include "hunt/settings.h"

#include "base/files.h"
#include "base/json.h"

namespace vantor::hunt {
namespace {

Json ClientJson(const ClientSettings& c) {
  Json out = Json::object();
  out["crop"] = Json{{"x", c.Crop.X}, {"y", c.Crop.Y}, {"w", c.Crop.W}, {"h", c.Crop.H}};
  out["client_size"] = Json{{"X", c.ClientSize.X}, {"Y", c.ClientSize.Y}};
  if (!c.Glyphs.empty()) out["glyphs"] = analyser::GlyphsToJson(c.Glyphs);
  if (!c.Corner.empty()) out["corner"] = c.Corner;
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
    RETURN_IF_ERROR(ReadMember(*crop, "x", c.Crop.X));
    RETURN_IF_ERROR(ReadMember(*crop, "y", c.Crop.Y));
    RETURN_IF_ERROR(ReadMember(*crop, "w", c.Crop.W));
    RETURN_IF_ERROR(ReadMember(*crop, "h", c.Crop.H));
  }
  ASSIGN_OR_RETURN(const Json* size, Object(j, "client_size"));
  if (size) {
    RETURN_IF_ERROR(ReadMember(*size, "X", c.ClientSize.X));
    RETURN_IF_ERROR(ReadMember(*size, "Y", c.ClientSize.Y));
  }
  if (auto it = j.find("glyphs"); it != j.end() && !it->is_null()) {
    auto glyphs = analyser::GlyphsFromJson(*it);
    if (!glyphs) return Wrap(glyphs.error(), "glyphs");
    c.Glyphs = std::move(*glyphs);
  }
  RETURN_IF_ERROR(ReadMember(j, "corner", c.Corner));
  return c;
}

}  // namespace

std::string EncodeHuntSettings(const Settings::Data& d) {
  Json out = Json::object();
  out["clients"] = JsonMap(d.clients, ClientJson);
  if (!d.last.empty()) out["last"] = d.last;
  return WriteJsonIndented(out);
}

Result<Settings::Data> DecodeHuntSettings(std::string_view text) {
  ASSIGN_OR_RETURN(Json j, ParseJson(text));
  RETURN_IF_ERROR(ExpectObject(j, "hunt settings"));
  Settings::Data d;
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

Result<std::unique_ptr<Settings>> LoadSettings(std::filesystem::path path) {
  std::unique_ptr<Settings> s(new Settings(std::move(path)));
  auto text = ReadFile(s->path_);
  if (!text) {
    if (Is(text.error(), ErrNotExist)) return s;
    return text.error();
  }
  auto data = DecodeHuntSettings(*text);
  if (!data) {
    return Wrapf(ErrSettingsUnreadable, "reading %s (%s)", PathText(s->path_).c_str(),
                 data.error().Message().c_str());
  }
  s->d_ = std::move(*data);
  return s;
}

Result<void> Settings::save() { return WriteFileAtomic(path_, EncodeHuntSettings(d_)); }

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
  return save();
}

std::string Settings::LastClient() const {
  std::lock_guard lock(mu_);
  return d_.last;
}

Result<void> Settings::Remember(std::string_view client) {
  std::lock_guard lock(mu_);
  if (d_.last == client) return Ok();
  d_.last = client;
  return save();
}

}  // namespace vantor::hunt
