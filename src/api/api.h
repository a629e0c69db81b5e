// The service operations as the account core uses them, so that a scripted
// substitute can stand in for the service in tests.
//
// Threads: every method may be called from any thread, several at once (call
// workers, the pairing waiter, the idle lock); an implementation holds no lock
// across a request. A request ends early with the context's error when `ctx`
// is cancelled or its deadline passes. Service failures come back as the
// typed api::ServiceError (status and code), transport failures as other errors.
#ifndef VANTOR_API_API_H_
#define VANTOR_API_API_H_

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/wire.h"
#include "base/context.h"

namespace vantor::api {

// Signs a POST's proof message (RSASSA-PSS with the open vault key). Called on
// the requesting thread, possibly several at once; it must not keep the key
// alive on its own (a lock drops the key; a later signature then fails).
using Signer = std::function<Result<std::vector<uint8_t>>(std::span<const uint8_t>)>;

class API {
 public:
  virtual ~API() = default;
  virtual Result<DeviceStart> StartDevice(const Context& ctx, std::string_view name) = 0;
  virtual Result<std::string> PollDevice(const Context& ctx, std::string_view device_code) = 0;
  virtual Result<api::VaultRecord> Vault(const Context& ctx) = 0;
  virtual Result<api::Code> Code(const Context& ctx, std::string_view account_id) = 0;
  virtual Result<Sealed> Credentials(const Context& ctx, std::string_view account_id) = 0;
  virtual Result<std::vector<Team>> Teams(const Context& ctx) = 0;
  virtual Result<void> GrantAction(const Context& ctx, std::string_view account_id,
                                   const GrantRequest& request) = 0;
  virtual Result<void> ShareKeys(const Context& ctx, std::string_view account_id,
                                 const std::vector<KeyForReader>& keys) = 0;
  // The bearer token of this PC ("" for none) and the POST signer (nullptr
  // for none). Safe while requests run: a request uses the values it finds
  // when it starts. The API keeps its own copies.
  virtual void SetToken(std::string token) = 0;
  virtual void SetSigner(Signer sign) = 0;
};

}  // namespace vantor::api

#endif  // VANTOR_API_API_H_
