// The service operations as the account core uses them, so that a scripted
// substitute can stand in for the service in tests.
#ifndef VANTOR_API_API_H_
#define VANTOR_API_API_H_

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/records.h"
#include "base/context.h"

namespace vantor::api {

using Signer = std::function<Result<std::vector<uint8_t>>(std::span<const uint8_t>)>;

class API {
 public:
  virtual ~API() = default;
  virtual Result<DeviceStart> StartDevice(const Context& ctx, std::string_view name) = 0;
  virtual Result<std::string> PollDevice(const Context& ctx, std::string_view device_code) = 0;
  virtual Result<api::Vault> Vault(const Context& ctx) = 0;
  virtual Result<api::Code> Code(const Context& ctx, std::string_view account_id) = 0;
  virtual Result<Sealed> Credentials(const Context& ctx, std::string_view account_id) = 0;
  virtual Result<std::vector<Team>> Teams(const Context& ctx) = 0;
  virtual Result<void> GrantAction(const Context& ctx, std::string_view account_id,
                                   const GrantRequest& request) = 0;
  virtual Result<void> ShareKeys(const Context& ctx, std::string_view account_id,
                                 const std::vector<KeyForReader>& keys) = 0;
  virtual void SetToken(std::string token) = 0;
  virtual void SetSigner(Signer sign) = 0;
};

}  // namespace vantor::api

#endif  // VANTOR_API_API_H_
