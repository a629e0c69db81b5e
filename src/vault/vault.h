// The vault's key chain, on the user's side only:
//   vault password -(PBKDF2)-> password key -> vault key -> RSA private key
//   private key -(RSA-OAEP)-> account key -> sealed credential fields
// plus request signing (RSASSA-PSS) and wrapping account keys for readers.
// Every function is pure; an Unlocked key is read-only and shared by workers.
#ifndef VANTOR_VAULT_VAULT_H_
#define VANTOR_VAULT_VAULT_H_

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/base64.h"
#include "base/error.h"
#include "base/secret.h"
#include "vault/credential_label.h"

namespace vantor::vault {

// Fewer PBKDF2 rounds than this and the key material is refused outright.
inline constexpr int64_t kMinIterations = 600000;
// Nonce length of every sealed value: nonce || ciphertext || 16-byte tag.
inline constexpr size_t kIvBytes = 12;

inline const Error ErrWrongPassword = NewSentinel("wrong vault password");

// The user's key material, as the service's vault answer carries it.
struct Keys {
  std::string kdf_salt;  // Base64
  int64_t kdf_iterations = 0;
  std::string wrapped_vault_key;    // Base64, sealed under the password key
  std::string recovery_vault_key;   // carried, unused here
  std::string public_key;           // carried, unused when unlocking
  std::string wrapped_private_key;  // Base64, PKCS#8 sealed under the vault key
};

// One account's sealed credentials.
struct Sealed {
  std::string email_ct;  // Base64 of a sealed value, or empty
  std::string password_ct;
  std::string notes_ct;
  std::string account_key;  // Base64, RSA-OAEP for this user
};

// Opened credentials are wiped when dropped; never serialised.
struct Credentials {
  SecretText email;
  SecretText password;
  SecretText notes;
};

// The user's open private key. Made only by Unlock; freeing it (OpenSSL
// clears the key's numbers as it frees them) leaves no copy behind.
class Unlocked {
 public:
  ~Unlocked();
  Unlocked(const Unlocked&) = delete;
  Unlocked& operator=(const Unlocked&) = delete;

  // Opens one account's credentials; on any failure, no field at all.
  Result<Credentials> Open(const Sealed& s) const;
  // RSASSA-PSS over SHA-256 of message, salt as long as the key allows.
  Result<Bytes> Sign(std::span<const uint8_t> message) const;
  // Unwraps an account key (Base64, RSA-OAEP SHA-256).
  Result<SecretBytes> AccountKey(std::string_view wrapped) const;

  struct Key;  // OpenSSL's key, kept out of this header

 private:
  friend Result<std::unique_ptr<Unlocked>> Unlock(std::string_view, const Keys&);
  explicit Unlocked(std::unique_ptr<Key> key);
  std::unique_ptr<Key> key_;
};

// Runs the key chain with the vault password exactly as typed.
Result<std::unique_ptr<Unlocked>> Unlock(std::string_view password, const Keys& keys);

// Encrypts an account key for a reader's public key (Base64 of DER
// SubjectPublicKeyInfo, RSA only); returns Base64.
Result<std::string> WrapFor(std::span<const uint8_t> account_key, std::string_view public_key);

// Internal steps, exposed for tests.
Result<SecretBytes> GcmOpen(std::span<const uint8_t> key, std::span<const uint8_t> sealed,
                            std::span<const uint8_t> associated_data);
Result<Bytes> B64(const char* field, std::string_view text);
// The associated data of a credential field: the label, then the field name.
std::string FieldAssociatedData(std::string_view field);

}  // namespace vantor::vault

#endif  // VANTOR_VAULT_VAULT_H_
