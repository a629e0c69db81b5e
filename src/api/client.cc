#include "api/client.h"

#include <openssl/sha.h>

#include "base/base64.h"
#include "base/strings.h"

namespace vantor::api {
namespace {

std::string Sha256Hex(std::string_view data) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * SHA256_DIGEST_LENGTH);
  for (unsigned char b : digest) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

bool KeptInSegment(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-':
    case '_':
    case '.':
    case '~':
    case '$':
    case '&':
    case '+':
    case ':':
    case '=':
    case '@':
      return true;
    default:
      return false;
  }
}

std::string AccountPath(std::string_view id, std::string_view rest) {
  return "/accounts/" + EscapeSegment(id) + std::string(rest);
}

}  // namespace

std::string ServiceError::Text() const { return Format("api: %d %s", status, code.c_str()); }

const ServiceError* AsServiceError(const vantor::Error& err) { return As<ServiceError>(err); }

bool IsServiceError(const vantor::Error& err, int status, std::string_view code) {
  const ServiceError* e = As<ServiceError>(err);
  return e != nullptr && e->status == status && e->code == code;
}

std::string EscapeSegment(std::string_view segment) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : segment) {
    if (KeptInSegment(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::string ProofMessage(int64_t unix_seconds, std::string_view method,
                         std::string_view signed_path, std::string_view body) {
  return std::to_string(unix_seconds) + "\n" + std::string(method) + "\n" + kPathPrefix +
         std::string(signed_path) + "\n" + Sha256Hex(body);
}

Client::Client(std::string base_url, std::string user_agent, std::shared_ptr<http::HttpClient> http,
               std::function<WallTime()> now)
    : base_url_(std::move(base_url)),
      user_agent_(std::move(user_agent)),
      http_(std::move(http)),
      now_(now ? std::move(now) : [] { return std::chrono::system_clock::now(); }) {}

void Client::SetToken(std::string token) {
  std::lock_guard lock(mu_);
  token_ = std::move(token);
}

void Client::SetSigner(Signer sign) {
  auto shared = sign ? std::make_shared<const Signer>(std::move(sign)) : nullptr;
  std::lock_guard lock(mu_);
  sign_ = std::move(shared);
}

Result<std::string> Client::Send(const Context& ctx, std::string_view method,
                                 const std::string& wire_path, const std::string& signed_path,
                                 const Json* body) {
  http::HttpRequest req;
  req.method = std::string(method);
  req.url = base_url_ + kPathPrefix + wire_path;
  if (body != nullptr) req.body = WriteJson(*body);

  std::string token;
  std::shared_ptr<const Signer> sign;
  {
    std::lock_guard lock(mu_);
    token = token_;
    sign = sign_;
  }
  req.headers.emplace_back("Content-Type", "application/json");
  req.headers.emplace_back("User-Agent", user_agent_);
  if (!token.empty()) req.headers.emplace_back("Authorization", "Bearer " + token);

  if (method == "POST" && sign) {
    int64_t t = std::chrono::duration_cast<std::chrono::seconds>(now_().time_since_epoch()).count();
    std::string message = ProofMessage(t, method, signed_path, req.body);
    auto signature =
        (*sign)(std::span(reinterpret_cast<const uint8_t*>(message.data()), message.size()));
    if (!signature) return signature.error();
    req.headers.emplace_back("X-Vault-Proof", std::to_string(t) + "." + Base64Encode(*signature));
  }

  ASSIGN_OR_RETURN(http::HttpResponse res, http_->Do(ctx, req, kMaxAnswerBytes));
  if (res.status >= 300) {
    std::string code;
    if (auto parsed = ParseJson(res.body); parsed && parsed->is_object()) {
      if (auto it = parsed->find("code"); it != parsed->end() && it->is_string()) {
        code = it->get<std::string>();
      }
    }
    return MakeError<ServiceError>(res.status, std::move(code));
  }
  return std::move(res.body);
}

template <class T>
Result<T> Client::SendFor(const Context& ctx, std::string_view method, const std::string& wire_path,
                          const std::string& signed_path, const Json* body) {
  ASSIGN_OR_RETURN(std::string text, Send(ctx, method, wire_path, signed_path, body));
  ASSIGN_OR_RETURN(Json parsed, ParseJson(text));
  T out{};
  RETURN_IF_ERROR(Decode(parsed, out));
  return out;
}

Result<DeviceStart> Client::StartDevice(const Context& ctx, std::string_view name) {
  Json body = Json::object();
  body["name"] = std::string(name);
  return SendFor<DeviceStart>(ctx, "POST", "/devices/start", "/devices/start", &body);
}

Result<std::string> Client::PollDevice(const Context& ctx, std::string_view device_code) {
  Json body = Json::object();
  body["device_code"] = std::string(device_code);
  ASSIGN_OR_RETURN(std::string text, Send(ctx, "POST", "/devices/poll", "/devices/poll", &body));
  ASSIGN_OR_RETURN(Json parsed, ParseJson(text));
  RETURN_IF_ERROR(ExpectObject(parsed, "poll"));
  std::string token;
  if (!parsed.is_null()) RETURN_IF_ERROR(ReadMember(parsed, "token", token));
  return token;
}

Result<api::VaultRecord> Client::Vault(const Context& ctx) {
  return SendFor<api::VaultRecord>(ctx, "GET", "/vault", "/vault", nullptr);
}

Result<api::Code> Client::Code(const Context& ctx, std::string_view account_id) {
  std::string path = AccountPath(account_id, "/code");
  return SendFor<api::Code>(ctx, "GET", path, path, nullptr);
}

Result<Sealed> Client::Credentials(const Context& ctx, std::string_view account_id) {
  std::string path = AccountPath(account_id, "/credentials");
  Json body = Json::object();
  return SendFor<Sealed>(ctx, "POST", path, path, &body);
}

Result<std::vector<Team>> Client::Teams(const Context& ctx) {
  return SendFor<std::vector<Team>>(ctx, "GET", "/teams", "/teams", nullptr);
}

Result<void> Client::GrantAction(const Context& ctx, std::string_view account_id,
                                 const GrantRequest& request) {
  // The proof covers the ID as given; the wire carries it escaped.
  std::string wire = AccountPath(account_id, "/grants/actions");
  std::string signed_path = "/accounts/" + std::string(account_id) + "/grants/actions";
  Json body = Encode(request);
  RETURN_IF_ERROR(Send(ctx, "POST", wire, signed_path, &body));
  return Ok();
}

Result<void> Client::ShareKeys(const Context& ctx, std::string_view account_id,
                               const std::vector<KeyForReader>& keys) {
  Json body = Json::object();
  body["action"] = "share_keys";
  body["id"] = std::string(account_id);
  Json list = Json::array();
  for (const auto& k : keys) list.push_back(Encode(k));
  body["keys"] = std::move(list);
  RETURN_IF_ERROR(Send(ctx, "POST", "/accounts/actions", "/accounts/actions", &body));
  return Ok();
}

}  // namespace vantor::api
