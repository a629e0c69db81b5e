// The app's only way to the Vantor service: HTTPS JSON under
// BaseURL + "/api/vantor/authenticator", the device token as a bearer token,
// and, once the vault is open, every POST signed in "X-Vault-Proof".
#ifndef VANTOR_API_CLIENT_H_
#define VANTOR_API_CLIENT_H_

#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/api.h"
#include "api/wire.h"
#include "base/context.h"
#include "base/error.h"
#include "base/time_format.h"
#include "http/http.h"

namespace vantor::api {

inline constexpr char kPathPrefix[] = "/api/vantor/authenticator";
// Answers are read up to this size; anything beyond is left unread.
inline constexpr size_t kMaxAnswerBytes = 8 << 20;

// An answer with status 300 or more. Looked up by status and code, never by
// text.
class ServiceError final : public ErrorNode {
 public:
  ServiceError(int status, std::string code) : status(status), code(std::move(code)) {}
  std::string Text() const override;
  int status;
  std::string code;  // the body's "code", or empty
};

// The service error along err's chain, if any.
const ServiceError* AsServiceError(const vantor::Error& err);
// True when err carries a service error with this status and code.
bool IsServiceError(const vantor::Error& err, int status, std::string_view code);

class Client final : public API {
 public:
  Client(std::string base_url, std::string user_agent, std::shared_ptr<http::HttpClient> http,
         std::function<WallTime()> now = nullptr);

  Result<DeviceStart> StartDevice(const Context& ctx, std::string_view name) override;
  // The device token, once the user confirmed.
  Result<std::string> PollDevice(const Context& ctx, std::string_view device_code) override;
  Result<api::VaultRecord> Vault(const Context& ctx) override;
  Result<api::Code> Code(const Context& ctx, std::string_view account_id) override;
  Result<Sealed> Credentials(const Context& ctx, std::string_view account_id) override;
  Result<std::vector<Team>> Teams(const Context& ctx) override;
  Result<void> GrantAction(const Context& ctx, std::string_view account_id,
                           const GrantRequest& request) override;
  Result<void> ShareKeys(const Context& ctx, std::string_view account_id,
                         const std::vector<KeyForReader>& keys) override;

  // Safe while requests run: each request uses the values it finds when it
  // builds its headers. "" removes the Authorization header.
  void SetToken(std::string token) override;
  // Set after unlock; nullptr clears it (after lock).
  void SetSigner(Signer sign) override;

  const std::string& BaseURL() const { return base_url_; }

 private:
  // One request; returns the answer body of a 2xx answer.
  Result<std::string> Send(const Context& ctx, std::string_view method,
                           const std::string& wire_path, const std::string& signed_path,
                           const Json* body);
  template <class T>
  Result<T> SendFor(const Context& ctx, std::string_view method, const std::string& wire_path,
                    const std::string& signed_path, const Json* body);

  const std::string base_url_;
  const std::string user_agent_;
  const std::shared_ptr<http::HttpClient> http_;
  const std::function<WallTime()> now_;

  std::mutex mu_;  // guards token_ and sign_ only, never held across a request
  std::string token_;
  std::shared_ptr<const Signer> sign_;
};

// The proof message of a signed request: unix seconds, method, prefixed path
// and the body's SHA-256 in lower-case hex, joined by line feeds.
std::string ProofMessage(int64_t unix_seconds, std::string_view method,
                         std::string_view signed_path, std::string_view body);
// An account ID as one URL path segment.
std::string EscapeSegment(std::string_view segment);

}  // namespace vantor::api

#endif  // VANTOR_API_CLIENT_H_
