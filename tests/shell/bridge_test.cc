#include "shell/bridge.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <condition_variable>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "app/app.h"
#include "base/os_error.h"
#include "shell/calls.h"
#include "shell/login_calls.h"
#include "support/call_fakes.h"
#include "support/fake_api.h"
#include "support/plain_protector.h"
#include "support/temp_dir.h"
#include "support/test_crypto.h"

namespace vantor::shell {
namespace {

using namespace std::chrono_literals;

// A UI thread of our own: dispatched functions run on it in order, and the
// scripts they evaluate are recorded.
class FakeHost final : public WebviewHost {
 public:
  FakeHost() : ui_([this] { Loop(); }) {}
  ~FakeHost() override {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    ui_.join();
  }
  // Notifies under the lock: a worker must be done with the host by the time
  // a test that saw its script destroys the host.
  void Dispatch(std::function<void()> fn) override {
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(fn));
    cv_.notify_all();
  }
  void Evaluate(const std::string& script) override {
    EXPECT_EQ(std::this_thread::get_id(), ui_.get_id()) << "scripts run on the UI thread only";
    std::lock_guard lock(mu_);
    scripts_.push_back(script);
    cv_.notify_all();
  }
  // Waits until n scripts were evaluated and returns them.
  std::vector<std::string> Wait(size_t n) {
    std::unique_lock lock(mu_);
    EXPECT_TRUE(cv_.wait_for(lock, 10s, [&] { return scripts_.size() >= n; }))
        << "only " << scripts_.size() << " scripts";
    return scripts_;
  }

 private:
  void Loop() {
    std::unique_lock lock(mu_);
    for (;;) {
      cv_.wait(lock, [&] { return stop_ || !queue_.empty(); });
      if (queue_.empty()) return;
      auto fn = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      fn();
      lock.lock();
    }
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::string> scripts_;
  bool stop_ = false;
  std::thread ui_;
};

TEST(BridgeTest, UnknownCallEnvelope) {
  FakeHost host;
  Bridge bridge(host, {});
  bridge.OnMessage(R"({"id":7,"method":"nope","args":[]})");
  EXPECT_EQ(host.Wait(1)[0],
            R"(window.__reply(7, {"code":"","error":"Algo deu errado. Tente de novo.","ok":false,)"
            R"("result":null}))");
}

TEST(BridgeTest, ArgumentRules) {
  FakeHost host;
  CallTable table;
  table["echo"] = [](const Args& args) -> Outcome {
    std::string s = "unset";
    int64_t n = -1;
    bool b = true;
    RETURN_IF_ERROR(Arg(args, 0, s));
    RETURN_IF_ERROR(Arg(args, 1, n));
    RETURN_IF_ERROR(Arg(args, 2, b));
    return Json::array({s, n, b});
  };
  Bridge bridge(host, table);
  struct Row {
    const char* args;
    const char* want_result;  // nullptr: fails with the fallback message
  } rows[] = {
      {R"(["a<b",5,true,"extra"])", R"(["a\u003cb",5,true])"},
      {R"([null,null,null])", R"(["",0,false])"},
      {R"(["a",5.0,false])", R"(["a",5,false])"},
      {R"(["a",5])", nullptr},         // missing argument 2
      {R"([])", nullptr},              // missing argument 0
      {R"([7,5,true])", nullptr},      // a number where a string goes
      {R"(["a","5",true])", nullptr},  // a string where a number goes
      {R"(["a",5.5,true])", nullptr},
  };
  int id = 0;
  for (const auto& row : rows) {
    bridge.OnMessage(std::string(R"({"id":)") + std::to_string(++id) +
                     R"(,"method":"echo","args":)" + row.args + "}");
    std::string script = host.Wait(id).back();
    std::string want =
        row.want_result
            ? "window.__reply(" + std::to_string(id) +
                  R"(, {"code":"","error":"","ok":true,"result":)" + row.want_result + "})"
            : "window.__reply(" + std::to_string(id) +
                  R"(, {"code":"","error":"Algo deu errado. Tente de novo.","ok":false,"result":null}))";
    EXPECT_EQ(script, want) << row.args;
  }
  std::string unused;
  EXPECT_EQ(Arg({}, 3, unused).error().Message(), "missing argument 3");
}

TEST(BridgeTest, CallsInFlightAnsweredById) {
  FakeHost host;
  CallTable table;
  table["sleep"] = [](const Args& args) -> Outcome {
    int64_t ms = 0;
    RETURN_IF_ERROR(Arg(args, 0, ms));
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return Json(ms);
  };
  Bridge bridge(host, table);
  bridge.OnMessage(R"({"id":1,"method":"sleep","args":[300]})");
  bridge.OnMessage(R"({"id":2,"method":"sleep","args":[10]})");
  bridge.OnMessage(R"({"id":3,"method":"sleep","args":[150]})");
  auto scripts = host.Wait(3);
  EXPECT_EQ(scripts[0].rfind("window.__reply(2, ", 0), 0u) << "the dispatcher did not wait";
  EXPECT_EQ(scripts[1].rfind("window.__reply(3, ", 0), 0u);
  EXPECT_EQ(scripts[2], R"(window.__reply(1, {"code":"","error":"","ok":true,"result":300}))");
}

TEST(BridgeTest, PushesAndReplyOfOneWorkerKeepTheirOrder) {
  FakeHost host;
  CallTable table;
  Bridge* self = nullptr;
  table["chatty"] = [&self](const Args&) -> Outcome {
    for (int i = 0; i <= 100; i += 10) self->PushUpdateProgress(i);
    self->PushCalibrateStep("password");
    self->PushHunt(Json{{"status", "<ok>"}});
    self->PushHotKey();
    return Outcome();
  };
  Bridge bridge(host, table);
  self = &bridge;
  bridge.OnMessage(R"({"id":9,"method":"chatty","args":[]})");
  auto s = host.Wait(15);
  for (int i = 0; i <= 10; ++i)
    EXPECT_EQ(s[i], "window.__updateProgress(" + std::to_string(i * 10) + ")");
  EXPECT_EQ(s[11], R"(window.__calibrateStep && window.__calibrateStep("password"))");
  EXPECT_EQ(s[12], R"(window.__hunt && window.__hunt({"status":"\u003cok\u003e"}))");
  EXPECT_EQ(s[13], "window.__hotKey && window.__hotKey()");
  EXPECT_EQ(s[14], R"(window.__reply(9, {"code":"","error":"","ok":true,"result":null}))");
}

TEST(BridgeTest, ErrorsReachThePageAsWordsAndCodes) {
  FakeHost host;
  CallTable table;
  table["fail"] = [](const Args&) -> Outcome {
    Outcome o(MakeError<typer::ClientError>(typer::ErrFieldsNotFound, "RubinOT"));
    o.result = 3;
    return o;
  };
  Bridge bridge(host, table);
  bridge.Call(4, "fail", {});
  EXPECT_EQ(host.Wait(1)[0],
            R"(window.__reply(4, {"code":"fields","error":"O app não achou os campos de login do )"
            R"(RubinOT onde clicou e parou antes de digitar a senha. Ajuste os campos uma vez )"
            R"((leva 5 segundos) e clique em Entrar de novo.","ok":false,"result":3}))");
  bridge.PushPaired(std::nullopt);
  bridge.PushPaired(ErrDeadlineExceeded);
  auto s = host.Wait(3);
  EXPECT_EQ(s[1], R"(window.__paired({"error":"","ok":true}))");
  EXPECT_EQ(s[2], R"(window.__paired({"error":"Algo deu errado. Tente de novo.","ok":false}))");
}

// Calls beyond what the workers take wait their turn, in order; beyond the
// queue they are answered at once with words of their own. Every call is
// answered exactly once, and no more run at a time than the bound.
TEST(BridgeTest, WorkersAreBoundedAndTheRestWaitOrAreTurnedAway) {
  FakeHost host;
  CallTable table;
  std::mutex mu;
  std::condition_variable cv;
  int running = 0, most = 0;
  bool release = false;
  table["hold"] = [&](const Args&) -> Outcome {
    std::unique_lock lock(mu);
    most = std::max(most, ++running);
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
    --running;
    return Outcome();
  };
  constexpr size_t kTurnedAway = 10;
  const size_t calls = kCallWorkers + kWaitingCalls + kTurnedAway;
  {
    Bridge bridge(host, table);
    auto send = [&](size_t id) {
      bridge.OnMessage(R"({"id":)" + std::to_string(id) + R"(,"method":"hold","args":[]})");
    };
    // The workers first, each holding its call; then the calls that wait,
    // and those that find the queue full.
    for (size_t id = 1; id <= kCallWorkers; ++id) send(id);
    {
      std::unique_lock lock(mu);
      ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return running == int(kCallWorkers); }));
    }
    for (size_t id = kCallWorkers + 1; id <= calls; ++id) send(id);
    // Only the calls turned away are answered while the others hold.
    auto early = host.Wait(kTurnedAway);
    ASSERT_EQ(early.size(), kTurnedAway);
    for (size_t i = 0; i < kTurnedAway; ++i) {
      EXPECT_EQ(early[i], "window.__reply(" + std::to_string(kCallWorkers + kWaitingCalls + 1 + i) +
                              R"(, {"code":"","error":"O app recebeu pedidos demais de uma vez. )"
                              R"(Espere um instante e tente de novo.","ok":false,"result":null}))");
    }
    {
      std::lock_guard lock(mu);
      release = true;
    }
    cv.notify_all();
    auto all = host.Wait(calls);
    std::map<std::string, int> answered;
    for (const auto& script : all) ++answered[script.substr(0, script.find(','))];
    EXPECT_EQ(answered.size(), calls) << "a call went unanswered";
    for (const auto& [call, times] : answered) EXPECT_EQ(times, 1) << call;
    EXPECT_EQ(std::count_if(all.begin(), all.end(),
                            [](const std::string& s) { return s.find(R"("ok":true)") != s.npos; }),
              static_cast<long>(kCallWorkers + kWaitingCalls));
  }
  EXPECT_EQ(most, int(kCallWorkers)) << "more calls ran at once than the bound";
}

#if !defined(_WIN32) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// When no worker thread can be made (the address space used up, as after
// many slow calls), the call is answered with words of its own on the UI
// thread; nothing is thrown into the toolkit's callback, and the end does
// not wait for a worker that never began. In a process of its own: the
// limit stays there.
[[noreturn]] void CallWithNoWorkerToBeHad() {
  std::string script;
  {
    FakeHost host;
    CallTable table;
    table["echo"] = [](const Args&) -> Outcome { return Json("ran"); };
    Bridge bridge(host, table);
    std::ifstream status("/proc/self/status");
    rlim_t in_use = 0;
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("VmSize:", 0) == 0) in_use = std::stoull(line.substr(7)) * 1024;
    }
    rlimit limit{in_use + (1 << 20), RLIM_INFINITY};
    if (in_use == 0 || setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(2);
    bridge.OnMessage(R"({"id":5,"method":"echo","args":[]})");
    script = host.Wait(1).at(0);
  }
  std::_Exit(script == R"(window.__reply(5, {"code":"","error":"O app recebeu pedidos demais de )"
                       R"(uma vez. Espere um instante e tente de novo.","ok":false,)"
                       R"("result":null}))"
                 ? 0
                 : 1);
}

TEST(BridgeDeathTest, NoWorkerToBeHadIsAnAnswer) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(CallWithNoWorkerToBeHad(), ::testing::ExitedWithCode(0), "");
}
#endif

// The general calls against the account core on a scripted service.
class GeneralCallsTest : public ::testing::Test {
 protected:
  class NoRunner final : public typer::Runner {
   public:
    Result<void> Run(const Context&, typer::Request) override { return typer::ErrNoClient; }
    Result<typer::Spots> Calibrate(const Context&, const clients::Profile&,
                                   std::chrono::milliseconds,
                                   std::function<void(const std::string&)>) override {
      return typer::ErrNoClick;
    }
  };
  // The links handed to the desktop's handler.
  struct Opened {
    std::vector<std::string> opened;
    std::mutex mu;
    bool refuse = false;  // as a desktop raised with no way back to its user
    Result<void> Open(const std::string& url) {
      std::lock_guard lock(mu);
      opened.push_back(url);
      if (refuse) return ErrOpenRaised;
      return Ok();
    }
  };

  void SetUp() override {
    store_ = std::shared_ptr<store::Store>(
        store::Store::Open(dir_ / "settings.json", std::make_shared<testing::PlainProtector>())
            .value());
    app_ = app::App::New(api_, store_, std::make_shared<NoRunner>()).value();
    CallTable table;
    AddGeneralCalls(table,
                    {.app = app_,
                     .window = std::make_shared<testing::StillWindow>(),
                     .open = [opened = desktop_](const std::string& t) { return opened->Open(t); },
                     .copy = [](const std::string&) { return Ok(); },
                     .device_name = "Windows · test-pc",
                     .updates = testing::NoUpdates(),
                     .site = {.domain = "vantor.test"},
                     .tasks = &tasks_,
                     .paired = [this](const std::optional<Error>& e) { bridge_->PushPaired(e); }});
    bridge_ = std::make_unique<Bridge>(host_, std::move(table), tasks_);
  }
  std::string Call(int id, const std::string& method, const std::string& args = "[]") {
    bridge_->OnMessage(R"({"id":)" + std::to_string(id) + R"(,"method":")" + method +
                       R"(","args":)" + args + "}");
    auto scripts = host_.Wait(++seen_);
    return scripts.back();
  }

  testing::TempDir dir_;
  std::shared_ptr<testing::FakeAPI> api_ = std::make_shared<testing::FakeAPI>();
  std::shared_ptr<Opened> desktop_ = std::make_shared<Opened>();
  std::shared_ptr<store::Store> store_;
  std::shared_ptr<app::App> app_;
  std::unique_ptr<Bridge> bridge_;
  // After the bridge, so it ends before it: its thread runs what is still
  // queued as it stops, and those scripts come from the bridge.
  FakeHost host_;
  size_t seen_ = 0;
  // Last, so it ends first: workers and waiters finish before what they use.
  Tasks tasks_;
};

TEST_F(GeneralCallsTest, LockAndView) {
  EXPECT_EQ(Call(1, "lock"),
            R"(window.__reply(1, {"code":"","error":"","ok":true,"result":null}))");
  EXPECT_EQ(Call(2, "view"),
            R"(window.__reply(2, {"code":"","error":"","ok":true,"result":{"paired":false,)"
            R"("unlocked":false,"needs_keys":false,"risk_accepted":false,"accounts":null}}))");
}

// No game client to log into.
class NoLogins final : public typer::Runner {
 public:
  Result<void> Run(const Context&, typer::Request) override { return typer::ErrNoClient; }
  Result<typer::Spots> Calibrate(const Context&, const clients::Profile&, std::chrono::milliseconds,
                                 std::function<void(const std::string&)>) override {
    return typer::ErrNoClick;
  }
};

// A settings file found damaged at start is told to the page once, just
// before the first answer to the view (what the page asks first), in the
// words of what became of it.
TEST(SettingsNoticeTest, DamagedSettingsAreToldOnceBeforeTheFirstView) {
  struct Row {
    const char* name;
    store::Store::Damage damage;
    const char* words;  // nullptr: nothing said
  } rows[] = {
      {"whole", store::Store::Damage::kNone, nullptr},
      {"set aside", store::Store::Damage::kSetAside,
       "O arquivo de configurações estava danificado. Ele foi guardado ao lado, como "
       "settings.json.damaged com a data de hoje, e o app começou do zero: conecte este PC ao "
       "Vantor de novo."},
      {"kept where it was", store::Store::Damage::kKept,
       "O arquivo de configurações está danificado e não pôde ser guardado à parte. O app segue "
       "sem ele, e nada do que mudar aqui será gravado até o app abrir de novo: conecte este PC "
       "ao Vantor outra vez."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    testing::TempDir dir;
    auto store = std::shared_ptr<store::Store>(
        store::Store::Open(dir / "settings.json", std::make_shared<testing::PlainProtector>())
            .value());
    auto app =
        app::App::New(std::make_shared<testing::FakeAPI>(), store, std::make_shared<NoLogins>())
            .value();
    FakeHost host;
    Tasks tasks;
    Bridge* bridge_ptr = nullptr;
    CallTable table;
    AddGeneralCalls(table,
                    {.app = std::move(app),
                     .window = std::make_shared<testing::StillWindow>(),
                     .open = [](const std::string&) { return Ok(); },
                     .copy = [](const std::string&) { return Ok(); },
                     .updates = testing::NoUpdates(),
                     .tasks = &tasks,
                     .settings = row.damage,
                     .tell = [&bridge_ptr](const std::string& t) { bridge_ptr->PushNotice(t); }});
    Bridge bridge(host, std::move(table), tasks);
    bridge_ptr = &bridge;
    bridge.OnMessage(R"({"id":1,"method":"view","args":[]})");
    auto first = host.Wait(row.words ? 2 : 1);
    bridge.OnMessage(R"({"id":2,"method":"view","args":[]})");
    auto all = host.Wait(row.words ? 3 : 2);
    EXPECT_TRUE(tasks.Shutdown(5s));
    ASSERT_EQ(all.size(), row.words ? 3u : 2u) << "said once";
    if (row.words != nullptr) {
      EXPECT_EQ(all[0], "window.__notice && window.__notice(" + WriteJson(Json(row.words)) + ")");
    }
    // Said before the view's answer, so the screen it draws is under it.
    EXPECT_EQ(all[row.words ? 1 : 0].rfind("window.__reply(1, ", 0), 0u);
    EXPECT_EQ(all.back().rfind("window.__reply(2, ", 0), 0u);
  }
}

TEST_F(GeneralCallsTest, UnlockReadsItsPassword) {
  EXPECT_NE(Call(1, "unlock").find("Algo deu errado"), std::string::npos) << "no argument";
  api_->vault.Push(api::VaultRecord{});
  EXPECT_NE(Call(2, "unlock", "[null]").find("Crie a senha do cofre no site primeiro."),
            std::string::npos);
  EXPECT_EQ(api_->Count("Vault"), 1u) << "[null] unlocked with an empty password";
}

TEST_F(GeneralCallsTest, SetPosition) {
  Call(1, "setPosition", R"(["a1","Sir Hal",-3])");
  EXPECT_EQ(store_->Position("a1", "Sir Hal"), 0);
}

// A build that may not update itself offers nothing and applies nothing.
TEST_F(GeneralCallsTest, UpdateCalls) {
  EXPECT_EQ(Call(1, "checkUpdate"),
            R"(window.__reply(1, {"code":"","error":"","ok":true,"result":null}))");
  EXPECT_NE(Call(2, "applyUpdate").find(R"("ok":false)"), std::string::npos)
      << "nothing offered, nothing applied";
}

TEST_F(GeneralCallsTest, GrantNeedsTheOpenVault) {
  EXPECT_NE(
      Call(1, "grant", R"([{"email":"x@y","team_id":"t"},"login",["a1"]])")
          .find(R"("error":"O cofre trancou. Digite a senha do cofre.","ok":false,"result":0)"),
      std::string::npos);
}

TEST_F(GeneralCallsTest, OpenSite) {
  Call(1, "openSite");
  EXPECT_EQ(desktop_->opened.back(), "https://vantor.test/authenticator");
}

// A raised app that cannot open as the user at the desk opens nothing: the
// site button answers with the words, and a pairing still answers with its
// code, the words beside it.
TEST_F(GeneralCallsTest, RaisedDesktopThatCannotOpenSaysSo) {
  desktop_->refuse = true;
  api_->start.Always(api::DeviceStart{"dc", "AB-12", "https://vantor.test/device", 30, 1});
  api_->poll.Always(testing::ServiceError(400, "DEVICE_PENDING"));
  const std::string words =
      "O app está aberto como administrador e, por segurança, não abre o navegador nem pastas "
      "assim. Feche o app e abra de novo sem ser administrador.";
  EXPECT_EQ(Call(1, "openSite"), R"(window.__reply(1, {"code":"","error":")" + words +
                                     R"(","ok":false,"result":null}))");
  EXPECT_EQ(
      Call(2, "pair"),
      R"(window.__reply(2, {"code":"","error":"","ok":true,"result":{"device_code":"dc",)"
      R"("user_code":"AB-12","verification_url":"https://vantor.test/device","expires_in":30,)"
      R"("interval":1,"open_error":")" +
          words + R"("}}))");
  EXPECT_EQ(desktop_->opened.size(), 2u);
}

TEST_F(GeneralCallsTest, EachPairHasItsOwnWaiter) {
  api_->start.Always(api::DeviceStart{"dc", "AB-12", "https://vantor.test/device", 30, 1});
  api_->poll.Push(std::string("token-1"));
  api_->poll.Push(testing::ServiceError(400, "DEVICE_EXPIRED"));
  // Replies and pushes of the two calls may interleave: sort them apart.
  bridge_->OnMessage(R"({"id":1,"method":"pair","args":[]})");
  bridge_->OnMessage(R"({"id":2,"method":"pair","args":[]})");
  std::vector<std::string> replies, pushes;
  for (const auto& s : host_.Wait(4)) {
    (s.rfind("window.__paired(", 0) == 0 ? pushes : replies).push_back(s);
  }
  std::sort(replies.begin(), replies.end());
  std::sort(pushes.begin(), pushes.end());
  ASSERT_EQ(replies.size(), 2u);
  ASSERT_EQ(pushes.size(), 2u);
  EXPECT_EQ(
      replies[0],
      R"(window.__reply(1, {"code":"","error":"","ok":true,"result":{"device_code":"dc",)"
      R"("user_code":"AB-12","verification_url":"https://vantor.test/device","expires_in":30,)"
      R"("interval":1}}))");
  EXPECT_EQ(replies[1].rfind("window.__reply(2, ", 0), 0u);
  EXPECT_EQ(pushes[0], R"(window.__paired({"error":"","ok":true}))");
  EXPECT_EQ(
      pushes[1],
      R"(window.__paired({"error":"O código expirou. Clique em Conectar de novo.","ok":false}))");
  EXPECT_EQ(desktop_->opened.size(), 2u);
  EXPECT_EQ(api_->Count("StartDevice Windows · test-pc"), 2u);
}

TEST_F(GeneralCallsTest, LinksOffTheSiteAreNotOpened) {
  api_->start.Always(api::DeviceStart{"dc", "AB-12", "https://evil.test/device", 30, 1});
  api_->poll.Always(testing::ServiceError(400, "DEVICE_PENDING"));
  EXPECT_NE(Call(1, "pair").find(R"("ok":true)"), std::string::npos)
      << "a refused verification link still answers with the start record";
  EXPECT_TRUE(desktop_->opened.empty());
}

// Quitting while a pairing waits or a call is in a service request: shut-down
// cancels the root context, the waiter and the worker end at once, nothing
// is pushed to a page that is going away, and nothing they use is gone yet.
TEST_F(GeneralCallsTest, QuitDuringPairingAndUnlockEndsCleanly) {
  api_->start.Always(api::DeviceStart{"dc", "AB-12", "https://vantor.test/device", 600, 1});
  api_->poll.Always(testing::ServiceError(400, "DEVICE_PENDING"));
  Call(1, "pair");
  // The unlock's vault request waits until its context ends.
  api_->vault.Always(testing::ServiceError(500, ""));
  api_->block_vault = true;
  bridge_->OnMessage(R"({"id":2,"method":"unlock","args":["pw"]})");
  std::this_thread::sleep_for(50ms);
  auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(tasks_.Shutdown(5s)) << "a worker or the waiter did not end";
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
  EXPECT_FALSE(tasks_.Go([](const Context&) {})) << "no new task once shutting down";
  for (const auto& s : host_.Wait(1)) EXPECT_EQ(s.find("__paired"), std::string::npos) << s;
}

// The login-side calls against the account core, a scripted calibration and
// a desktop that records the main window's pin.
class LoginCallsTest : public ::testing::Test {
 protected:
  // Announces "email", waits until released (or cancelled), announces
  // "password" and gives fixed points.
  class GatedRunner final : public typer::Runner {
   public:
    Result<void> Run(const Context&, typer::Request) override { return typer::ErrNoClient; }
    Result<typer::Spots> Calibrate(const Context& ctx, const clients::Profile&,
                                   std::chrono::milliseconds,
                                   std::function<void(const std::string&)> step) override {
      step("email");
      for (;;) {
        if (auto err = ctx.Err()) return *err;
        if (release.exchange(false)) break;
        std::this_thread::sleep_for(5ms);
      }
      step("password");
      return typer::Spots{{10, 10}, {10, 40}, 100, 200, 1};
    }
    std::atomic<bool> release = false;
  };
  class PinWindow final : public WindowControl {
   public:
    void Hide() override {}
    void Show() override {}
    void SetSize(int, int) override {}
    Result<void> SetOnTop(bool on) override {
      std::lock_guard lock(mu);
      pinned = on;
      changes.push_back(on);
      return Ok();
    }
    bool OnTop() override {
      std::lock_guard lock(mu);
      return pinned;
    }
    std::mutex mu;
    bool pinned = false;
    std::vector<bool> changes;
  };
  class FakeElevation final : public Elevation {
   public:
    bool Elevated() override { return elevated; }
    Result<void> Relaunch(const Context&) override {
      ++relaunches;
      return relaunch;
    }
    bool elevated = false;
    Result<void> relaunch;
    int relaunches = 0;
  };

  void SetUp() override {
    store_ = std::shared_ptr<store::Store>(
        store::Store::Open(dir_ / "settings.json", std::make_shared<testing::PlainProtector>())
            .value());
    app_ = app::App::New(api_, store_, runner_).value();
    static const testing::TestVault kMaterial =
        testing::MakeVault("pw", testing::TestRsa().private_pkcs8);
    api::VaultRecord v;
    v.has_accounts = true;
    v.keys = kMaterial.keys;
    for (auto [id, server] : {std::pair{"ot", "RubinOT"}, std::pair{"tibia", "Global"}}) {
      api::AccountRecord a;
      a.id = id;
      a.server = server;
      a.access = "owner";
      v.accounts.push_back(a);
    }
    api_->vault.Always(v);
    ASSERT_TRUE(app_->Unlock(Context::Background(), "pw"));
    CallTable table;
    AddLoginCalls(table, {.app = app_,
                          .window = desktop_,
                          .elevation = elevation_,
                          .tasks = &tasks_,
                          .step = [this](const std::string& f) { bridge_->PushCalibrateStep(f); },
                          .terminate = [this] { ++terminated_; }});
    bridge_ = std::make_unique<Bridge>(host_, std::move(table), tasks_);
  }
  void Send(int id, const std::string& method, const std::string& args = "[]") {
    bridge_->OnMessage(R"({"id":)" + std::to_string(id) + R"(,"method":")" + method +
                       R"(","args":)" + args + "}");
  }
  // Waits for a script and returns it.
  std::string Seen(const std::string& script) {
    for (int i = 0; i < 500; ++i) {
      auto all = host_.Wait(0);
      for (const auto& s : all) {
        if (s == script) return s;
      }
      std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << "never evaluated: " << script;
    return "";
  }
  static std::string Reply(int id, const std::string& body) {
    return "window.__reply(" + std::to_string(id) + ", " + body + ")";
  }
  static constexpr char kOk[] = R"({"code":"","error":"","ok":true,"result":null})";
  static constexpr char kEmail[] = R"(window.__calibrateStep && window.__calibrateStep("email"))";
  static constexpr char kPassword[] =
      R"(window.__calibrateStep && window.__calibrateStep("password"))";
  static constexpr char kCancelled[] =
      R"({"code":"","error":"Ajuste cancelado.","ok":false,"result":null})";

  testing::TempDir dir_;
  std::shared_ptr<testing::FakeAPI> api_ = std::make_shared<testing::FakeAPI>();
  std::shared_ptr<GatedRunner> runner_ = std::make_shared<GatedRunner>();
  std::shared_ptr<PinWindow> desktop_ = std::make_shared<PinWindow>();
  std::shared_ptr<FakeElevation> elevation_ = std::make_shared<FakeElevation>();
  std::atomic<int> terminated_ = 0;
  std::shared_ptr<store::Store> store_;
  std::shared_ptr<app::App> app_;
  std::unique_ptr<Bridge> bridge_;
  FakeHost host_;
  Tasks tasks_;
};

TEST_F(LoginCallsTest, CalibrationPushesItsStepsKeepsThePointsAndUnpinsAfter) {
  for (bool pinned_before : {false, true}) {
    SCOPED_TRACE(pinned_before ? "pinned by the user" : "not pinned");
    desktop_->pinned = pinned_before;
    int id = pinned_before ? 2 : 1;
    Send(id, "calibrate", R"(["ot"])");
    Seen(kEmail);
    EXPECT_TRUE(desktop_->OnTop()) << "pinned while the user clicks into the client";
    runner_->release = true;
    Seen(kPassword);
    Seen(Reply(id, kOk));
    EXPECT_EQ(desktop_->OnTop(), pinned_before);
  }
  EXPECT_EQ(store_->Calibration("rubinot"),
            (store::FieldCalibration{{0.1, 0.05}, {0.1, 0.2}, 100, 200, 1}));
}

TEST_F(LoginCallsTest, OfficialClientNeedsNoCalibration) {
  Send(1, "calibrate", R"(["tibia"])");
  Seen(Reply(1, R"({"code":"","error":"O client oficial não precisa de ajuste: o app chega )"
                R"(nos campos pelo teclado.","ok":false,"result":null})"));
  for (const auto& s : host_.Wait(0)) EXPECT_EQ(s.find("__calibrateStep"), std::string::npos);
  EXPECT_FALSE(desktop_->OnTop());
  Send(2, "calibrate", "[]");
  Seen(Reply(2, R"({"code":"","error":"Algo deu errado. Tente de novo.","ok":false,)"
                R"("result":null})"));
}

TEST_F(LoginCallsTest, NewCalibrationCancelsTheRunningOne) {
  Send(1, "cancelCalibrate");  // none running
  Seen(Reply(1, kOk));
  Send(2, "calibrate", R"(["ot"])");
  Seen(kEmail);
  Send(3, "calibrate", R"(["ot"])");
  Seen(Reply(2, kCancelled));
  // The second shows its own step.
  for (int i = 0; i < 500; ++i) {
    auto all = host_.Wait(0);
    if (std::count(all.begin(), all.end(), std::string(kEmail)) == 2) break;
    std::this_thread::sleep_for(10ms);
  }
  auto all = host_.Wait(0);
  EXPECT_EQ(std::count(all.begin(), all.end(), std::string(kEmail)), 2);
  EXPECT_TRUE(desktop_->OnTop()) << "still pinned for the second";
  Send(4, "cancelCalibrate");
  Seen(Reply(4, kOk));
  Seen(Reply(3, kCancelled));
  EXPECT_FALSE(desktop_->OnTop()) << "the user's own state once the last one ended";
  EXPECT_FALSE(store_->Calibration("rubinot").has_value());
}

// One login at a time, whatever the page does: a second while the first
// runs is refused with words of its own and touches nothing; once the first
// is over, the next one runs.
TEST_F(LoginCallsTest, SecondLoginWhileOneRunsIsRefused) {
  ASSERT_TRUE(store_->AcceptRisk());
  std::mutex mu;
  std::condition_variable cv;
  int inside = 0;
  bool release = false;
  api_->on_credentials = [&] {
    std::unique_lock lock(mu);
    ++inside;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
  };
  Send(1, "login", R"(["ot","Knight Bob"])");
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return inside == 1; }));
  }
  Send(2, "login", R"(["tibia","Knight Bob"])");
  Seen(Reply(2, R"({"code":"","error":"Um login já está em andamento. Espere ele terminar e )"
                R"(clique de novo.","ok":false,"result":null})"));
  {
    std::lock_guard lock(mu);
    EXPECT_EQ(inside, 1) << "the second login reached the service";
    release = true;
  }
  cv.notify_all();
  const std::string unscripted =
      R"({"code":"","error":"Algo deu errado. Tente de novo.","ok":false,"result":null})";
  Seen(Reply(1, unscripted));  // the service has no credentials scripted
  Send(3, "login", R"(["ot","Knight Bob"])");
  Seen(Reply(3, unscripted));
  std::lock_guard lock(mu);
  EXPECT_EQ(inside, 2);
}

TEST_F(LoginCallsTest, ElevatedAndElevate) {
  Send(1, "elevated");
  Seen(Reply(1, R"({"code":"","error":"","ok":true,"result":false})"));
  elevation_->elevated = true;
  Send(2, "elevated");
  Seen(Reply(2, R"({"code":"","error":"","ok":true,"result":true})"));

  elevation_->relaunch = MakeError<OsError>("the privilege prompt was dismissed", kErrorCancelled);
  Send(3, "elevate");
  Seen(Reply(3, R"({"code":"","error":"Tudo bem, o app segue sem permissão de administrador.",)"
                R"("ok":false,"result":null})"));
  EXPECT_EQ(terminated_, 0) << "a declined prompt leaves the app running";
  elevation_->relaunch = Errorf("this system has no privilege prompt (pkexec)");
  Send(4, "elevate");
  Seen(Reply(4, R"({"code":"","error":"Algo deu errado. Tente de novo.","ok":false,)"
                R"("result":null})"));
  EXPECT_EQ(terminated_, 0);
  elevation_->relaunch = Ok();
  Send(5, "elevate");
  Seen(Reply(5, kOk));
  EXPECT_EQ(terminated_, 1);
}

}  // namespace
}  // namespace vantor::shell
