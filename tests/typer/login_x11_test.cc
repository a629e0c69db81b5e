// The X11 desktop and the login run against the substitute game client on a
// real (virtual) X display with a window manager; run through
// tests/support/with-x.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/json.h"
#include "support/temp_dir.h"
#include "typer/desktop.h"
#include "typer/run.h"

namespace vantor::typer {
namespace {

using namespace std::chrono_literals;

// A running substitute client, stopped when the test ends.
class FakeClient {
 public:
  FakeClient(const testing::TempDir& dir, std::string name, std::vector<std::string> args)
      : record_(dir / (name + ".json")) {
    std::string exe = std::string(FAKECLIENTS) + "/" + name;
    args.insert(args.begin(), {exe, "--record", record_.string()});
    pid_ = fork();
    if (pid_ == 0) {
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(exe.c_str(), argv.data());
      _exit(127);
    }
  }
  ~FakeClient() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }

  Json Record() const {
    std::ifstream f(record_);
    std::stringstream s;
    s << f.rdbuf();
    auto j = ParseJson(s.str());
    return j ? *j : Json();
  }

  // Waits until the record satisfies `ok` (at most 5 s).
  Json WaitFor(const std::function<bool(const Json&)>& ok) const {
    Json r;
    for (int i = 0; i < 250; ++i) {
      r = Record();
      if (!r.is_null() && ok(r)) break;
      std::this_thread::sleep_for(20ms);
    }
    return r;
  }

 private:
  std::filesystem::path record_;
  pid_t pid_ = -1;
};

clients::Profile Official() {
  clients::Profile p = *clients::ForServer("");
  // The substitute answers at once; the real client's long waits only slow
  // the tests down.
  p.AfterFocus = 100ms;
  p.TokenDialog = 200ms;
  p.CharacterList = 200ms;
  return p;
}

Request MakeRequest(std::string email, std::string password) {
  Request r;
  r.Profile = Official();
  r.Email = SecretText(std::move(email));
  r.Password = SecretText(std::move(password));
  return r;
}

int CountEvents(const Json& rec, const std::string& ev) {
  int n = 0;
  for (const Json& e : rec["events"]) n += e.value("ev", "") == ev;
  return n;
}

class LoginX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    auto d = NewSystemDesktop();
    ASSERT_TRUE(d.has_value()) << d.error().Message();
    desktop_ = std::move(*d);
  }

  Window WaitWindow(const clients::Profile& p) {
    for (int i = 0; i < 250; ++i) {
      if (auto w = desktop_->FindWindow(p)) return *w;
      std::this_thread::sleep_for(20ms);
    }
    return 0;
  }

  testing::TempDir dir_;
  std::unique_ptr<ClickWatcher> desktop_;
};

TEST_F(LoginX11Test, FindsTheClientByItsImageNameOnly) {
  FakeClient c(dir_, "client", {});
  Window w = WaitWindow(Official());
  ASSERT_NE(w, 0u);
  EXPECT_EQ(desktop_->Title(w), "Tibia");
  auto other = desktop_->FindWindow(*clients::ForServer("rubinot"));
  ASSERT_FALSE(other.has_value());
  EXPECT_TRUE(Is(other.error(), ErrNoClient));
}

TEST_F(LoginX11Test, FocusMakesTheClientTheForegroundWindow) {
  FakeClient a(dir_, "client", {});
  Window w = WaitWindow(Official());
  ASSERT_NE(w, 0u);
  FakeClient b(dir_, "rubinot_gl", {"--title", "RubinOT"});
  Window other = WaitWindow(*clients::ForServer("rubinot"));
  ASSERT_NE(other, 0u);
  ASSERT_TRUE(desktop_->Focus(other).has_value());
  ASSERT_TRUE(desktop_->Focus(w).has_value());
  EXPECT_EQ(desktop_->Foreground(), w);
}

TEST_F(LoginX11Test, ClipboardIsServedToOtherPrograms) {
  auto other = NewSystemDesktop();
  ASSERT_TRUE(other.has_value());
  struct Row {
    const char* name;
    std::string text;
  } rows[] = {{"ascii", "plain text"}, {"unicode", "olá ✓ 😀"}, {"empty", ""}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(desktop_->WriteClipboard(r.text).has_value());
    auto own = desktop_->ReadClipboard();
    auto seen = (*other)->ReadClipboard();
    ASSERT_TRUE(own.has_value() && seen.has_value());
    EXPECT_EQ(*own, r.text);
    EXPECT_EQ(*seen, r.text);
  }
}

TEST_F(LoginX11Test, LogsInWithCodeAndCharacterAndKeepsTheClipboard) {
  FakeClient c(dir_, "client", {"--code"});
  ASSERT_NE(WaitWindow(Official()), 0u);
  ASSERT_TRUE(desktop_->WriteClipboard("the user's own text").has_value());

  // Unicode outside the keyboard map, and a letter outside the basic plane.
  Request r = MakeRequest("Bob.Knight@example.com", "s3cr€t Pässwörd😀 ~!");
  r.Code = [](const Context&) -> Result<std::string> { return std::string("493021"); };
  r.Position = 1;
  auto res = typer::Run(Context::Background(), *desktop_, r);
  ASSERT_TRUE(res.has_value()) << res.error().Message();

  Json rec = c.WaitFor([](const Json& j) { return !j["character"].is_null(); });
  EXPECT_EQ(rec["submitted"]["email"], "Bob.Knight@example.com");
  EXPECT_EQ(rec["submitted"]["password"], "s3cr€t Pässwörd😀 ~!");
  EXPECT_EQ(rec["code"], "493021");
  EXPECT_EQ(rec["character"], "Sorcerer Ann");
  EXPECT_EQ(CountEvents(rec, "submit"), 1);
  auto clip = desktop_->ReadClipboard();
  ASSERT_TRUE(clip.has_value());
  EXPECT_EQ(*clip, "the user's own text");
}

TEST_F(LoginX11Test, FieldStatesAtStart) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    int email_chars;  // characters typed into the e-mail field
  } rows[] = {
      // 15 letters, and one probe letter where both fields read empty
      {"email focused and empty", {}, 16},
      {"password focused, email empty", {"--focus", "password"}, 16},
      {"email shown in another case", {"--email", "  BOB@Example.com ", "--focus", "password"}, 0},
      {"another email shown", {"--email", "old@example.com"}, 15},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakeClient c(dir_, "client", row.args);
    ASSERT_NE(WaitWindow(Official()), 0u);
    Request r = MakeRequest("bob@example.com", "pw1");
    auto res = typer::Run(Context::Background(), *desktop_, r);
    ASSERT_TRUE(res.has_value()) << res.error().Message();
    Json rec = c.WaitFor([](const Json& j) { return !j["submitted"].is_null(); });
    int typed = 0;
    for (const Json& e : rec["events"]) {
      typed += e.value("ev", "") == "char" && e.value("field", "") == "email";
    }
    EXPECT_EQ(typed, row.email_chars);
    EXPECT_EQ(FoldCase(TrimSpace(rec["submitted"]["email"].get<std::string>())), "bob@example.com");
    EXPECT_EQ(rec["submitted"]["password"], "pw1");
  }
}

TEST_F(LoginX11Test, InGameClientIsRefusedAndGetsNoInput) {
  FakeClient c(dir_, "client", {"--in-game"});
  ASSERT_NE(WaitWindow(Official()), 0u);
  auto res = typer::Run(Context::Background(), *desktop_, MakeRequest("bob@example.com", "pw"));
  ASSERT_FALSE(res.has_value());
  EXPECT_TRUE(Is(res.error(), ErrInGame));
  auto* ce = As<ClientError>(res.error());
  ASSERT_NE(ce, nullptr);
  EXPECT_EQ(ce->Client, "Tibia");
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(CountEvents(c.Record(), "key_in_game"), 0);
}

TEST_F(LoginX11Test, NoClientIsReportedWithTheClientName) {
  auto res = typer::Run(Context::Background(), *desktop_, MakeRequest("bob@example.com", "pw"));
  ASSERT_FALSE(res.has_value());
  EXPECT_TRUE(Is(res.error(), ErrNoClient));
  EXPECT_EQ(res.error().Message(), "client window not found: Tibia");
}

TEST_F(LoginX11Test, FocusStolenWhileTypingStopsTheRun) {
  // Another program's window takes the focus in the middle of the password,
  // as a user's click elsewhere would.
  FakeClient other(dir_, "deusot", {"--title", "DeusOT"});
  Window other_window = WaitWindow(*clients::ForServer("deusot"));
  ASSERT_NE(other_window, 0u);
  auto thief = NewSystemDesktop();
  ASSERT_TRUE(thief.has_value());
  FakeClient c(dir_, "client", {});
  ASSERT_NE(WaitWindow(Official()), 0u);
  Request r = MakeRequest("bob@example.com", "a-rather-long-password-of-forty-letters");
  Result<void> res;
  std::thread run([&] { res = typer::Run(Context::Background(), *desktop_, r); });
  c.WaitFor([](const Json& j) { return j["password"].get<std::string>().size() >= 5; });
  (void)(*thief)->Focus(other_window);
  run.join();
  ASSERT_FALSE(res.has_value());
  EXPECT_TRUE(Is(res.error(), ErrFocusLost));

  std::this_thread::sleep_for(300ms);
  Json rec = c.Record();
  bool lost = false;
  for (const Json& e : rec["events"]) {
    std::string ev = e.value("ev", "");
    if (ev == "focus_out") lost = true;
    if (lost) {
      EXPECT_NE(ev, "char") << "a character arrived after the focus left";
    }
  }
  EXPECT_TRUE(lost);
  EXPECT_TRUE(rec["submitted"].is_null());
  EXPECT_LT(rec["password"].get<std::string>().size(), r.Password.str().size());
}

}  // namespace
}  // namespace vantor::typer
