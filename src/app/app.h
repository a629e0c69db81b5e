// The account core: pairing state, the open vault, the last vault answer, the
// account list the page draws, one-click login and access sharing.
//
// Locking: mu_ guards paired_, unlocked_ and vault_ and is held only for short
// reads and writes, never across a service request, a store write, a sleep or
// typing; it is taken before the store's own mutex, never after it. The
// client's signer is installed and removed under mu_, together with the key,
// so the two never disagree.
#ifndef VANTOR_APP_APP_H_
#define VANTOR_APP_APP_H_

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "api/api.h"
#include "base/clock.h"
#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "clients/clients.h"
#include "store/store.h"
#include "typer/runner.h"
#include "vault/vault.h"

namespace vantor::app {

inline const Error ErrNotPaired = NewSentinel("app not paired");
inline const Error ErrLocked = NewSentinel("vault locked");
inline const Error ErrNoVaultKeys = NewSentinel("vault password not created on the site yet");
inline const Error ErrRisk = NewSentinel("risk notice not accepted");
inline const Error ErrUnsupported = NewSentinel("this server's client is not supported yet");
inline const Error ErrNoAccount = NewSentinel("account not found");
inline const Error ErrNoCalibration = NewSentinel("this client needs no field calibration");
inline const Error ErrNoLogin = NewSentinel("this account has no e-mail and password you can open");
inline const Error ErrNoTarget =
    NewSentinel("a grant needs one person or one team, and at least one account");

// The vault locks itself after this long without a use that needs it.
inline constexpr std::chrono::minutes kIdleLock{15};
// The field calibration's limit for the user's two clicks.
inline constexpr std::chrono::seconds kCalibrateTimeout{45};

struct Character {
  std::string name;
  int position = 0;
  int64_t level = 0;          // omitted when 0
  std::string vocation;       // omitted when empty
  std::string base_vocation;  // omitted when empty
};

struct Account {
  std::string id;
  std::string label;
  std::string server;
  std::string client;  // always written
  std::string owner;   // omitted when empty
  std::vector<Character> characters;
  std::string server_key;
  std::string server_name;
  bool can_login = false;
  std::string reason;             // omitted when empty
  std::string code;               // omitted when empty
  int64_t seconds_remaining = 0;  // omitted when 0
  bool calibrate = false;         // omitted when false
  bool calibrated = false;        // omitted when false
};

struct View {
  bool paired = false;
  bool unlocked = false;
  bool needs_keys = false;
  bool risk_accepted = false;
  std::vector<Account> accounts;  // written as null when empty
};
Json ToJson(const View& v);

struct Ref {
  std::string id;
  std::string name;
};
struct AccessGrant {
  std::string account_id;
  std::string account_label;
  std::string grant_id;
  std::string level;
};
struct AccessEntry {
  std::string kind;  // "person" or "team"
  std::string id;
  std::string name;
  std::vector<AccessGrant> grants;
};
struct AccessView {
  std::vector<AccessEntry> entries;
  std::vector<Ref> accounts;
  std::vector<Ref> teams;
};
Json ToJson(const AccessView& v);

// Whom a grant is for: exactly one member set.
struct Target {
  std::string email;
  std::string user_id;
  std::string team_id;
};

class App {
 public:
  using Sleep = std::function<void(std::chrono::milliseconds)>;

  // Reads the stored token: with one, the app starts paired. `clock` drives
  // the idle lock, which a task of the app's own watches from here on, and
  // the pauses between pairing polls; `sleep` the wait for a fresh one-time
  // code.
  static Result<std::unique_ptr<App>> New(std::shared_ptr<api::API> api,
                                          std::shared_ptr<store::Store> store,
                                          std::shared_ptr<typer::Runner> runner,
                                          const Clock* clock = nullptr, Sleep sleep = nullptr);

  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  Result<api::DeviceStart> Pair(const Context& ctx, std::string_view device_name);
  Result<void> WaitPaired(const Context& ctx, const api::DeviceStart& start);
  Result<void> Disconnect();
  Result<void> Unlock(const Context& ctx, std::string_view password);
  void Lock();
  // Called, without the app's lock, each time the vault locks itself after
  // a quarter hour without use (not for Lock, Disconnect or an unpairing,
  // which the page asked for or is told of by the call that met it). From
  // the idle task, or from the call that found the quarter hour over.
  // Replacing it (with nothing, before what it uses goes) waits for a call
  // of the old one in progress.
  void OnIdleLock(std::function<void()> notify);
  Result<void> Refresh(const Context& ctx);
  Result<void> AcceptRisk();
  // Does not count as use of the vault (the page refreshes it on a timer).
  View GetView();
  Result<void> SetPosition(std::string_view account_id, std::string_view character, int position);

  Result<void> Login(const Context& ctx, std::string_view account_id, std::string_view character);
  Result<void> Calibrate(const Context& ctx, std::string_view account_id,
                         std::function<void(const std::string&)> step);

  Result<AccessView> Access(const Context& ctx);
  // How many accounts were granted, and the first error.
  std::pair<int, Result<void>> Grant(const Context& ctx, const Target& target,
                                     std::string_view level,
                                     const std::vector<std::string>& account_ids);
  Result<void> Revoke(const Context& ctx, std::string_view account_id, std::string_view grant_id);

  // Exposed for tests.
  std::optional<typer::Spots> Spots(const clients::Profile& profile) const;
  Result<void> KeepSpots(const std::string& profile_id, const typer::Spots& s);
  Result<std::string> FreshCode(const Context& ctx, const std::string& account_id);
  Result<void> SharePending(const Context& ctx);

 private:
  App(std::shared_ptr<api::API> api, std::shared_ptr<store::Store> store,
      std::shared_ptr<typer::Runner> runner, const Clock* clock, Sleep sleep);

  // The open key, or ErrLocked. `use` marks a use that keeps the vault open.
  enum class Use { kPeek = 1, kUse = 2 };
  Result<std::shared_ptr<const vault::Unlocked>> OpenVault(Use use);
  Error Handle(Error err);
  std::shared_ptr<const api::VaultRecord> Kept();
  Result<std::pair<api::AccountRecord, clients::Profile>> Client(std::string_view account_id);
  int Position(const api::AccountRecord& account, std::string_view name) const;
  // Drops the key and removes the signer; mu_ held.
  void LockLocked();
  // The idle lock's own task: sleeps (on clock_) until the open vault's
  // quarter hour without use is over, and locks it then.
  void IdleLoop();

  const std::shared_ptr<api::API> api_;
  const std::shared_ptr<store::Store> store_;
  const std::shared_ptr<typer::Runner> runner_;
  const Clock* clock_;
  const Sleep sleep_;

  std::mutex mu_;
  bool paired_ = false;
  std::shared_ptr<const vault::Unlocked> unlocked_;
  std::shared_ptr<const api::VaultRecord> vault_ = std::make_shared<api::VaultRecord>();
  bool have_vault_ = false;  // a vault answer was fetched at all
  std::chrono::steady_clock::time_point last_use_{};

  // Taken without mu_ held, and held while the notifier runs.
  std::mutex notify_mu_;
  std::function<void()> idle_locked_;  // guarded by notify_mu_
  void NotifyIdleLock();

  std::condition_variable opened_;  // with mu_: the vault was unlocked, or stop
  bool stopping_ = false;
  ContextWith idle_stop_ = WithCancel(Context::Background());
  std::thread idle_;
};

// Helpers of the view, exposed for tests.
int DefaultPosition(const std::vector<std::string>& names, std::string_view name);
std::string BaseVocation(std::string_view vocation);

}  // namespace vantor::app

#endif  // VANTOR_APP_APP_H_
