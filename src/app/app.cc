#include "app/app.h"

#include <algorithm>
#include <thread>

#include "api/client.h"
#include "base/strings.h"

namespace vantor::app {
namespace {

constexpr const char* kBaseVocations[] = {"Knight", "Paladin", "Sorcerer", "Druid", "Monk"};

// Clients shared by several servers show one name for all of them.
std::string SharedClientName(const std::string& id) {
  if (id == "deusot") return "DeusOT / DeusOld";
  return "";
}

bool IsCode(const Error& err, std::string_view code) {
  const api::ServiceError* e = api::AsServiceError(err);
  return e != nullptr && e->code == code;
}

}  // namespace

int DefaultPosition(const std::vector<std::string>& names, std::string_view name) {
  std::vector<std::pair<std::string, std::string>> sorted;
  sorted.reserve(names.size());
  for (const auto& n : names) sorted.emplace_back(FoldCase(n), n);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = 0; i < sorted.size(); ++i) {
    if (sorted[i].second == name) return static_cast<int>(i);
  }
  return 0;
}

std::string BaseVocation(std::string_view vocation) {
  std::string lower = FoldCase(vocation);
  for (const char* base : kBaseVocations) {
    if (lower.find(FoldCase(base)) != std::string::npos) return base;
  }
  return "";
}

App::App(std::shared_ptr<api::API> api, std::shared_ptr<store::Store> store,
         std::shared_ptr<typer::Runner> runner, const Clock* clock, Sleep sleep)
    : api_(std::move(api)),
      store_(std::move(store)),
      runner_(std::move(runner)),
      clock_(clock != nullptr ? clock : &SystemClock::Instance()),
      sleep_(sleep ? std::move(sleep)
                   : [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }) {}

Result<std::unique_ptr<App>> App::New(std::shared_ptr<api::API> api,
                                      std::shared_ptr<store::Store> store,
                                      std::shared_ptr<typer::Runner> runner, const Clock* clock,
                                      Sleep sleep) {
  std::unique_ptr<App> a(
      new App(std::move(api), std::move(store), std::move(runner), clock, std::move(sleep)));
  ASSIGN_OR_RETURN(std::string token, a->store_->Token());
  if (!token.empty()) {
    a->api_->SetToken(token);
    a->paired_ = true;
  }
  WipeString(token);
  a->idle_ = std::thread([app = a.get()] { app->IdleLoop(); });
  return a;
}

App::~App() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  idle_stop_.cancel();
  opened_.notify_all();
  if (idle_.joinable()) idle_.join();
}

void App::LockLocked() {
  unlocked_.reset();
  api_->SetSigner(nullptr);
}

void App::OnIdleLock(std::function<void()> notify) {
  std::lock_guard lock(notify_mu_);
  idle_locked_ = std::move(notify);
}

void App::NotifyIdleLock() {
  std::lock_guard lock(notify_mu_);
  if (idle_locked_) idle_locked_();
}

void App::IdleLoop() {
  std::unique_lock lock(mu_);
  while (!stopping_) {
    if (!unlocked_) {
      opened_.wait(lock);
      continue;
    }
    auto due = last_use_ + kIdleLock;
    if (clock_->Monotonic() >= due) {
      LockLocked();
      // The page still shows an open vault: it hears of the lock now, not at
      // the next click that would fail.
      lock.unlock();
      NotifyIdleLock();
      lock.lock();
      continue;
    }
    // A use while asleep moves the quarter hour on: waking early only means
    // looking again.
    lock.unlock();
    (void)clock_->WaitUntil(idle_stop_.ctx, due);
    lock.lock();
  }
}

Result<std::shared_ptr<const vault::Unlocked>> App::OpenVault(Use use) {
  bool idle_locked = false;
  {
    std::lock_guard lock(mu_);
    auto now = clock_->Monotonic();
    // The idle task may not have woken yet (a suspended PC): the deadline is
    // checked here as well.
    if (unlocked_ && now - last_use_ >= kIdleLock) {
      LockLocked();
      idle_locked = true;
    }
    if (unlocked_) {
      if (use == Use::kUse) last_use_ = now;
      return unlocked_;
    }
  }
  if (idle_locked) NotifyIdleLock();
  return ErrLocked;
}

Error App::Handle(Error err) {
  if (!api::IsServiceError(err, 401, "DEVICE_UNPAIRED")) return err;
  {
    std::lock_guard lock(mu_);
    paired_ = false;
    LockLocked();
  }
  (void)store_->SetToken("");  // forgetting is best effort; the state above is what counts
  return ErrNotPaired;
}

std::shared_ptr<const api::VaultRecord> App::Kept() {
  std::lock_guard lock(mu_);
  return vault_;
}

Result<api::DeviceStart> App::Pair(const Context& ctx, std::string_view device_name) {
  return api_->StartDevice(ctx, device_name);
}

Result<void> App::WaitPaired(const Context& ctx, const api::DeviceStart& start) {
  auto pause =
      std::chrono::seconds(std::clamp<int64_t>(start.interval, 2, api::kMaxPollIntervalSeconds));
  for (;;) {
    auto token = api_->PollDevice(ctx, start.device_code);
    if (token) {
      RETURN_IF_ERROR(store_->SetToken(*token));
      api_->SetToken(*token);
      WipeString(*token);
      std::lock_guard lock(mu_);
      paired_ = true;
      return Ok();
    }
    if (!IsCode(token.error(), "DEVICE_PENDING") && !IsCode(token.error(), "RATE_LIMITED")) {
      return token.error();
    }
    // On the app's clock, so that tests move time instead of waiting it out.
    RETURN_IF_ERROR(clock_->WaitUntil(ctx, clock_->Monotonic() + pause));
  }
}

Result<void> App::Disconnect() {
  {
    std::lock_guard lock(mu_);
    LockLocked();
    paired_ = false;
    api_->SetToken("");
  }
  return store_->SetToken("");
}

Result<void> App::Unlock(const Context& ctx, std::string_view password) {
  auto v = api_->Vault(ctx);
  if (!v) return Handle(v.error());
  if (!v->keys) return ErrNoVaultKeys;
  ASSIGN_OR_RETURN(std::unique_ptr<vault::Unlocked> key, vault::Unlock(password, *v->keys));
  std::shared_ptr<const vault::Unlocked> shared = std::move(key);
  // The signer does not keep the key alive: a request that copied it just
  // before a lock fails instead of signing with a dropped key.
  api::Signer signer = [weak = std::weak_ptr<const vault::Unlocked>(shared)](
                           std::span<const uint8_t> m) -> Result<std::vector<uint8_t>> {
    auto k = weak.lock();
    if (!k) return ErrLocked;
    return k->Sign(m);
  };
  {
    // Key and signer change together, so a Lock running at the same moment
    // either comes first (and this unlock wins whole) or second (and removes
    // both).
    std::lock_guard lock(mu_);
    unlocked_ = shared;
    api_->SetSigner(std::move(signer));
    vault_ = std::make_shared<const api::VaultRecord>(std::move(*v));
    have_vault_ = true;
    last_use_ = clock_->Monotonic();
  }
  opened_.notify_all();
  (void)SharePending(ctx);
  return Ok();
}

void App::Lock() {
  std::lock_guard lock(mu_);
  LockLocked();
}

Result<void> App::Refresh(const Context& ctx) {
  auto v = api_->Vault(ctx);
  if (!v) return Handle(v.error());
  std::lock_guard lock(mu_);
  vault_ = std::make_shared<const api::VaultRecord>(std::move(*v));
  have_vault_ = true;
  return Ok();
}

Result<void> App::AcceptRisk() { return store_->AcceptRisk(); }

Result<void> App::SetPosition(std::string_view account_id, std::string_view character,
                              int position) {
  return store_->SetPosition(account_id, character, std::max(position, 0));
}

int App::Position(const api::AccountRecord& account, std::string_view name) const {
  if (auto p = store_->Position(account.id, name)) return *p;
  return DefaultPosition(account.characters, name);
}

View App::GetView() {
  View view;
  view.unlocked = OpenVault(Use::kPeek).has_value();
  std::shared_ptr<const api::VaultRecord> v;
  {
    std::lock_guard lock(mu_);
    view.risk_accepted = store_->RiskAccepted();
    view.paired = paired_;
    view.needs_keys = paired_ && have_vault_ && vault_->has_accounts && !vault_->keys;
    v = vault_;
  }
  for (const auto& a : v->accounts) {
    Account row;
    row.id = a.id;
    row.label = a.label;
    row.server = a.server;
    // The service names the owner on every account; the page says whose it
    // is only for accounts shared with this user.
    if (a.access != "owner") row.owner = a.owner_name;
    if (a.code) {
      row.code = a.code->code;
      row.seconds_remaining = a.code->seconds_remaining;
    }
    if (a.character_info) {
      for (const auto& c : *a.character_info) {
        row.characters.push_back(
            {c.name, Position(a, c.name), c.level, c.vocation, BaseVocation(c.vocation)});
      }
    } else {
      for (const auto& name : a.characters) {
        row.characters.push_back({name, Position(a, name), 0, "", ""});
      }
    }
    auto profile = clients::ForServer(a.server);
    if (profile) {
      row.server_key = profile->id;
      row.server_name = SharedClientName(profile->id);
      if (row.server_name.empty()) row.server_name = profile->name;
    } else {
      row.server_key = row.server_name = FoldCase(TrimSpace(a.server));
    }
    if (!profile) {
      row.reason = "unsupported";
    } else if (a.legacy_login || a.key_pending) {
      row.reason = "waiting_owner";
    } else if (!a.has_email || !a.has_password) {
      row.reason = "no_login";
    } else if (a.access == "code") {
      row.reason = "code_only";
    } else {
      row.can_login = true;
    }
    if (profile) {
      row.client = profile->name;
      if (profile->engine == clients::Engine::kOTClient) {
        row.calibrate = true;
        row.calibrated = store_->Calibration(profile->id).has_value();
      }
    }
    view.accounts.push_back(std::move(row));
  }
  return view;
}

Json ToJson(const View& v) {
  Json j = Json::object();
  j["paired"] = v.paired;
  j["unlocked"] = v.unlocked;
  j["needs_keys"] = v.needs_keys;
  j["risk_accepted"] = v.risk_accepted;
  if (v.accounts.empty()) {
    j["accounts"] = nullptr;
    return j;
  }
  Json list = Json::array();
  for (const auto& a : v.accounts) {
    Json row = Json::object();
    row["id"] = a.id;
    row["label"] = a.label;
    row["server"] = a.server;
    row["client"] = a.client;
    if (!a.owner.empty()) row["owner"] = a.owner;
    Json chars = Json::array();
    for (const auto& c : a.characters) {
      Json cj = Json::object();
      cj["name"] = c.name;
      cj["position"] = c.position;
      if (c.level != 0) cj["level"] = c.level;
      if (!c.vocation.empty()) cj["vocation"] = c.vocation;
      if (!c.base_vocation.empty()) cj["base_vocation"] = c.base_vocation;
      chars.push_back(std::move(cj));
    }
    row["characters"] = std::move(chars);
    row["server_key"] = a.server_key;
    row["server_name"] = a.server_name;
    row["can_login"] = a.can_login;
    if (!a.reason.empty()) row["reason"] = a.reason;
    if (!a.code.empty()) row["code"] = a.code;
    if (a.seconds_remaining != 0) row["seconds_remaining"] = a.seconds_remaining;
    if (a.calibrate) row["calibrate"] = true;
    if (a.calibrated) row["calibrated"] = true;
    list.push_back(std::move(row));
  }
  j["accounts"] = std::move(list);
  return j;
}

}  // namespace vantor::app
