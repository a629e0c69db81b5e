// The Linux protector's parts: AES-256-GCM sealing under a per-user key kept
// in the Secret Service or, where none answers, in a file.
#ifndef VANTOR_STORE_SEALING_LINUX_H_
#define VANTOR_STORE_SEALING_LINUX_H_

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "store/protector.h"

namespace vantor::store {

// A place that keeps one 32-byte sealing key (Linux).
class KeyStore {
 public:
  virtual ~KeyStore() = default;
  // The key, or nothing when none was stored yet; an error when the store
  // itself cannot be asked.
  virtual Result<std::optional<SecretBytes>> Load() = 0;
  virtual Result<void> Save(const SecretBytes& key) = 0;
  // A one-byte tag written into each sealed blob, so a blob is always opened
  // with the key of the store that sealed it.
  virtual uint8_t Tag() const = 0;
};

// The key in the Secret Service, as an item of this program's schema with the
// attribute "user" set to `user` (tests pass their own to stay apart).
std::unique_ptr<KeyStore> NewSecretServiceKeyStore(std::string user);
// The key as Base64 in a file (0600, folder 0700).
std::unique_ptr<KeyStore> NewFileKeyStore(std::filesystem::path path);

// AES-256-GCM sealing under the key of one of the given stores. Protect uses
// the first store that answers, creating its key when it has none; Unprotect
// uses the store named by the blob's tag.
std::unique_ptr<Protector> NewSealingProtector(std::vector<std::unique_ptr<KeyStore>> stores);

}  // namespace vantor::store

#endif  // VANTOR_STORE_SEALING_LINUX_H_
