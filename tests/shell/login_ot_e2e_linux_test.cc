// The one-click login into the substitute OTClient-based clients (RubinOT and
// DeusOT) end to end on a virtual X display with a window manager: the
// account core, paired with and unlocked against the local stand-in service,
// clicks, types and checks its typing on captures through the shell's login
// desktop; the field search, the learned and the calibrated field points,
// and the two-click calibration driven by XTest clicks. Run through
// tests/support/with-x.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "api/client.h"
#include "app/app.h"
#include "desktop/desktop.h"
#include "support/devservice.h"
#include "support/fake_client.h"
#include "support/plain_protector.h"
#include "support/substitute_login.h"
#include "support/temp_dir.h"
#include "typer/run.h"
#include "typer/runner.h"

// Last: Xlib's macros (None, Bool) clash with the test framework.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace vantor::shell {
namespace {

using namespace std::chrono_literals;
using testing::CountEvents;
using testing::FakeClient;

const std::vector<std::string>& k_rubinot = testing::kSubstituteRubinot;
const std::vector<std::string>& k_deusot = testing::kSubstituteDeusot;
using testing::With;

class OTLoginTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    service =
        new testing::DevService({"--poll-interval", "1", "--auto-confirm", "ana@vantor.test"});
  }
  static void TearDownTestSuite() {
    delete service;
    service = nullptr;
  }

  // A paired and unlocked account core on a settings file of its own (no
  // field calibration yet), logging in through a fresh login desktop.
  void StartApp(const std::string& settings = "settings.json") {
    const Context ctx = Context::Background();
    const Json& world = service->World();
    auto system = desktop::OpenSystemDesktop();
    ASSERT_TRUE(system.has_value()) << system.error().Message();
    auto runner = std::make_shared<typer::Typer>(typer::LoginParts(*system));
    auto http = std::shared_ptr<http::HttpClient>(
        http::NewHttpClient({.timeout = 20s, .extra_ca_file = service->CaFile()}));
    auto client = std::make_shared<api::Client>(service->Origin(), "VantorLogin/test", http);
    store_ = std::shared_ptr<store::Store>(
        store::Store::Open(dir_ / settings, std::make_shared<testing::PlainProtector>()).value());
    app_ = app::App::New(client, store_, runner).value();
    auto start = app_->Pair(ctx, "Linux · test");
    ASSERT_TRUE(start) << start.error().Message();
    ASSERT_TRUE(app_->WaitPaired(ctx, *start));
    auto unlocked = app_->Unlock(ctx, world["users"]["owner"]["vault_password"].get<std::string>());
    ASSERT_TRUE(unlocked) << unlocked.error().Message();
    ASSERT_TRUE(app_->AcceptRisk());
  }

  const Json& Account(const std::string& key) { return service->World()["accounts"][key]; }
  std::string Id(const std::string& key) { return Account(key)["id"].get<std::string>(); }

  // Starts a substitute client and waits until it shows and is managed.
  std::unique_ptr<FakeClient> Client(const std::string& exe, std::vector<std::string> args) {
    auto c = std::make_unique<FakeClient>(dir_, exe, std::move(args));
    c->WaitFor([](const Json& j) { return j.contains("pid"); });
    std::this_thread::sleep_for(400ms);
    return c;
  }

  // The client's record holds exactly the account's e-mail and password, no
  // code and the character; returns how many probe letters were typed (and
  // erased again) on the way.
  int ExpectLoggedIn(const FakeClient& c, const std::string& key, const std::string& character) {
    Json rec = c.WaitFor([](const Json& j) { return !j["character"].is_null(); });
    const Json& a = Account(key);
    EXPECT_EQ(rec["submitted"]["email"], a["email"]);
    EXPECT_EQ(rec["submitted"]["password"], a["password"]);
    EXPECT_TRUE(rec["code"].is_null());
    EXPECT_EQ(rec["character"], character);
    EXPECT_EQ(CountEvents(rec, "submit"), 1);
    int chars = CountEvents(rec, "char");
    return chars - static_cast<int>(a["email"].get<std::string>().size() +
                                    a["password"].get<std::string>().size());
  }

  // The client's area on the screen, read by a desktop of the test's own.
  Rect Area(const std::string& server) {
    auto d = desktop::OpenSystemDesktop();
    EXPECT_TRUE(d.has_value());
    if (!d) return {};
    auto w = d->desktop->FindWindow(*clients::ForServer(server));
    EXPECT_TRUE(w.has_value());
    if (!w) return {};
    auto r = d->pointer->ClientRect(*w);
    EXPECT_TRUE(r.has_value());
    return r ? *r : Rect{};
  }

  static testing::DevService* service;
  testing::TempDir dir_;
  std::shared_ptr<store::Store> store_;
  std::shared_ptr<app::App> app_;
};

testing::DevService* OTLoginTest::service = nullptr;

TEST_F(OTLoginTest, DefaultPointsOfBothClientsAreVerifiedAndKept) {
  ASSERT_NO_FATAL_FAILURE(StartApp());
  struct Row {
    const char* exe;
    std::vector<std::string> args;
    std::string key, server, character;
    store::RelativePoint email, password;
  } rows[] = {
      {"rubinot_gl", k_rubinot, "rubinot", "rubinot", "Kara Mage", {0.5, 0.42}, {0.5, 0.53}},
      {"deusot", k_deusot, "deusot", "deusot", "Zed Paladin", {0.28, 0.455}, {0.28, 0.535}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.exe);
    auto c = Client(r.exe, r.args);
    auto login = app_->Login(Context::Background(), Id(r.key), r.character);
    ASSERT_TRUE(login) << login.error().Message();
    EXPECT_EQ(ExpectLoggedIn(*c, r.key, r.character), 1);  // one probe, a hit
    auto kept = store_->Calibration(r.server);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->email, r.email);
    EXPECT_EQ(kept->password, r.password);
    EXPECT_EQ(kept->width, 800);
    EXPECT_EQ(kept->height, 600);
    EXPECT_EQ(kept->scale, 1);
  }
}

TEST_F(OTLoginTest, MovedPasswordFieldIsFoundThenItsLearnedPointUsed) {
  ASSERT_NO_FATAL_FAILURE(StartApp());
  // The password field 24 rows further down than the default point.
  const auto args = With(k_rubinot, {"--gap", "90"});
  {
    auto c = Client("rubinot_gl", args);
    auto login = app_->Login(Context::Background(), Id("rubinot"), "Tonho");
    ASSERT_TRUE(login) << login.error().Message();
    EXPECT_GT(ExpectLoggedIn(*c, "rubinot", "Tonho"), 1);  // searched
  }
  auto kept = store_->Calibration("rubinot");
  ASSERT_TRUE(kept.has_value());
  int row = static_cast<int>(kept->password.y * 600 + 0.5);
  EXPECT_GE(row, 240 + 90);  // inside the moved field
  EXPECT_LT(row, 240 + 90 + 24);
  {
    auto c = Client("rubinot_gl", args);
    auto login = app_->Login(Context::Background(), Id("rubinot"), "Tonho");
    ASSERT_TRUE(login) << login.error().Message();
    EXPECT_EQ(ExpectLoggedIn(*c, "rubinot", "Tonho"), 1);  // no search
  }
  EXPECT_EQ(store_->Calibration("rubinot"), kept);
}

// The root window's resources as a desktop session sets them, for the
// desktops opened while this lives.
class Resources {
 public:
  explicit Resources(const std::string& text) {
    d_ = XOpenDisplay(nullptr);
    if (d_ == nullptr) return;
    XChangeProperty(d_, DefaultRootWindow(d_), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()),
                    static_cast<int>(text.size()));
    XSync(d_, False);
  }
  ~Resources() {
    if (d_ == nullptr) return;
    XDeleteProperty(d_, DefaultRootWindow(d_), XA_RESOURCE_MANAGER);
    XCloseDisplay(d_);
  }

 private:
  Display* d_ = nullptr;
};

TEST_F(OTLoginTest, StoredCalibrationFollowsTheAnchorsToOtherSizesAndScales) {
  struct Row {
    const char* name;
    const char* exe;
    std::vector<std::string> args;
    std::string key, server, character;
    store::FieldCalibration stored;
    const char* resources;
  } rows[] = {
      // Centred login box: twice as large, on a client area of 1120 x 840.
      {"RubinOT at scale 2",
       "rubinot_gl",
       With(k_rubinot,
            {"--width", "560", "--height", "420", "--scale", "2", "--anchor", "middle,middle"}),
       "rubinot",
       "rubinot",
       "Kara Mage",
       {{0.5, 0.42}, {0.5, 0.53}, 800, 600, 1},
       "Xft.dpi:\t192\n"},
      // Login box at the left, centred up and down, on 1000 x 700.
      {"DeusOT on a larger client",
       "deusot",
       With(k_deusot, {"--width", "1000", "--height", "700", "--anchor", "start,middle"}),
       "deusot",
       "deusot",
       "Zed Paladin",
       {{0.28, 0.455}, {0.28, 0.535}, 800, 600, 1},
       ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Resources res(r.resources);
    ASSERT_NO_FATAL_FAILURE(StartApp(std::string(r.server) + ".json"));  // a file of its own
    ASSERT_TRUE(store_->SetCalibration(r.server, r.stored));
    auto c = Client(r.exe, r.args);
    auto login = app_->Login(Context::Background(), Id(r.key), r.character);
    ASSERT_TRUE(login) << login.error().Message();
    EXPECT_EQ(ExpectLoggedIn(*c, r.key, r.character), 1);
    // A hit on the stored points is not stored again.
    EXPECT_EQ(store_->Calibration(r.server), r.stored);
  }
}

TEST_F(OTLoginTest, BlackClientLogsInWithoutVerification) {
  ASSERT_NO_FATAL_FAILURE(StartApp());
  auto c = Client("rubinot_gl", With(k_rubinot, {"--black"}));
  auto login = app_->Login(Context::Background(), Id("rubinot"), "Kara Mage");
  ASSERT_TRUE(login) << login.error().Message();
  EXPECT_EQ(ExpectLoggedIn(*c, "rubinot", "Kara Mage"), 0);  // no probe
  EXPECT_FALSE(store_->Calibration("rubinot").has_value());  // nothing verified
}

// Runs a calibration on a thread of its own and clicks where each step asks,
// with XTest, as a user would.
class Calibration {
 public:
  Calibration(app::App& app, const std::string& account) {
    thread_ = std::thread([this, &app, account] {
      auto r = app.Calibrate(with_.ctx, account, [this](const std::string& step) {
        std::lock_guard lock(mu_);
        steps_.push_back(step);
        cv_.notify_all();
      });
      std::lock_guard lock(mu_);
      result_ = r;
      cv_.notify_all();
    });
    auto d = desktop::OpenSystemDesktop();
    if (d) clicker_ = std::move(*d);
  }
  ~Calibration() {
    with_.cancel();
    thread_.join();
  }

  // Waits for the step and clicks at the screen point.
  bool ClickAt(const std::string& step, int x, int y) {
    {
      std::unique_lock lock(mu_);
      if (!cv_.wait_for(lock, 10s, [&] {
            return result_.has_value() ||
                   std::find(steps_.begin(), steps_.end(), step) != steps_.end();
          })) {
        return false;
      }
      if (result_.has_value()) return false;
    }
    std::this_thread::sleep_for(150ms);  // the watch has started
    return clicker_.pointer && clicker_.pointer->Click(x, y).has_value();
  }
  Result<void> Wait() {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, 60s, [&] { return result_.has_value(); });
    if (!result_) return Errorf("calibration did not end");
    return *result_;
  }
  std::vector<std::string> Steps() {
    std::lock_guard lock(mu_);
    return steps_;
  }

 private:
  ContextWith with_ = WithCancel(Context::Background());
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> steps_;
  std::optional<Result<void>> result_;
  desktop::Parts clicker_;
  std::thread thread_;
};

TEST_F(OTLoginTest, TwoClickCalibrationMakesTheNextLoginLand) {
  ASSERT_NO_FATAL_FAILURE(StartApp());
  // The login box far from the default points: e-mail field at 80..320 x
  // 90..113, password at 80..320 x 156..179.
  const auto args = With(k_rubinot, {"--layout", "0.10,0.15"});
  {
    auto c = Client("rubinot_gl", args);
    auto login = app_->Login(Context::Background(), Id("rubinot"), "Kara Mage");
    ASSERT_FALSE(login);
    EXPECT_TRUE(Is(login.error(), typer::ErrFieldsNotFound)) << login.error().Message();
    Json rec = c->Record();
    EXPECT_TRUE(rec["submitted"].is_null());
    EXPECT_EQ(rec["password"], "");
  }
  auto c = Client("rubinot_gl", args);
  Rect area = Area("rubinot");
  {
    Calibration cal(*app_, Id("rubinot"));
    ASSERT_TRUE(cal.ClickAt("email", area.x + 200, area.y + 101));
    ASSERT_TRUE(cal.ClickAt("password", area.x + 150, area.y + 167));
    auto r = cal.Wait();
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(cal.Steps(), (std::vector<std::string>{"email", "password"}));
  }
  auto kept = store_->Calibration("rubinot");
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->email, (store::RelativePoint{200.0 / 800, 101.0 / 600}));
  EXPECT_EQ(kept->password, (store::RelativePoint{150.0 / 800, 167.0 / 600}));
  EXPECT_EQ(kept->width, 800);
  EXPECT_EQ(kept->height, 600);

  auto login = app_->Login(Context::Background(), Id("rubinot"), "Kara Mage");
  ASSERT_TRUE(login) << login.error().Message();
  EXPECT_EQ(ExpectLoggedIn(*c, "rubinot", "Kara Mage"), 1);
}

TEST_F(OTLoginTest, CalibrationClicksInTheWrongOrderOrOutsideAreRefused) {
  ASSERT_NO_FATAL_FAILURE(StartApp());
  auto c = Client("rubinot_gl", k_rubinot);
  Rect area = Area("rubinot");
  struct Row {
    const char* name;
    vantor::Point first, second;  // client-area points
    Error want;
  } rows[] = {
      {"password clicked first", {400, 318}, {400, 252}, typer::ErrClickOrder},
      {"same row", {300, 252}, {450, 252}, typer::ErrClickOrder},
      {"second click right of the client",
       {400, 252},
       {area.width + 20, 300},
       typer::ErrClickOutside},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Calibration cal(*app_, Id("rubinot"));
    ASSERT_TRUE(cal.ClickAt("email", area.x + r.first.x, area.y + r.first.y));
    ASSERT_TRUE(cal.ClickAt("password", area.x + r.second.x, area.y + r.second.y));
    auto res = cal.Wait();
    ASSERT_FALSE(res);
    EXPECT_TRUE(Is(res.error(), r.want)) << res.error().Message();
    EXPECT_EQ(res.error().Message(), r.want.Message() + ": RubinOT");
  }
  EXPECT_FALSE(store_->Calibration("rubinot").has_value());
}

}  // namespace
}  // namespace vantor::shell
