// The one-click login into the Windows builds of the substitute OTClient
// clients (RubinOT and DeusOT) under Wine on a virtual X display, through the
// shell's login desktop (Win32 input and the BitBlt / PrintWindow captures):
// the default points checked on captures and kept, a moved field found by the
// search and then used without one, the two-click calibration, and a client
// whose captures are black logging in unverified.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "clients/clients.h"
#include "desktop/desktop.h"
#include "support/fakeclient_win.h"
#include "support/substitute_login.h"
#include "typer/run.h"
#include "typer/runner.h"

namespace vantor::shell {
namespace {

using namespace std::chrono_literals;
using testing::CountEvents;
using testing::FakeClient;

const std::vector<std::string>& kRubinot = testing::kSubstituteRubinot;
const std::vector<std::string>& kDeusot = testing::kSubstituteDeusot;
using testing::With;

// Test credentials, made up here.
constexpr char kEmail[] = "kara@example.test";
constexpr char kPassword[] = "Tr0ca-esta-senha";

class OTLoginWinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto system = desktop::OpenSystemDesktop();
    ASSERT_TRUE(system.has_value()) << system.error().Message();
    desktop_ = *system;
    runner_ = std::make_shared<typer::Typer>(typer::LoginParts(desktop_));
  }

  // Starts a substitute client and waits until its window shows.
  std::unique_ptr<FakeClient> Client(const std::string& exe, std::vector<std::string> args,
                                     const std::string& server) {
    auto c = std::make_unique<FakeClient>(dir_, exe, std::move(args));
    EXPECT_TRUE(c->started());
    EXPECT_NE(testing::WaitForWindow(*desktop_.desktop, *clients::ForServer(server), 10s), 0u);
    c->WaitFor([](const Json& j) { return j.contains("pid"); });
    std::this_thread::sleep_for(400ms);
    return c;
  }

  // One login; what the run learned on the way, if anything.
  Result<void> Login(const std::string& server, int position,
                     std::optional<typer::Spots> spots = std::nullopt) {
    typer::Request r;
    r.profile = *clients::ForServer(server);
    r.email = SecretText(std::string(kEmail));
    r.password = SecretText(std::string(kPassword));
    r.position = position;
    r.spots = spots;
    r.learned = [this](const typer::Spots& s) { learned_ = s; };
    return runner_->Run(Context::Background(), std::move(r));
  }

  // The client's record holds exactly the e-mail and password, no code and
  // the character; returns how many probe letters were typed (and erased
  // again) on the way.
  int ExpectLoggedIn(const FakeClient& c, const std::string& character) {
    Json rec = c.WaitFor([](const Json& j) { return !j["character"].is_null(); });
    EXPECT_EQ(rec["submitted"]["email"], kEmail);
    EXPECT_EQ(rec["submitted"]["password"], kPassword);
    EXPECT_TRUE(rec["code"].is_null());
    EXPECT_EQ(rec["character"], character);
    EXPECT_EQ(CountEvents(rec, "submit"), 1);
    return CountEvents(rec, "char") -
           static_cast<int>(std::string(kEmail).size() + std::string(kPassword).size());
  }

  Rect Area(const std::string& server) {
    auto w = desktop_.desktop->FindWindow(*clients::ForServer(server));
    EXPECT_TRUE(w.has_value());
    if (!w) return {};
    auto r = desktop_.pointer->ClientRect(*w);
    EXPECT_TRUE(r.has_value());
    return r ? *r : Rect{};
  }

  vantor::testing::TempDir dir_;
  std::shared_ptr<typer::Runner> runner_;
  desktop::Parts desktop_;
  std::optional<typer::Spots> learned_;
};

TEST_F(OTLoginWinTest, DefaultPointsOfBothClientsAreVerifiedAndKept) {
  struct Row {
    const char* exe;
    std::vector<std::string> args;
    std::string server, character;
    int position;
    vantor::Point email, password;
  } rows[] = {
      {"rubinot_gl", kRubinot, "rubinot", "Tonho", 1, {400, 252}, {400, 318}},
      {"deusot", kDeusot, "deusot", "Zed Paladin", 0, {224, 273}, {224, 321}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.exe);
    learned_.reset();
    auto c = Client(r.exe, r.args, r.server);
    auto login = Login(r.server, r.position);
    ASSERT_TRUE(login) << login.error().Message();
    EXPECT_EQ(ExpectLoggedIn(*c, r.character), 1);  // one probe, a hit
    ASSERT_TRUE(learned_.has_value()) << "the verified default points were not kept";
    EXPECT_EQ(learned_->email, r.email);
    EXPECT_EQ(learned_->password, r.password);
    EXPECT_EQ(learned_->width, 800);
    EXPECT_EQ(learned_->height, 600);
  }
}

TEST_F(OTLoginWinTest, MovedPasswordFieldIsFoundThenItsLearnedPointUsed) {
  // The password field 24 rows further down than the default point.
  const auto args = With(kRubinot, {"--gap", "90"});
  {
    auto c = Client("rubinot_gl", args, "rubinot");
    auto login = Login("rubinot", 0);
    ASSERT_TRUE(login) << login.error().Message();
    EXPECT_GT(ExpectLoggedIn(*c, "Kara Mage"), 1);  // searched
  }
  ASSERT_TRUE(learned_.has_value());
  typer::Spots kept = *learned_;
  EXPECT_GE(kept.password.y, 240 + 90);  // inside the moved field
  EXPECT_LT(kept.password.y, 240 + 90 + 24);
  learned_.reset();
  auto c = Client("rubinot_gl", args, "rubinot");
  auto login = Login("rubinot", 0, kept);
  ASSERT_TRUE(login) << login.error().Message();
  EXPECT_EQ(ExpectLoggedIn(*c, "Kara Mage"), 1);  // no search
  EXPECT_FALSE(learned_.has_value()) << "the stored points were reported again";
}

TEST_F(OTLoginWinTest, TwoClickCalibrationMakesTheNextLoginLand) {
  // The login box far from the default points: e-mail field at 80..320 x
  // 90..113, password at 80..320 x 156..179.
  auto c = Client("rubinot_gl", With(kRubinot, {"--layout", "0.10,0.15"}), "rubinot");
  Rect area = Area("rubinot");
  std::mutex mu;
  std::condition_variable announced;
  std::vector<std::string> steps;  // guarded by mu
  Result<typer::Spots> spots = Errorf("not run");
  std::thread calibrate([&] {
    spots = runner_->Calibrate(Context::Background(), *clients::ForServer("rubinot"), 20s,
                               [&](const std::string& field) {
                                 std::lock_guard lock(mu);
                                 steps.push_back(field);
                                 announced.notify_all();
                               });
  });
  // Clicks where the calibration asks, once it asks, as a user would.
  auto click_when_asked = [&](const std::string& field, int x, int y) {
    {
      std::unique_lock lock(mu);
      if (!announced.wait_for(lock, 10s, [&] {
            return std::find(steps.begin(), steps.end(), field) != steps.end();
          })) {
        return false;
      }
    }
    std::this_thread::sleep_for(300ms);  // the click watch has started
    return desktop_.pointer->Click(x, y).has_value();
  };
  EXPECT_TRUE(click_when_asked("email", area.x + 200, area.y + 101));
  EXPECT_TRUE(click_when_asked("password", area.x + 150, area.y + 167));
  calibrate.join();
  ASSERT_TRUE(spots.has_value()) << spots.error().Message();
  EXPECT_EQ(steps, (std::vector<std::string>{"email", "password"}));
  EXPECT_EQ(spots->email, (vantor::Point{200, 101}));
  EXPECT_EQ(spots->password, (vantor::Point{150, 167}));
  EXPECT_EQ(spots->width, 800);
  EXPECT_EQ(spots->height, 600);

  auto login = Login("rubinot", 0, *spots);
  ASSERT_TRUE(login) << login.error().Message();
  EXPECT_EQ(ExpectLoggedIn(*c, "Kara Mage"), 1);
}

TEST_F(OTLoginWinTest, BlackClientLogsInWithoutVerification) {
  auto c = Client("rubinot_gl", With(kRubinot, {"--black"}), "rubinot");
  auto login = Login("rubinot", 1);
  ASSERT_TRUE(login) << login.error().Message();
  EXPECT_EQ(ExpectLoggedIn(*c, "Tonho"), 0) << "a black capture cannot check a probe";
  EXPECT_FALSE(learned_.has_value()) << "unverified points were kept";
}

}  // namespace
}  // namespace vantor::shell
