#include "api/wire.h"

#include <algorithm>

namespace vantor::api {
namespace {

// Reads an array member element by element; null or missing is empty.
template <class T, class F>
Result<void> ReadArray(const Json& obj, const char* key, std::vector<T>& out, F&& decode) {
  out.clear();
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return Ok();
  if (!it->is_array()) return Errorf("json: member %s: want array, got %s", key, it->type_name());
  out.reserve(it->size());
  for (const auto& item : *it) {
    T value{};
    if (auto r = decode(item, value); !r) return Wrapf(r.error(), "%s", key);
    out.push_back(std::move(value));
  }
  return Ok();
}

Result<void> DecodeString(const Json& j, std::string& out) {
  if (j.is_null()) return Ok();
  if (!j.is_string()) return Errorf("json: want string, got %s", j.type_name());
  out = j.get<std::string>();
  return Ok();
}

Result<void> Start(const Json& j, const char* what) { return ExpectObject(j, what); }

Result<void> DecodeCharacter(const Json& j, CharacterRecord& out) {
  RETURN_IF_ERROR(Start(j, "character"));
  if (j.is_null()) return Ok();
  RETURN_IF_ERROR(ReadMember(j, "name", out.name));
  RETURN_IF_ERROR(ReadMember(j, "level", out.level));
  RETURN_IF_ERROR(ReadMember(j, "vocation", out.vocation));
  return Ok();
}

Result<void> DecodeGrant(const Json& j, Grant& out) {
  RETURN_IF_ERROR(Start(j, "grant"));
  if (j.is_null()) return Ok();
  RETURN_IF_ERROR(ReadMember(j, "id", out.id));
  RETURN_IF_ERROR(ReadMember(j, "level", out.level));
  RETURN_IF_ERROR(ReadMember(j, "user_id", out.user_id));
  RETURN_IF_ERROR(ReadMember(j, "user_name", out.user_name));
  RETURN_IF_ERROR(ReadMember(j, "team_id", out.team_id));
  RETURN_IF_ERROR(ReadMember(j, "team_name", out.team_name));
  return Ok();
}

Result<void> DecodePending(const Json& j, PendingKey& out) {
  RETURN_IF_ERROR(Start(j, "pending key"));
  if (j.is_null()) return Ok();
  RETURN_IF_ERROR(ReadMember(j, "account_id", out.account_id));
  RETURN_IF_ERROR(ReadMember(j, "user_id", out.user_id));
  RETURN_IF_ERROR(ReadMember(j, "public_key", out.public_key));
  return Ok();
}

Result<void> DecodeMember(const Json& j, TeamMember& out) {
  RETURN_IF_ERROR(Start(j, "team member"));
  if (j.is_null()) return Ok();
  RETURN_IF_ERROR(ReadMember(j, "user_id", out.user_id));
  RETURN_IF_ERROR(ReadMember(j, "name", out.name));
  return Ok();
}

}  // namespace

Result<void> Decode(const Json& j, DeviceStart& out) {
  RETURN_IF_ERROR(Start(j, "device start"));
  if (j.is_null()) return Ok();
  RETURN_IF_ERROR(ReadMember(j, "device_code", out.device_code));
  RETURN_IF_ERROR(ReadMember(j, "user_code", out.user_code));
  RETURN_IF_ERROR(ReadMember(j, "verification_url", out.verification_url));
  RETURN_IF_ERROR(ReadMember(j, "expires_in", out.expires_in));
  RETURN_IF_ERROR(ReadMember(j, "interval", out.interval));
  out.expires_in = std::clamp<int64_t>(out.expires_in, 0, kMaxPairingSeconds);
  out.interval = std::clamp<int64_t>(out.interval, 0, kMaxPollIntervalSeconds);
  return Ok();
}

Result<void> Decode(const Json& j, Keys& out) {
  RETURN_IF_ERROR(Start(j, "keys"));
  if (j.is_null()) return Ok();
  RETURN_IF_ERROR(ReadMember(j, "kdf_salt", out.kdf_salt));
  RETURN_IF_ERROR(ReadMember(j, "kdf_iterations", out.kdf_iterations));
  RETURN_IF_ERROR(ReadMember(j, "wrapped_vault_key", out.wrapped_vault_key));
  RETURN_IF_ERROR(ReadMember(j, "recovery_vault_key", out.recovery_vault_key));
  RETURN_IF_ERROR(ReadMember(j, "public_key", out.public_key));
  RETURN_IF_ERROR(ReadMember(j, "wrapped_private_key", out.wrapped_private_key));
  return Ok();
}

Result<void> Decode(const Json& j, Code& out) {
  RETURN_IF_ERROR(Start(j, "code"));
  if (j.is_null()) return Ok();
  RETURN_IF_ERROR(ReadMember(j, "code", out.code));
  RETURN_IF_ERROR(ReadMember(j, "next_code", out.next_code));
  RETURN_IF_ERROR(ReadMember(j, "seconds_remaining", out.seconds_remaining));
  out.seconds_remaining = std::clamp<int64_t>(out.seconds_remaining, 0, kMaxCodeSeconds);
  return Ok();
}

Result<void> Decode(const Json& j, AccountRecord& out) {
  RETURN_IF_ERROR(Start(j, "account"));
  if (j.is_null()) return Ok();
  RETURN_IF_ERROR(ReadMember(j, "id", out.id));
  RETURN_IF_ERROR(ReadMember(j, "label", out.label));
  RETURN_IF_ERROR(ReadMember(j, "server", out.server));
  RETURN_IF_ERROR(ReadArray(j, "characters", out.characters, DecodeString));
  if (auto it = j.find("character_info"); it != j.end() && !it->is_null()) {
    out.character_info.emplace();
    RETURN_IF_ERROR(ReadArray(j, "character_info", *out.character_info, DecodeCharacter));
  }
  RETURN_IF_ERROR(ReadMember(j, "access", out.access));
  RETURN_IF_ERROR(ReadMember(j, "owner_name", out.owner_name));
  RETURN_IF_ERROR(ReadMember(j, "has_secret", out.has_secret));
  RETURN_IF_ERROR(ReadMember(j, "has_email", out.has_email));
  RETURN_IF_ERROR(ReadMember(j, "has_password", out.has_password));
  RETURN_IF_ERROR(ReadMember(j, "legacy_login", out.legacy_login));
  RETURN_IF_ERROR(ReadMember(j, "key_pending", out.key_pending));
  if (auto it = j.find("code"); it != j.end() && !it->is_null()) {
    out.code.emplace();
    if (auto r = Decode(*it, *out.code); !r) return Wrap(r.error(), "code");
  }
  RETURN_IF_ERROR(ReadArray(j, "grants", out.grants, DecodeGrant));
  RETURN_IF_ERROR(ReadMember(j, "account_key", out.account_key));
  return Ok();
}

Result<void> Decode(const Json& j, VaultRecord& out) {
  RETURN_IF_ERROR(Start(j, "vault"));
  if (j.is_null()) return Ok();
  if (auto it = j.find("accounts"); it != j.end()) out.has_accounts = it->is_array();
  RETURN_IF_ERROR(ReadArray(j, "accounts", out.accounts,
                            [](const Json& a, AccountRecord& acc) { return Decode(a, acc); }));
  if (auto it = j.find("keys"); it != j.end() && !it->is_null()) {
    out.keys.emplace();
    if (auto r = Decode(*it, *out.keys); !r) return Wrap(r.error(), "keys");
  }
  RETURN_IF_ERROR(ReadArray(j, "pending_keys", out.pending_keys, DecodePending));
  return Ok();
}

Result<void> Decode(const Json& j, Sealed& out) {
  RETURN_IF_ERROR(Start(j, "sealed"));
  if (j.is_null()) return Ok();
  RETURN_IF_ERROR(ReadMember(j, "email_ct", out.email_ct));
  RETURN_IF_ERROR(ReadMember(j, "password_ct", out.password_ct));
  RETURN_IF_ERROR(ReadMember(j, "notes_ct", out.notes_ct));
  RETURN_IF_ERROR(ReadMember(j, "account_key", out.account_key));
  return Ok();
}

Result<void> Decode(const Json& j, Team& out) {
  RETURN_IF_ERROR(Start(j, "team"));
  if (j.is_null()) return Ok();
  RETURN_IF_ERROR(ReadMember(j, "id", out.id));
  RETURN_IF_ERROR(ReadMember(j, "name", out.name));
  RETURN_IF_ERROR(ReadMember(j, "my_role", out.my_role));
  RETURN_IF_ERROR(ReadArray(j, "members", out.members, DecodeMember));
  return Ok();
}

Result<void> Decode(const Json& j, std::vector<Team>& out) {
  out.clear();
  if (j.is_null()) return Ok();
  if (!j.is_array()) return Errorf("json: teams: want array, got %s", j.type_name());
  for (const auto& item : j) {
    Team t;
    RETURN_IF_ERROR(Decode(item, t));
    out.push_back(std::move(t));
  }
  return Ok();
}

Json Encode(const GrantRequest& r) {
  Json j = Json::object();
  j["action"] = r.action;
  const std::pair<const char*, const std::string*> optional[] = {{"user_email", &r.user_email},
                                                                 {"user_id", &r.user_id},
                                                                 {"team_id", &r.team_id},
                                                                 {"level", &r.level},
                                                                 {"grant_id", &r.grant_id}};
  for (auto [key, value] : optional) {
    if (!value->empty()) j[key] = *value;
  }
  return j;
}

Json Encode(const KeyForReader& k) {
  Json j = Json::object();
  j["user_id"] = k.user_id;
  j["wrapped_key"] = k.wrapped_key;
  return j;
}

}  // namespace vantor::api
