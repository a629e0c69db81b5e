#include "app/app.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "api/client.h"
#include "support/fake_api.h"
#include "support/plain_protector.h"
#include "support/temp_dir.h"
#include "support/test_crypto.h"

namespace vantor::app {
namespace {

using namespace std::chrono_literals;
using testing::FakeAPI;
using testing::PlainProtector;
using testing::ServiceError;

// A clock the test moves; whoever sleeps on it wakes when it is moved.
class MovingClock final : public Clock {
 public:
  std::chrono::system_clock::time_point Now() const override {
    std::lock_guard lock(mu_);
    return std::chrono::system_clock::time_point{} + offset_;
  }
  std::chrono::steady_clock::time_point Monotonic() const override {
    std::lock_guard lock(mu_);
    return std::chrono::steady_clock::time_point{} + offset_;
  }
  Result<void> WaitUntil(const Context& ctx,
                         std::chrono::steady_clock::time_point when) const override {
    std::unique_lock lock(mu_);
    auto sleeper = sleepers_.insert(when);
    Result<void> out = Ok();
    while (std::chrono::steady_clock::time_point{} + offset_ < when) {
      if (auto err = ctx.Err()) {
        out = *err;
        break;
      }
      moved_.wait_for(lock, 5ms);  // also looks at the context now and then
    }
    sleepers_.erase(sleeper);
    return out;
  }
  void Advance(std::chrono::milliseconds d) {
    {
      std::lock_guard lock(mu_);
      offset_ += d;
    }
    moved_.notify_all();
  }
  // Moves the clock to the earliest wake-up time of those sleeping on it now;
  // false when nobody sleeps.
  bool WakeFirstSleeper() {
    {
      std::lock_guard lock(mu_);
      if (sleepers_.empty()) return false;
      auto first = *sleepers_.begin() - std::chrono::steady_clock::time_point{};
      offset_ = std::max(offset_, std::chrono::duration_cast<std::chrono::milliseconds>(first));
    }
    moved_.notify_all();
    return true;
  }

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable moved_;
  std::chrono::milliseconds offset_{1000000};
  mutable std::multiset<std::chrono::steady_clock::time_point> sleepers_;
};

// Runs f on a thread of its own while the clock wakes each of its sleeps at
// once, and returns what f returned: timed waits take no real time.
template <class F>
auto WakingSleepers(MovingClock& clock, F f) {
  std::optional<decltype(f())> out;
  std::atomic<bool> done = false;
  std::thread worker([&] {
    out.emplace(f());
    done = true;
  });
  while (!done) {
    clock.WakeFirstSleeper();
    std::this_thread::sleep_for(1ms);
  }
  worker.join();
  return std::move(*out);
}

// Waits (in real time) until `done` holds, up to a few seconds.
template <class F>
bool Eventually(F done) {
  for (int i = 0; i < 500; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

class RecordingRunner final : public typer::Runner {
 public:
  std::vector<typer::Request> runs;
  Result<void> answer = Ok();
  Result<typer::Spots> calibration = typer::Spots{{10, 20}, {10, 40}, 100, 200, 1.5};
  int calibrations = 0;
  Result<void> Run(const Context&, typer::Request request) override {
    runs.push_back(std::move(request));
    return answer;
  }
  Result<typer::Spots> Calibrate(const Context&, const clients::Profile&, std::chrono::milliseconds,
                                 std::function<void(const std::string&)> step) override {
    ++calibrations;
    step("email");
    return calibration;
  }
};

api::AccountRecord MakeAccount(std::string id, std::string server,
                               std::vector<std::string> names = {}) {
  api::AccountRecord a;
  a.id = std::move(id);
  a.label = "Label " + a.id;
  a.server = std::move(server);
  a.characters = std::move(names);
  a.access = "owner";
  a.has_email = a.has_password = true;
  return a;
}

const Context& Bg() {
  static Context c = Context::Background();
  return c;
}

// One vault key chain for the whole file (unlocking takes a quarter second).
const testing::TestVault& Material() {
  static testing::TestVault v = testing::MakeVault("pw", testing::TestRsa().private_pkcs8);
  return v;
}

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override { Reopen(); }
  void Reopen(std::string token = "") {
    store_ = std::shared_ptr<store::Store>(
        store::Store::Open(dir_ / "settings.json", std::make_shared<PlainProtector>()).value());
    if (!token.empty()) {
      ASSERT_TRUE(store_->SetToken(token));
    }
    api_ = std::make_shared<FakeAPI>();
    runner_ = std::make_shared<RecordingRunner>();
    app_ = App::New(api_, store_, runner_, &clock_, [this](std::chrono::milliseconds d) {
             slept_.push_back(d);
           }).value();
  }
  api::VaultRecord VaultWith(std::vector<api::AccountRecord> accounts, bool keys = true) {
    api::VaultRecord v;
    v.accounts = std::move(accounts);
    v.has_accounts = true;
    if (keys) v.keys = Material().keys;
    return v;
  }
  void UnlockWith(api::VaultRecord v) {
    api_->vault.Push(std::move(v));
    auto r = app_->Unlock(Bg(), "pw");
    ASSERT_TRUE(r) << r.error().Message();
  }

  testing::TempDir dir_;
  MovingClock clock_;
  std::vector<std::chrono::milliseconds> slept_;
  std::shared_ptr<store::Store> store_;
  std::shared_ptr<FakeAPI> api_;
  std::shared_ptr<RecordingRunner> runner_;
  std::unique_ptr<App> app_;
};

TEST_F(AppTest, StoredTokenMeansPairedAtOnce) {
  EXPECT_FALSE(app_->GetView().paired);
  Reopen("tok");
  EXPECT_TRUE(app_->GetView().paired);
  EXPECT_EQ(api_->token, "tok");
  EXPECT_TRUE(api_->calls.empty()) << "no request needed";
}

TEST_F(AppTest, UnpairedOnlyByDeviceUnpaired) {
  Reopen("tok");
  UnlockWith(VaultWith({MakeAccount("a1", "")}));
  api_->vault.Push(ServiceError(401, "OTHER"));
  auto r = app_->Refresh(Bg());
  EXPECT_TRUE(api::IsServiceError(r.error(), 401, "OTHER"));
  EXPECT_TRUE(app_->GetView().paired);
  EXPECT_TRUE(app_->GetView().unlocked);

  api_->vault.Push(ServiceError(401, "DEVICE_UNPAIRED"));
  r = app_->Refresh(Bg());
  ASSERT_FALSE(r);
  EXPECT_TRUE(Is(r.error(), ErrNotPaired));
  View v = app_->GetView();
  EXPECT_FALSE(v.paired);
  EXPECT_FALSE(v.unlocked);
  EXPECT_EQ(v.accounts.size(), 1u) << "the kept answer survives";
  EXPECT_EQ(store_->Token().value(), "");
}

TEST_F(AppTest, WaitPairedPollsOnAndKeepsTheToken) {
  api_->poll.Push(ServiceError(400, "DEVICE_PENDING"));
  api_->poll.Push(ServiceError(429, "RATE_LIMITED"));
  api_->poll.Push(std::string("new-token"));
  auto start = clock_.Monotonic();
  auto r = WakingSleepers(
      clock_, [&] { return app_->WaitPaired(Bg(), {.device_code = "dc", .interval = 0}); });
  auto took = clock_.Monotonic() - start;
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_GE(took, 4s) << "an interval of 0 waits 2 s, and so after RATE_LIMITED";
  EXPECT_LT(took, 6s) << "RATE_LIMITED does not lengthen the wait";
  EXPECT_EQ(api_->Count("PollDevice dc"), 3u);
  EXPECT_TRUE(app_->GetView().paired);
  EXPECT_EQ(store_->Token().value(), "new-token");
  EXPECT_EQ(api_->token, "new-token");

  api_->poll.Push(ServiceError(400, "DEVICE_EXPIRED"));
  r = app_->WaitPaired(Bg(), {.device_code = "dc", .interval = 5});
  EXPECT_TRUE(api::IsServiceError(r.error(), 400, "DEVICE_EXPIRED"));

  api_->poll.Always(ServiceError(400, "DEVICE_PENDING"));
  auto [ctx, cancel] = WithTimeout(Context::Background(), 300ms);
  r = app_->WaitPaired(ctx, {.device_code = "dc", .interval = 5});
  EXPECT_TRUE(Is(r.error(), ErrDeadlineExceeded));
}

TEST_F(AppTest, DisconnectLocksAndForgets) {
  Reopen("tok");
  UnlockWith(VaultWith({MakeAccount("a1", "")}));
  ASSERT_TRUE(app_->Disconnect());
  View v = app_->GetView();
  EXPECT_FALSE(v.paired);
  EXPECT_FALSE(v.unlocked);
  EXPECT_EQ(api_->token, "");
  EXPECT_FALSE(api_->signer);
  EXPECT_EQ(store_->Token().value(), "");
  EXPECT_EQ(v.accounts.size(), 1u) << "the kept answer stays listed";
}

TEST_F(AppTest, UnlockFailuresChangeNothing) {
  api_->vault.Push(VaultWith({MakeAccount("a1", "")}, /*keys=*/false));
  auto r = app_->Unlock(Bg(), "pw");
  EXPECT_TRUE(Is(r.error(), ErrNoVaultKeys));
  api_->vault.Push(VaultWith({}));
  r = app_->Unlock(Bg(), "wrong");
  EXPECT_TRUE(Is(r.error(), vault::ErrWrongPassword));
  EXPECT_FALSE(app_->GetView().unlocked);
  EXPECT_FALSE(api_->signer);
}

TEST_F(AppTest, NeedsKeysAndNullAccounts) {
  Reopen("tok");
  View v = app_->GetView();
  EXPECT_FALSE(v.needs_keys) << "nothing fetched yet";
  EXPECT_EQ(WriteJson(ToJson(v)),
            R"({"paired":true,"unlocked":false,"needs_keys":false,"risk_accepted":false,)"
            R"("accounts":null})");
  api_->vault.Push(VaultWith({}, /*keys=*/false));
  ASSERT_TRUE(app_->Refresh(Bg()));
  EXPECT_TRUE(app_->GetView().needs_keys) << "an empty accounts array counts";
  api::VaultRecord no_array;
  api_->vault.Push(no_array);
  ASSERT_TRUE(app_->Refresh(Bg()));
  EXPECT_FALSE(app_->GetView().needs_keys);
}

// Accounts of one vault answer as the view shows them: each row changes a
// plain owned account (MakeAccount) and names what the view must say of it.
TEST_F(AppTest, ViewRows) {
  struct Row {
    const char* name;
    api::AccountRecord account;
    std::function<void(api::AccountRecord&)> change;
    bool can_login;
    const char* reason;
    const char* key;  // server_key
    const char* server_name;
    const char* client;
  };
  const Row rows[] = {
      {"own account on the official server", MakeAccount("a1", "Global", {"bob", "Alice", "Carl"}),
       [](auto& a) { a.owner_name = "Me"; }, true, "", "official", "Tibia", "Tibia"},
      {"unknown server, no e-mail", MakeAccount("a2", " Antica ", {}),
       [](auto& a) { a.has_email = false; }, false, "unsupported", "antica", "antica", ""},
      {"DeusOT account whose key the owner has not given yet", MakeAccount("a3", "DeusOld"),
       [](auto& a) {
         a.key_pending = true;
         a.has_password = false;
       },
       false, "waiting_owner", "deusot", "DeusOT / DeusOld", "DeusOT"},
      {"code-only access to a RubinOT account", MakeAccount("a4", "rubinot", {"x"}),
       [](auto& a) {
         a.character_info = std::vector<api::CharacterRecord>{};
         a.access = "code";
         a.owner_name = "Ana";
         a.code = api::Code{"123456", "", 17};
       },
       false, "code_only", "rubinot", "RubinOT", "RubinOT"},
      {"RubinOT account without a password", MakeAccount("a5", "RubinOT"),
       [](auto& a) { a.has_password = false; }, false, "no_login", "rubinot", "RubinOT", "RubinOT"},
      {"characters with level and vocation", MakeAccount("a6", ""),
       [](auto& a) {
         a.character_info = std::vector<api::CharacterRecord>{
             {"Sir Hal", 412, "Elite Knight"}, {"Ze", 8, "Exalted Monk"}, {"No", 1, "None"}};
       },
       true, "", "official", "Tibia", "Tibia"},
      {"unknown server with an accent", MakeAccount("a7", " ÉBANO "), [](auto&) {}, false,
       "unsupported", "ébano", "ébano", ""},
  };
  std::vector<api::AccountRecord> accounts;
  for (const auto& row : rows) {
    accounts.push_back(row.account);
    row.change(accounts.back());
  }
  ASSERT_TRUE(store_->SetCalibration("rubinot", {{0.5, 0.5}, {0.5, 0.6}, 800, 600, 1}));
  ASSERT_TRUE(store_->SetPosition("a6", "Ze", 5));
  api_->vault.Push(VaultWith(accounts));
  ASSERT_TRUE(app_->Refresh(Bg()));
  View v = app_->GetView();
  ASSERT_EQ(v.accounts.size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    const Account& a = v.accounts[i];
    SCOPED_TRACE(row.name);
    EXPECT_EQ(a.id, row.account.id) << "the vault's order";
    EXPECT_EQ(a.can_login, row.can_login);
    EXPECT_EQ(a.reason, row.reason);
    EXPECT_EQ(a.server_key, row.key);
    EXPECT_EQ(a.server_name, row.server_name);
    EXPECT_EQ(a.client, row.client);
  }
  auto account = [&](std::string_view id) -> const Account& {
    static const Account kNone;
    for (const auto& a : v.accounts) {
      if (a.id == id) return a;
    }
    ADD_FAILURE() << "no account " << id;
    return kNone;
  };

  // Character positions: the client lists them by name, caselessly.
  const auto& own = account("a1");
  ASSERT_EQ(own.characters.size(), 3u);
  EXPECT_EQ(own.characters[0].position, 1);  // bob
  EXPECT_EQ(own.characters[1].position, 0);  // Alice
  EXPECT_EQ(own.characters[2].position, 2);  // Carl
  EXPECT_FALSE(own.calibrate);

  const auto& code_only = account("a4");
  EXPECT_TRUE(code_only.characters.empty()) << "character_info present but empty wins";
  EXPECT_TRUE(code_only.calibrate);
  EXPECT_TRUE(code_only.calibrated);
  EXPECT_TRUE(account("a3").calibrate);
  EXPECT_FALSE(account("a3").calibrated);

  const auto& detailed = account("a6");
  EXPECT_EQ(detailed.characters[0].base_vocation, "Knight");
  EXPECT_EQ(detailed.characters[1].base_vocation, "Monk");
  EXPECT_EQ(detailed.characters[1].position, 5) << "stored position wins";
  EXPECT_EQ(detailed.characters[2].base_vocation, "");

  // The JSON the page reads: member order, and what is left out when empty.
  Json j = ToJson(v);
  auto json = [&](std::string_view id) {
    for (const auto& a : j["accounts"]) {
      if (a["id"] == std::string(id)) return a;
    }
    ADD_FAILURE() << "no account " << id << " in the JSON";
    return Json();
  };
  EXPECT_EQ(
      WriteJson(json("a2")),
      R"({"id":"a2","label":"Label a2","server":" Antica ","client":"","characters":[],)"
      R"("server_key":"antica","server_name":"antica","can_login":false,"reason":"unsupported"})");
  EXPECT_EQ(WriteJson(json("a4")),
            R"({"id":"a4","label":"Label a4","server":"rubinot","client":"RubinOT","owner":"Ana",)"
            R"("characters":[],"server_key":"rubinot","server_name":"RubinOT","can_login":false,)"
            R"("reason":"code_only","code":"123456","seconds_remaining":17,"calibrate":true,)"
            R"("calibrated":true})");
  EXPECT_FALSE(json("a1").contains("owner")) << "an own account names no owner";
  EXPECT_EQ(WriteJson(json("a6")["characters"][0]),
            R"({"name":"Sir Hal","position":0,"level":412,"vocation":"Elite Knight",)"
            R"("base_vocation":"Knight"})");
}

TEST(ViewHelpersTest, DefaultPositionAndBaseVocation) {
  std::vector<std::string> names = {"bob", "Alice", "Carl", "alice"};
  EXPECT_EQ(DefaultPosition(names, "Carl"), 3);
  EXPECT_EQ(DefaultPosition(names, "bob"), 2);
  EXPECT_EQ(DefaultPosition(names, "nobody"), 0);
  const std::pair<const char*, const char*> rows[] = {{"Elite Knight", "Knight"},
                                                      {"royal paladin", "Paladin"},
                                                      {"MASTER SORCERER", "Sorcerer"},
                                                      {"Elder Druid", "Druid"},
                                                      {"Exalted Monk", "Monk"},
                                                      {"None", ""},
                                                      {"", ""}};
  for (auto [voc, base] : rows) EXPECT_EQ(BaseVocation(voc), base) << voc;
}

TEST(ViewHelpersTest, AccentedNamesSortByTheirCaselessForm) {
  const struct {
    const char* name;
    std::vector<std::string> names;
    std::vector<int> positions;  // of each name, in the given order
  } rows[] = {
      {"accented capital after accented small", {"Érica", "álvaro", "Bruno"}, {2, 1, 0}},
      {"plain before accented", {"Ângela", "ana", "Zé"}, {2, 0, 1}},
      {"folded equal keep their order", {"ÉRICA", "érica"}, {0, 1}},
      {"cedilla", {"Çarlos", "çao", "Caio"}, {2, 1, 0}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    for (size_t i = 0; i < row.names.size(); ++i) {
      EXPECT_EQ(DefaultPosition(row.names, row.names[i]), row.positions[i]) << row.names[i];
    }
  }
}

TEST_F(AppTest, LoginChecksInOrder) {
  auto r = app_->Login(Bg(), "a1", "bob");
  EXPECT_TRUE(Is(r.error(), ErrRisk)) << "risk first, even while locked";
  ASSERT_TRUE(app_->AcceptRisk());
  r = app_->Login(Bg(), "a1", "bob");
  EXPECT_TRUE(Is(r.error(), ErrLocked));
  UnlockWith(VaultWith({MakeAccount("a1", "Global", {"bob"}), MakeAccount("a2", "Antica")}));
  EXPECT_TRUE(Is(app_->Login(Bg(), "zz", "").error(), ErrNoAccount));
  EXPECT_TRUE(Is(app_->Login(Bg(), "a2", "").error(), ErrUnsupported));
  EXPECT_EQ(api_->Count("Credentials"), 0u);

  const auto& pub = testing::TestRsa().public_b64;
  api_->credentials.Push(testing::SealCredentials(pub, "e@x", "", "notes"));
  EXPECT_TRUE(Is(app_->Login(Bg(), "a1", "bob").error(), ErrNoLogin));
  api_->credentials.Push(ServiceError(401, "DEVICE_UNPAIRED"));
  EXPECT_TRUE(Is(app_->Login(Bg(), "a1", "bob").error(), ErrNotPaired));
  EXPECT_TRUE(runner_->runs.empty()) << "nothing typed";
}

TEST_F(AppTest, LoginBuildsTheRequest) {
  ASSERT_TRUE(app_->AcceptRisk());
  auto secret = MakeAccount("a1", "RubinOT", {"bob", "Alice"});
  secret.has_secret = true;
  UnlockWith(VaultWith({secret, MakeAccount("a2", "Global", {"x"})}));
  ASSERT_TRUE(store_->SetCalibration("rubinot", {{0.25, 0.5}, {0.25, 0.75}, 801, 600, 0}));
  const auto& pub = testing::TestRsa().public_b64;
  api_->credentials.Always(testing::SealCredentials(pub, "e@x", "p4ss", ""));

  ASSERT_TRUE(app_->Login(Bg(), "a1", "bob"));
  ASSERT_TRUE(app_->Login(Bg(), "a2", ""));
  ASSERT_EQ(runner_->runs.size(), 2u);
  auto& first = runner_->runs[0];
  EXPECT_EQ(first.profile.id, "rubinot");
  EXPECT_EQ(first.email.str(), "e@x");
  EXPECT_EQ(first.password.str(), "p4ss");
  EXPECT_EQ(first.position, 1);
  ASSERT_TRUE(first.spots);
  EXPECT_EQ(*first.spots, (typer::Spots{{200, 300}, {200, 450}, 801, 600, 1}));
  ASSERT_TRUE(first.code);
  auto& second = runner_->runs[1];
  EXPECT_EQ(second.position, -1) << "no character named";
  EXPECT_FALSE(second.code) << "no authenticator, no code supplier";
  EXPECT_FALSE(second.spots);
  EXPECT_EQ(api_->Count("Code"), 0u);

  api_->code.Push(api::Code{"111111", "", 3});
  EXPECT_EQ(first.code(Bg()).value(), "111111");
  EXPECT_TRUE(slept_.empty());

  // Learned spots go to the store as fractions.
  first.learned({{400, 300}, {400, 360}, 800, 600, 1.25});
  EXPECT_EQ(store_->Calibration("rubinot"),
            (store::FieldCalibration{{0.5, 0.5}, {0.5, 0.6}, 800, 600, 1.25}));
  runner_->answer = MakeError<typer::ClientError>(typer::ErrNoClient, "RubinOT");
  auto failed = app_->Login(Bg(), "a1", "");
  EXPECT_TRUE(Is(failed.error(), typer::ErrNoClient)) << "the run's error, unchanged";
}

TEST_F(AppTest, FreshCodeWaitsForTheNextPeriod) {
  struct Row {
    int64_t remaining;
    std::vector<std::chrono::milliseconds> slept;
    const char* code;
  } rows[] = {{2, {3s}, "next"}, {0, {1s}, "next"}, {3, {}, "now"}, {29, {}, "now"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.remaining);
    slept_.clear();
    api_->code.Push(api::Code{"now", "", row.remaining});
    api_->code.Push(api::Code{"next", "", 30});
    EXPECT_EQ(app_->FreshCode(Bg(), "a1").value(), row.code);
    EXPECT_EQ(slept_, row.slept);
    if (row.slept.empty()) (void)api_->code.Next();  // drop the unused second answer
  }
}

TEST_F(AppTest, SpotsRoundingAndKeeping) {
  auto profile = clients::Watchable("rubinot").value();
  EXPECT_FALSE(app_->Spots(profile));
  ASSERT_TRUE(store_->SetCalibration("rubinot", {{0.25, 0.5}, {0.25, 0.5}, 801, 600, -1}));
  EXPECT_EQ(app_->Spots(profile)->email, (vantor::Point{200, 300}));
  EXPECT_EQ(app_->Spots(profile)->scale, 1);
  ASSERT_TRUE(store_->SetCalibration("rubinot", {{0.25, 0.5}, {0.25, 0.5}, 802, 600, 2}));
  EXPECT_EQ(app_->Spots(profile)->email, (vantor::Point{201, 300}));
  ASSERT_TRUE(store_->SetCalibration("rubinot", {{0.25, 0.5}, {0.25, 0.5}, 0, 600, 2}));
  EXPECT_FALSE(app_->Spots(profile));

  ASSERT_TRUE(app_->KeepSpots("deusot", {{1, 1}, {1, 2}, 0, 10, 1}));
  EXPECT_FALSE(store_->Calibration("deusot")) << "width 0 is not stored";
}

TEST_F(AppTest, Calibrate) {
  UnlockWith(VaultWith({MakeAccount("a1", "Global"), MakeAccount("a2", "deusot")}));
  std::vector<std::string> steps;
  auto step = [&](const std::string& s) { steps.push_back(s); };
  EXPECT_TRUE(Is(app_->Calibrate(Bg(), "a1", step).error(), ErrNoCalibration));
  EXPECT_EQ(runner_->calibrations, 0);
  ASSERT_TRUE(app_->Calibrate(Bg(), "a2", step));
  EXPECT_EQ(steps, std::vector<std::string>{"email"});
  EXPECT_EQ(store_->Calibration("deusot"),
            (store::FieldCalibration{{0.1, 0.1}, {0.1, 0.2}, 100, 200, 1.5}));
  runner_->calibration = typer::Spots{{1, 1}, {1, 2}, 0, 0, 1};
  EXPECT_TRUE(app_->Calibrate(Bg(), "a2", step)) << "nothing kept, still a success";
}

TEST_F(AppTest, IdleLockAfterFifteenMinutesWithoutUse) {
  UnlockWith(VaultWith({MakeAccount("a1", "Global")}));
  api_->vault.Always(VaultWith({MakeAccount("a1", "Global")}));
  clock_.Advance(14min);
  ASSERT_TRUE(app_->Access(Bg())) << "a use: the quarter hour starts again";
  clock_.Advance(14min);
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(app_->Refresh(Bg()));  // the page's timed refreshes are not use
    EXPECT_TRUE(app_->GetView().unlocked);
  }
  clock_.Advance(1min);
  EXPECT_FALSE(app_->GetView().unlocked);
  EXPECT_FALSE(api_->signer) << "the signer is gone with the key";
  EXPECT_TRUE(Is(app_->Revoke(Bg(), "a1", "g").error(), ErrLocked));
}

TEST_F(AppTest, IdleLockFiresWithoutAnyCall) {
  UnlockWith(VaultWith({}));
  api::Signer kept;
  {
    std::lock_guard lock(api_->mu);
    kept = api_->signer;
  }
  ASSERT_TRUE(kept);
  auto signer_set = [&] {
    std::lock_guard lock(api_->mu);
    return static_cast<bool>(api_->signer);
  };
  clock_.Advance(kIdleLock - 1s);
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(signer_set()) << "a second short of the quarter hour";

  // No call at all from here: the app's own timer locks.
  clock_.Advance(1s);
  EXPECT_TRUE(Eventually([&] { return !signer_set(); })) << "the signer is removed";
  const uint8_t m[] = {1};
  auto signed_after = kept(m);
  ASSERT_FALSE(signed_after);
  EXPECT_TRUE(Is(signed_after.error(), ErrLocked)) << "the key itself is gone";
  EXPECT_FALSE(app_->GetView().unlocked) << "the page learns it at its next view";

  // Unlocking again starts a new quarter hour, watched the same way.
  UnlockWith(VaultWith({}));
  EXPECT_TRUE(signer_set());
  clock_.Advance(kIdleLock);
  EXPECT_TRUE(Eventually([&] { return !signer_set(); }));
}

// The page is told when the vault locks itself, once per lock, however
// the quarter hour is found to be over; never when the user or the service
// locked it (the call that did it answers the page itself).
TEST_F(AppTest, IdleLockIsToldOnce) {
  struct Row {
    const char* name;
    std::function<void()> lock;
    int told;
  } rows[] = {
      {"the app's own timer", [&] { clock_.Advance(kIdleLock); }, 1},
      {"a call finding the quarter hour over",
       [&] {
         clock_.Advance(kIdleLock);
         EXPECT_FALSE(app_->GetView().unlocked);
         EXPECT_TRUE(Is(app_->Revoke(Bg(), "a1", "g").error(), ErrLocked));
       },
       1},
      {"the lock button", [&] { app_->Lock(); }, 0},
      {"disconnecting", [&] { ASSERT_TRUE(app_->Disconnect()); }, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::atomic<int> told = 0;
    app_->OnIdleLock([&told] { ++told; });
    UnlockWith(VaultWith({MakeAccount("a1", "Global")}));
    row.lock();
    if (row.told > 0) {
      EXPECT_TRUE(Eventually([&] { return told.load() >= row.told; }));
    }
    std::this_thread::sleep_for(30ms);  // nothing more comes
    EXPECT_EQ(told.load(), row.told);
    app_->OnIdleLock(nullptr);
  }
}

TEST_F(AppTest, LockDropsTheKeyEvenFromTheSigner) {
  UnlockWith(VaultWith({}));
  api::Signer signer = api_->signer;
  ASSERT_TRUE(signer);
  const uint8_t m[] = {1, 2};
  EXPECT_TRUE(signer(m));
  app_->Lock();
  EXPECT_FALSE(api_->signer);
  auto after = signer(m);  // a copy kept by a request in flight
  ASSERT_FALSE(after);
  EXPECT_TRUE(Is(after.error(), ErrLocked)) << "no copy of the key survives";
}

TEST_F(AppTest, AccessView) {
  auto owned = MakeAccount("a1", "Global");
  owned.grants = {{"g1", "login", "u1", "bob", "", ""},
                  {"g2", "code", "", "", "t1", "Alice team"},
                  {"g3", "login", "", "", "u1", "Same id team"}};
  auto owned2 = MakeAccount("a2", "Global");
  owned2.grants = {{"g4", "code", "", "", "t1", "Alice team"},
                   {"g5", "login", "u2", "Ana", "", ""},
                   {"g6", "login", "u3", "ana", "", ""}};
  auto accented = MakeAccount("a4", "Global");
  accented.grants = {{"g8", "login", "u4", "Érica", "", ""},
                     {"g9", "login", "u5", "álvaro", "", ""}};
  auto read = MakeAccount("a3", "Global");
  read.access = "login";
  read.grants = {{"g7", "login", "u9", "Zed", "", ""}};
  UnlockWith(VaultWith({}));
  api_->vault.Push(VaultWith({owned, read, owned2, accented}));
  api_->teams.Push(
      std::vector<api::Team>{{"t1", "Alice team", "owner", {}}, {"t2", "Other", "member", {}}});
  auto v = app_->Access(Bg());
  ASSERT_TRUE(v) << v.error().Message();
  std::vector<std::string> names;
  for (const auto& e : v->entries) names.push_back(e.kind + ":" + e.name);
  EXPECT_EQ(names,
            (std::vector<std::string>{"team:Alice team", "person:Ana", "person:ana", "person:bob",
                                      "team:Same id team", "person:álvaro", "person:Érica"}));
  EXPECT_EQ(v->entries[0].grants.size(), 2u) << "one team entry across two accounts";
  EXPECT_EQ(v->accounts.size(), 3u) << "only owned accounts";
  EXPECT_EQ(WriteJson(ToJson(*v)["teams"]), R"([{"id":"t1","name":"Alice team"}])");
  EXPECT_EQ(WriteJson(ToJson(*v)["entries"][0]["grants"][1]),
            R"({"account_id":"a2","account_label":"Label a2","grant_id":"g4","level":"code"})");

  api_->vault.Push(VaultWith({}));
  api_->teams.Push(std::vector<api::Team>{});
  EXPECT_EQ(WriteJson(ToJson(app_->Access(Bg()).value())),
            R"({"entries":[],"accounts":[],"teams":[]})");
}

TEST_F(AppTest, GrantCountsAndStops) {
  UnlockWith(VaultWith({}));
  struct Bad {
    Target target;
    std::vector<std::string> ids;
  } bad[] = {{{"e@x", "", "t1"}, {"a1"}}, {{}, {"a1"}}, {{"e@x", "", ""}, {}}};
  for (const auto& b : bad) {
    auto [n, r] = app_->Grant(Bg(), b.target, "login", b.ids);
    EXPECT_EQ(n, 0);
    EXPECT_TRUE(Is(r.error(), ErrNoTarget));
  }
  EXPECT_EQ(api_->Count("GrantAction"), 0u);

  api_->grant.Push(Ok());
  api_->grant.Push(ServiceError(404, "USER_NOT_FOUND"));
  auto [n, r] = app_->Grant(Bg(), {"e@x", "", ""}, "login", {"a1", "a2", "a3"});
  EXPECT_EQ(n, 1);
  EXPECT_TRUE(api::IsServiceError(r.error(), 404, "USER_NOT_FOUND"));
  EXPECT_EQ(api_->Count("GrantAction"), 2u);
  EXPECT_EQ(api_->grants[0].user_email, "e@x");
  EXPECT_EQ(api_->grants[0].level, "login");

  api_->vault.Push(VaultWith({}));
  auto [all, ok] = app_->Grant(Bg(), {"", "", "t1"}, "code", {"a1", "a2"});
  EXPECT_EQ(all, 2);
  EXPECT_TRUE(ok) << ok.error().Message();
}

TEST_F(AppTest, SharePendingSkipsAndStops) {
  const auto& reader = testing::TestRsa(2048, 1);
  auto key = testing::RandomBytes(32);
  auto mine = vault::WrapFor(key, testing::TestRsa().public_b64).value();
  auto a1 = MakeAccount("a1", "Global");
  a1.account_key = mine;
  auto a2 = MakeAccount("a2", "Global");  // no key for me: skipped
  api::VaultRecord v = VaultWith({a1, a2});
  v.pending_keys = {{"a1", "u2", reader.public_b64},
                    {"a2", "u2", reader.public_b64},
                    {"gone", "u3", reader.public_b64},
                    {"a1", "u4", reader.public_b64}};
  UnlockWith(v);  // shares on unlock
  ASSERT_EQ(api_->shared.size(), 1u);
  EXPECT_EQ(api_->shared[0].first, "a1");
  ASSERT_EQ(api_->shared[0].second.size(), 2u);
  EXPECT_EQ(api_->shared[0].second[1].user_id, "u4");

  v.pending_keys.push_back({"a1", "u5", testing::TestEcPublicB64()});
  api_->vault.Push(v);
  ASSERT_TRUE(app_->Refresh(Bg()));
  api_->shared.clear();
  auto r = app_->SharePending(Bg());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "public key is not RSA");
  EXPECT_TRUE(api_->shared.empty()) << "nothing sent when one key cannot be wrapped";
}

// The real client over a scripted transport: whichever way the key was
// dropped, pairing again goes out, unsigned.
class ScriptedHttp final : public http::HttpClient {
 public:
  Result<http::HttpResponse> Do(const Context&, const http::HttpRequest& req, size_t) override {
    std::lock_guard lock(mu);
    requests.push_back(req);
    std::string path = req.url.substr(req.url.find(api::kPathPrefix) + sizeof api::kPathPrefix - 1);
    auto it = answers.find(req.method + " " + path);
    if (it == answers.end()) return http::HttpResponse{404, "", false};
    return it->second;
  }
  bool Proof(const http::HttpRequest& req) {
    for (const auto& [name, value] : req.headers) {
      if (name == "X-Vault-Proof") return true;
    }
    return false;
  }

  std::mutex mu;
  std::map<std::string, http::HttpResponse> answers;  // "POST /devices/start" -> answer
  std::vector<http::HttpRequest> requests;
};

TEST(UnpairingTest, PairingAgainGoesOutUnsignedAfterEveryWayOfDroppingTheKey) {
  const auto& keys = Material().keys;
  Json vault = Json::object();
  vault["accounts"] = Json::array();
  vault["keys"] = {{"kdf_salt", keys.kdf_salt},
                   {"kdf_iterations", keys.kdf_iterations},
                   {"wrapped_vault_key", keys.wrapped_vault_key},
                   {"wrapped_private_key", keys.wrapped_private_key}};
  const std::string started =
      R"({"device_code":"dc","user_code":"UC","verification_url":"https://x/v","expires_in":60,)"
      R"("interval":5})";

  struct Row {
    const char* name;
    std::function<void(App&, ScriptedHttp&, MovingClock&)> drop;
  } rows[] = {
      {"unpaired by the service",
       [](App& app, ScriptedHttp& http, MovingClock&) {
         {
           std::lock_guard lock(http.mu);
           http.answers["GET /vault"] = {401, R"({"code":"DEVICE_UNPAIRED"})", false};
         }
         EXPECT_TRUE(Is(app.Refresh(Bg()).error(), ErrNotPaired));
       }},
      {"idle lock",
       [](App& app, ScriptedHttp&, MovingClock& clock) {
         clock.Advance(kIdleLock);
         EXPECT_TRUE(Eventually([&] { return !app.GetView().unlocked; }));
       }},
      {"lock", [](App& app, ScriptedHttp&, MovingClock&) { app.Lock(); }},
      {"disconnect", [](App& app, ScriptedHttp&, MovingClock&) { EXPECT_TRUE(app.Disconnect()); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    testing::TempDir dir;
    auto store = std::shared_ptr<store::Store>(
        store::Store::Open(dir / "settings.json", std::make_shared<PlainProtector>()).value());
    ASSERT_TRUE(store->SetToken("tok"));
    auto http = std::make_shared<ScriptedHttp>();
    http->answers["GET /vault"] = {200, WriteJson(vault), false};
    http->answers["POST /devices/start"] = {200, started, false};
    MovingClock clock;
    auto client = std::make_shared<api::Client>("https://service.test", "VantorLogin/test", http);
    auto app = App::New(client, store, std::make_shared<RecordingRunner>(), &clock).value();
    auto r = app->Unlock(Bg(), "pw");
    ASSERT_TRUE(r) << r.error().Message();

    row.drop(*app, *http, clock);
    auto start = app->Pair(Bg(), "Windows · pc");
    ASSERT_TRUE(start) << start.error().Message();
    EXPECT_EQ(start->device_code, "dc");
    std::lock_guard lock(http->mu);
    const auto& sent = http->requests.back();
    EXPECT_EQ(sent.method + " " + sent.url,
              "POST https://service.test/api/vantor/authenticator/devices/start");
    EXPECT_FALSE(http->Proof(sent)) << "no key, no proof";
  }
}

}  // namespace
}  // namespace vantor::app
