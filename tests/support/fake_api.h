// A scripted service for the account core's tests: answers are set per
// operation (a queue, then a standing answer), and every call is recorded.
#ifndef VANTOR_TESTS_SUPPORT_FAKE_API_H_
#define VANTOR_TESTS_SUPPORT_FAKE_API_H_

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "api/api.h"
#include "api/client.h"

namespace vantor::testing {

// A service error as the client reports it.
inline Error ServiceError(int status, std::string code) {
  return MakeError<api::ServiceError>(status, std::move(code));
}

template <class T>
class Script {
 public:
  void Push(Result<T> r) {
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(r));
  }
  void Always(Result<T> r) {
    std::lock_guard lock(mu_);
    standing_ = std::move(r);
  }
  Result<T> Next() {
    std::lock_guard lock(mu_);
    if (!queue_.empty()) {
      Result<T> r = std::move(queue_.front());
      queue_.pop_front();
      return r;
    }
    return standing_;
  }

 private:
  std::mutex mu_;
  std::deque<Result<T>> queue_;
  Result<T> standing_ = Errorf("fake api: no answer scripted");
};

class FakeAPI final : public api::API {
 public:
  std::mutex mu;
  std::vector<std::string> calls;  // "Vault", "Code a1", "GrantAction a1 set"...
  std::vector<std::pair<std::string, std::vector<api::KeyForReader>>> shared;
  std::vector<api::GrantRequest> grants;
  std::string token;
  api::Signer signer;

  Script<api::DeviceStart> start;
  Script<std::string> poll;
  Script<api::VaultRecord> vault;
  Script<api::Code> code;
  Script<api::Sealed> credentials;
  // Runs as each credentials request arrives, before its answer (a test may
  // hold a login there).
  std::function<void()> on_credentials;
  Script<std::vector<api::Team>> teams;
  Script<void> grant;
  Script<void> share;
  // Vault then waits, like a request to a service that does not answer,
  // until its context ends.
  std::atomic<bool> block_vault = false;

  FakeAPI() {
    grant.Always(Ok());
    share.Always(Ok());
    teams.Always(std::vector<api::Team>{});
  }

  void Record(std::string call) {
    std::lock_guard lock(mu);
    calls.push_back(std::move(call));
  }
  size_t Count(const std::string& prefix) {
    std::lock_guard lock(mu);
    size_t n = 0;
    for (const auto& c : calls) n += c.rfind(prefix, 0) == 0;
    return n;
  }

  Result<api::DeviceStart> StartDevice(const Context&, std::string_view name) override {
    Record("StartDevice " + std::string(name));
    return start.Next();
  }
  Result<std::string> PollDevice(const Context&, std::string_view code) override {
    Record("PollDevice " + std::string(code));
    return poll.Next();
  }
  Result<api::VaultRecord> Vault(const Context& ctx) override {
    Record("Vault");
    if (block_vault) return ctx.WaitDone();
    return vault.Next();
  }
  Result<api::Code> Code(const Context&, std::string_view id) override {
    Record("Code " + std::string(id));
    return code.Next();
  }
  Result<api::Sealed> Credentials(const Context&, std::string_view id) override {
    Record("Credentials " + std::string(id));
    if (on_credentials) on_credentials();
    return credentials.Next();
  }
  Result<std::vector<api::Team>> Teams(const Context&) override {
    Record("Teams");
    return teams.Next();
  }
  Result<void> GrantAction(const Context&, std::string_view id,
                           const api::GrantRequest& r) override {
    Record("GrantAction " + std::string(id) + " " + r.action);
    {
      std::lock_guard lock(mu);
      grants.push_back(r);
    }
    return grant.Next();
  }
  Result<void> ShareKeys(const Context&, std::string_view id,
                         const std::vector<api::KeyForReader>& keys) override {
    Record("ShareKeys " + std::string(id));
    {
      std::lock_guard lock(mu);
      shared.emplace_back(std::string(id), keys);
    }
    return share.Next();
  }
  void SetToken(std::string t) override {
    std::lock_guard lock(mu);
    token = std::move(t);
  }
  void SetSigner(api::Signer s) override {
    std::lock_guard lock(mu);
    signer = std::move(s);
  }
};

}  // namespace vantor::testing

#endif  // VANTOR_TESTS_SUPPORT_FAKE_API_H_
