// Protection of the device token at rest.
//
// On Windows the token is protected with the data-protection API, bound to the
// current user. On Linux it is sealed with AES-256-GCM under a random per-user
// key kept in the Secret Service, or, where none answers, in a file only the
// user can read. Either way settings.json alone never reveals the token.
#ifndef VANTOR_STORE_PROTECTOR_H_
#define VANTOR_STORE_PROTECTOR_H_

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/error.h"
#include "base/secret.h"

namespace vantor::store {

class Protector {
 public:
  virtual ~Protector() = default;
  // An opaque blob that only Unprotect, for the same user, turns back.
  virtual Result<Bytes> Protect(std::span<const uint8_t> clear) = 0;
  virtual Result<SecretBytes> Unprotect(std::span<const uint8_t> blob) = 0;
};

// The platform's protector for the current user.
std::unique_ptr<Protector> NewUserProtector();

}  // namespace vantor::store

#endif  // VANTOR_STORE_PROTECTOR_H_
