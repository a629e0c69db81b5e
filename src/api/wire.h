// The service's wire records. Members are declared in wire order; members the
// app does not know are ignored and missing ones read as empty.
#ifndef VANTOR_API_WIRE_H_
#define VANTOR_API_WIRE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "vault/vault.h"

namespace vantor::api {

using vault::Keys;
using vault::Sealed;

// Durations from the service are held to these bounds as they are read, before
// any clock arithmetic: a broken or hostile answer can neither overflow a time
// point nor make a wait loop spin. Below zero reads as zero.
inline constexpr int64_t kMaxPollIntervalSeconds = 60;
inline constexpr int64_t kMaxPairingSeconds = 3600;
inline constexpr int64_t kMaxCodeSeconds = 300;

struct DeviceStart {
  std::string device_code;
  std::string user_code;
  std::string verification_url;
  int64_t expires_in = 0;  // seconds
  int64_t interval = 0;    // seconds between polls
};

struct CharacterRecord {
  std::string name;
  int64_t level = 0;
  std::string vocation;
};

struct Code {
  std::string code;
  std::string next_code;
  int64_t seconds_remaining = 0;
};

struct Grant {
  std::string id;
  std::string level;
  std::string user_id;
  std::string user_name;
  std::string team_id;  // a grant is to a team exactly when this is set
  std::string team_name;
};

struct AccountRecord {
  std::string id;
  std::string label;
  std::string server;
  std::vector<std::string> characters;
  std::optional<std::vector<CharacterRecord>> character_info;  // null: use `characters`
  std::string access;                                          // "owner", "code", or a login level
  std::string owner_name;
  bool has_secret = false;
  bool has_email = false;
  bool has_password = false;
  bool legacy_login = false;
  bool key_pending = false;
  std::optional<Code> code;
  std::vector<Grant> grants;
  std::string account_key;
};

struct PendingKey {
  std::string account_id;
  std::string user_id;
  std::string public_key;
};

struct VaultRecord {
  std::vector<AccountRecord> accounts;
  bool has_accounts = false;  // the answer carried an accounts array (maybe empty)
  std::optional<Keys> keys;   // null until the user has a vault password
  std::vector<PendingKey> pending_keys;
};

struct TeamMember {
  std::string user_id;
  std::string name;
};

struct Team {
  std::string id;
  std::string name;
  std::string my_role;
  std::vector<TeamMember> members;
};

struct KeyForReader {
  std::string user_id;
  std::string wrapped_key;
};

struct GrantRequest {
  std::string action;  // always written
  std::string user_email;
  std::string user_id;
  std::string team_id;
  std::string level;
  std::string grant_id;
};

// Decoding from a parsed answer. A JSON null decodes to the empty record.
Result<void> Decode(const Json& j, DeviceStart& out);
Result<void> Decode(const Json& j, VaultRecord& out);
Result<void> Decode(const Json& j, AccountRecord& out);
Result<void> Decode(const Json& j, Code& out);
Result<void> Decode(const Json& j, Sealed& out);
Result<void> Decode(const Json& j, Keys& out);
Result<void> Decode(const Json& j, Team& out);
Result<void> Decode(const Json& j, std::vector<Team>& out);

// Encoding of what the app sends.
Json Encode(const GrantRequest& r);
Json Encode(const KeyForReader& k);

}  // namespace vantor::api

#endif  // VANTOR_API_WIRE_H_
