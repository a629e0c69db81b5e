// The X11 desktop and the login run against the substitute game client on a
// real (virtual) X display with a window manager; run through
// tests/support/with-x.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <thread>

#include "base/json.h"
#include "desktop/desktop.h"
#include "support/clipboard_owner_linux.h"
#include "support/clipboard_watch_linux.h"
#include "support/fake_client.h"
#include "support/substitute_login.h"
#include "support/temp_dir.h"
#include "typer/run.h"

// Last: Xlib's macros (None, Bool) clash with the test framework.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace vantor::typer {
namespace {

using namespace std::chrono_literals;

using testing::ClipboardOwner;
using testing::CountEvents;
using testing::FakeClient;
using testing::FastOfficial;
using testing::FastRequest;

class LoginX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    auto d = desktop::OpenSystemDesktop();
    ASSERT_TRUE(d.has_value()) << d.error().Message();
    parts_ = *d;
    desktop_ = parts_.desktop;
  }

  Window WaitWindow(const clients::Profile& p) { return testing::WaitForWindow(*desktop_, p, 5s); }

  testing::TempDir dir_;
  desktop::Parts parts_;
  std::shared_ptr<Desktop> desktop_;
};

TEST_F(LoginX11Test, FindsTheClientByItsImageNameOnly) {
  FakeClient c(dir_, "client", {});
  Window w = WaitWindow(FastOfficial());
  ASSERT_NE(w, 0u);
  EXPECT_EQ(desktop_->Title(w), "Tibia");
  auto other = desktop_->FindWindow(*clients::ForServer("rubinot"));
  ASSERT_FALSE(other.has_value());
  EXPECT_TRUE(Is(other.error(), ErrNoClient));
}

TEST_F(LoginX11Test, FocusMakesTheClientTheForegroundWindow) {
  FakeClient a(dir_, "client", {});
  Window w = WaitWindow(FastOfficial());
  ASSERT_NE(w, 0u);
  FakeClient b(dir_, "rubinot_gl", {"--title", "RubinOT"});
  Window other = WaitWindow(*clients::ForServer("rubinot"));
  ASSERT_NE(other, 0u);
  ASSERT_TRUE(desktop_->Focus(other).has_value());
  ASSERT_TRUE(desktop_->Focus(w).has_value());
  EXPECT_EQ(desktop_->Foreground(), w);
}

TEST_F(LoginX11Test, ClipboardIsServedToOtherPrograms) {
  auto other = desktop::OpenSystemDesktop();
  ASSERT_TRUE(other.has_value());
  struct Row {
    const char* name;
    std::string text;
  } rows[] = {{"ascii", "plain text"}, {"unicode", "olá ✓ 😀"}, {"empty", ""}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(desktop_->WriteClipboard(r.text).has_value());
    auto own = desktop_->ReadClipboard();
    auto seen = other->desktop->ReadClipboard();
    ASSERT_TRUE(own.has_value() && seen.has_value());
    EXPECT_EQ(*own, r.text);
    EXPECT_EQ(*seen, r.text);
  }
}

TEST_F(LoginX11Test, LogsInWithCodeAndCharacterAndKeepsTheClipboard) {
  FakeClient c(dir_, "client", {"--code"});
  ASSERT_NE(WaitWindow(FastOfficial()), 0u);
  // Another program's text, as an editor leaves it.
  auto editor =
      std::make_unique<ClipboardOwner>("the user's own text", ClipboardOwner::Mark::kNone);
  ASSERT_TRUE(editor->Ok());

  // Unicode outside the keyboard map, and a letter outside the basic plane.
  Request r = FastRequest("Bob.Knight@example.com", "s3cr€t Pässwörd😀 ~!");
  r.code = [](const Context&) -> Result<std::string> { return std::string("493021"); };
  r.position = 1;
  auto res = typer::RunLogin(Context::Background(), parts_, r);
  ASSERT_TRUE(res.has_value()) << res.error().Message();

  Json rec = c.WaitFor([](const Json& j) { return !j["character"].is_null(); });
  EXPECT_EQ(rec["submitted"]["email"], "Bob.Knight@example.com");
  EXPECT_EQ(rec["submitted"]["password"], "s3cr€t Pässwörd😀 ~!");
  EXPECT_EQ(rec["code"], "493021");
  EXPECT_EQ(rec["character"], "Sorcerer Ann");
  EXPECT_EQ(CountEvents(rec, "submit"), 1);
  // Put back, and marked: the editor's text now goes round as ours, kept
  // out of clipboard managers' history.
  editor.reset();
  auto other = desktop::OpenSystemDesktop();
  ASSERT_TRUE(other.has_value());
  auto clip = other->desktop->ReadClipboard();
  ASSERT_TRUE(clip.has_value());
  EXPECT_EQ(*clip, "the user's own text");
  EXPECT_TRUE(other->desktop->ClipboardSecret());
}

// A password manager's copy (the vault password the user just pasted) is not
// written back after the login borrowed the clipboard: it is left empty, and
// nothing of ours stays on it.
TEST_F(LoginX11Test, APasswordManagersCopyIsNotPutBack) {
  FakeClient c(dir_, "client", {});
  ASSERT_NE(WaitWindow(FastOfficial()), 0u);
  {
    ClipboardOwner manager("vault-password-from-a-manager", ClipboardOwner::Mark::kPasswordManager);
    ASSERT_TRUE(manager.Ok());
    EXPECT_TRUE(desktop_->ClipboardSecret());
    auto res = typer::RunLogin(Context::Background(), parts_, FastRequest("bob@example.com", "pw"));
    ASSERT_TRUE(res.has_value()) << res.error().Message();
  }
  EXPECT_EQ(testing::ClipboardOwnerWindow(), 0u) << "nobody owns the clipboard";
  auto clip = desktop_->ReadClipboard();
  ASSERT_TRUE(clip.has_value());
  EXPECT_EQ(*clip, "");
}

TEST_F(LoginX11Test, PastThePasswordTheClientsOwnDialogCountsAndTheGameStops) {
  testing::ExpectPastThePasswordRows<FakeClient>(parts_, dir_);
}

TEST_F(LoginX11Test, ALoginThatDidNotLandSaysSo) {
  testing::ExpectLoginConfirmedRows<FakeClient>(parts_, dir_);
}

TEST_F(LoginX11Test, TheClientsCopyOfAFieldIsTakenOffTheClipboardAtOnce) {
  std::unique_ptr<ClipboardOwner> editor;
  testing::ExpectTheClientsCopyTakenAtOnce<FakeClient, testing::ClipboardWatch>(parts_, dir_, [&] {
    editor = std::make_unique<ClipboardOwner>("the user's text", ClipboardOwner::Mark::kNone);
    ASSERT_TRUE(editor->Ok());
  });
}

// A modifier held by the user (Ctrl, Alt, Shift, AltGr, Super) would make
// typed letters shortcuts or other characters: the login waits for it to be
// let go, and refuses when it is not.
TEST_F(LoginX11Test, AHeldModifierIsWaitedForThenRefused) {
  struct Row {
    const char* name;
    KeySym key;
    bool let_go;  // let go while the run waits at its first key; else held past its end
  } rows[] = {
      {"Shift let go", XK_Shift_L, true},          {"Shift held on", XK_Shift_L, false},
      {"AltGr let go", XK_ISO_Level3_Shift, true}, {"AltGr held on", XK_ISO_Level3_Shift, false},
      {"Super held on", XK_Super_L, false},
  };
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    KeyCode key = XKeysymToKeycode(d, row.key);
    ASSERT_NE(key, 0);
    FakeClient c(dir_, "client", {});
    Window w = WaitWindow(FastOfficial());
    ASSERT_NE(w, 0u);
    unsigned long owner = testing::ClipboardOwnerWindow();
    XTestFakeKeyEvent(d, key, True, CurrentTime);
    XSync(d, False);
    Result<void> res;
    std::thread run([&] {
      res = typer::RunLogin(Context::Background(), parts_, FastRequest("bob@example.com", "pw"));
    });
    // At its first key the run has put our blank content on the clipboard.
    if (row.let_go) {
      EXPECT_TRUE(testing::Until([&] { return testing::ClipboardOwnerWindow() != owner; }));
    }
    if (!row.let_go) run.join();
    XTestFakeKeyEvent(d, key, False, CurrentTime);
    XSync(d, False);
    if (row.let_go) run.join();
    testing::ExpectTypedOrRefused(res, row.let_go, "bob@example.com", "pw", *desktop_, w, c);
  }
  XCloseDisplay(d);
}

// Characters the keyboard layout lacks are typed on keys mapped for them;
// when the run ends none of them is left in the keymap.
TEST_F(LoginX11Test, TheKeymapIsPutBackAfterTheRun) {
  FakeClient c(dir_, "client", {});
  ASSERT_NE(WaitWindow(FastOfficial()), 0u);
  auto res = typer::RunLogin(Context::Background(), parts_, FastRequest("bob@example.com", "€😀ŋ"));
  ASSERT_TRUE(res.has_value()) << res.error().Message();
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  for (unsigned long ks : {0x010020ACul, 0x0101F600ul, 0x0100014Bul}) {
    EXPECT_EQ(XKeysymToKeycode(d, ks), 0) << std::hex << ks;
  }
  XCloseDisplay(d);
  EXPECT_EQ(c.Record()["submitted"]["password"], "€😀ŋ");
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
    ASSERT_NE(WaitWindow(FastOfficial()), 0u);
    Request r = FastRequest("bob@example.com", "pw1");
    auto res = typer::RunLogin(Context::Background(), parts_, r);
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
  ASSERT_NE(WaitWindow(FastOfficial()), 0u);
  auto res = typer::RunLogin(Context::Background(), parts_, FastRequest("bob@example.com", "pw"));
  ASSERT_FALSE(res.has_value());
  EXPECT_TRUE(Is(res.error(), ErrInGame));
  auto* ce = As<ClientError>(res.error());
  ASSERT_NE(ce, nullptr);
  EXPECT_EQ(ce->client, "Tibia");
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(CountEvents(c.Record(), "key_in_game"), 0);
}

TEST_F(LoginX11Test, NoClientIsReportedWithTheClientName) {
  auto res = typer::RunLogin(Context::Background(), parts_, FastRequest("bob@example.com", "pw"));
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
  auto thief = desktop::OpenSystemDesktop();
  ASSERT_TRUE(thief.has_value());
  FakeClient c(dir_, "client", {});
  ASSERT_NE(WaitWindow(FastOfficial()), 0u);
  // Long enough that the window manager, slow on a loaded machine, moves
  // the focus while it is still being typed.
  Request r = FastRequest("bob@example.com", std::string(200, 'p'));
  Result<void> res;
  std::thread run([&] { res = typer::RunLogin(Context::Background(), parts_, r); });
  c.WaitFor([](const Json& j) { return j["password"].get<std::string>().size() >= 5; });
  (void)thief->desktop->Focus(other_window);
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
  EXPECT_LT(rec["password"].get<std::string>().size(), r.password.str().size());
}

// A program of its own takes the keyboard on cue in the middle of the
// password: a window popping up that the window manager activates, a menu
// (or a screen lock) that holds the keyboard focus while the window manager
// still names the client as the active window, or a popup that grabs the
// keyboard (a tray menu, a password prompt), which changes neither the
// focus nor the active window. Nothing typed reaches it.
TEST_F(LoginX11Test, FocusTakenByAnotherProgramStopsTheRun) {
  struct Row {
    const char* name;
    const char* mode;  // the thief's extra option, or null
    bool focus_moves;  // the client is told its focus went
  } rows[] = {
      {"another window activated", nullptr, true},
      {"a menu holding the keyboard", "--menu", true},
      {"a popup grabbing the keyboard", "--grab", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string tag = row.mode ? row.mode + 2 : "window";
    std::string ready = (dir_ / ("thief-ready-" + tag)).string();
    std::string keys = (dir_ / ("thief-keys-" + tag)).string();
    pid_t thief = fork();
    if (thief == 0) {
      execl(VANTOR_FOCUSTHIEF, VANTOR_FOCUSTHIEF, "--ready", ready.c_str(), "--keys", keys.c_str(),
            row.mode, static_cast<char*>(nullptr));
      _exit(127);
    }
    struct Reap {
      pid_t pid;
      ~Reap() {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
      }
    } reap{thief};
    for (int i = 0; i < 250 && !std::filesystem::exists(ready); ++i)
      std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(std::filesystem::exists(ready));

    FakeClient c(dir_, "client", {});
    ASSERT_NE(WaitWindow(FastOfficial()), 0u);
    Request r = FastRequest("bob@example.com", "a-rather-long-password-of-forty-letters");
    Result<void> res;
    std::thread run([&] { res = typer::RunLogin(Context::Background(), parts_, r); });
    c.WaitFor([](const Json& j) { return j["password"].get<std::string>().size() >= 5; });
    kill(thief, SIGUSR1);
    run.join();
    ASSERT_FALSE(res.has_value());
    EXPECT_TRUE(Is(res.error(), ErrFocusLost)) << res.error().Message();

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
    EXPECT_EQ(lost, row.focus_moves);
    EXPECT_TRUE(rec["submitted"].is_null());
    EXPECT_LT(rec["password"].get<std::string>().size(), r.password.str().size());
    EXPECT_FALSE(std::filesystem::exists(keys)) << "a key reached the other program";
  }
}

TEST_F(LoginX11Test, TheGuardLooksAgainWhenAModifierIsLetGo) {
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  KeyCode shift = XKeysymToKeycode(d, XK_Shift_L);
  unsigned long owner = 0;
  auto press = [&](bool down) {
    XTestFakeKeyEvent(d, shift, down, CurrentTime);
    XSync(d, False);
  };
  testing::ExpectTheGuardLooksAgainAfterAPause<FakeClient>(
      parts_, dir_,
      [&] {
        owner = testing::ClipboardOwnerWindow();
        press(true);
      },
      [&] { press(false); }, [&] { return testing::ClipboardOwnerWindow() != owner; });
  XCloseDisplay(d);
}

// The user's keyboard state changes nothing of what is typed, and is as the
// user left it once the run is over: Caps Lock on, the keymap changed since
// the desktop was opened (a layout switched), or a second layout in use.
TEST_F(LoginX11Test, TheUsersKeyboardStateChangesNothingTyped) {
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  // y and z on each other's keys, as a German layout has them.
  KeyCode y = XKeysymToKeycode(d, XK_y), z = XKeysymToKeycode(d, XK_z);
  auto swap_yz = [&] {
    int per = 0;
    KeySym* a = XGetKeyboardMapping(d, y, 1, &per);
    KeySym* b = XGetKeyboardMapping(d, z, 1, &per);
    XChangeKeyboardMapping(d, y, per, b, 1);
    XChangeKeyboardMapping(d, z, per, a, 1);
    XFree(a);
    XFree(b);
    XSync(d, False);
  };
  auto state = [&] {
    XkbStateRec st{};
    XkbGetState(d, XkbUseCoreKbd, &st);
    return st;
  };
  struct Row {
    const char* name;
    std::function<void()> set, unset;
    std::function<bool()> kept;
  } rows[] = {
      {"Caps Lock on", [&] { XkbLockModifiers(d, XkbUseCoreKbd, LockMask, LockMask); },
       [&] { XkbLockModifiers(d, XkbUseCoreKbd, LockMask, 0); },
       [&] { return (state().locked_mods & LockMask) != 0; }},
      {"the keymap changed since the start", swap_yz, swap_yz,
       [&] {
         int per = 0;
         KeySym* m = XGetKeyboardMapping(d, y, 1, &per);
         bool swapped = m != nullptr && m[0] == XK_z;
         if (m != nullptr) XFree(m);
         return swapped;
       }},
      {"a second layout in use",
       [&] {
         ASSERT_EQ(std::system("setxkbmap -layout us,de"), 0);
         XkbLockGroup(d, XkbUseCoreKbd, 1);
       },
       [&] {
         XkbLockGroup(d, XkbUseCoreKbd, 0);
         ASSERT_EQ(std::system("setxkbmap -layout us"), 0);
       },
       [&] { return state().locked_group == 1; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakeClient c(dir_, "client", {});
    ASSERT_NE(WaitWindow(FastOfficial()), 0u);
    row.set();
    XSync(d, False);
    auto res =
        typer::RunLogin(Context::Background(), parts_, FastRequest("yz@example.com", "yz-pw"));
    bool kept = row.kept();
    row.unset();
    XSync(d, False);
    ASSERT_TRUE(res.has_value()) << res.error().Message();
    Json rec = c.WaitFor([](const Json& j) { return !j["submitted"].is_null(); });
    EXPECT_EQ(rec["submitted"]["email"], "yz@example.com");
    EXPECT_EQ(rec["submitted"]["password"], "yz-pw");
    EXPECT_TRUE(kept) << "put back as the user had it";
  }
  XCloseDisplay(d);
}

// A client started by root, and the run by an ordinary user: the run refuses
// it and sends nothing. The test starts the client as root and runs the login
// in a copy of this program that has dropped to the user "nobody" (allowed on
// the display by its user name, not by the root's cookie).
constexpr char kUnprivilegedRun[] = "VANTOR_TEST_UNPRIVILEGED_RUN";

TEST(ElevatedClientTest, RootsClientIsRefusedAndGetsNoInput) {
  if (getenv(kUnprivilegedRun) != nullptr) GTEST_SKIP() << "the unprivileged side runs below";
  if (geteuid() != 0) GTEST_SKIP() << "starting a client owned by root needs root";
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);

  testing::TempDir dir;
  FakeClient c(dir, "client", {});
  c.WaitFor([](const Json& j) { return j.contains("pid"); });
  {
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    char who[] = "localuser\0nobody";
    XHostAddress host{};
    XServerInterpretedAddress si{};
    si.type = who;
    si.typelength = 9;
    si.value = who + 10;
    si.valuelength = 6;
    host.family = FamilyServerInterpreted;
    host.address = reinterpret_cast<char*>(&si);
    host.length = sizeof si;
    XAddHost(d, &host);
    XSync(d, False);
    XCloseDisplay(d);
  }
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  pid_t child = fork();
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) {
      _exit(3);
    }
    setenv(kUnprivilegedRun, "1", 1);
    unsetenv("XAUTHORITY");
    std::string filter = "--gtest_filter=ElevatedClientTest.UnprivilegedSide";
    execl(self.c_str(), self.c_str(), filter.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the unprivileged run did not end as expected";

  std::this_thread::sleep_for(200ms);
  Json rec = c.Record();
  // (The window manager gives a new window the focus: that is not ours.)
  for (const char* ev : {"char", "select_all", "copy", "field", "submit"}) {
    EXPECT_EQ(CountEvents(rec, ev), 0) << ev;
  }
}

// Runs only as the copy started above.
TEST(ElevatedClientTest, UnprivilegedSide) {
  if (getenv(kUnprivilegedRun) == nullptr) GTEST_SKIP() << "started by the test above";
  ASSERT_NE(geteuid(), 0u);
  auto d = desktop::OpenSystemDesktop();
  ASSERT_TRUE(d.has_value()) << d.error().Message();
  Window w = 0;
  for (int i = 0; i < 250 && w == 0; ++i) {
    if (auto found = d->desktop->FindWindow(FastOfficial()))
      w = *found;
    else
      std::this_thread::sleep_for(20ms);
  }
  ASSERT_NE(w, 0u) << "the root's client is found by its name";
  auto res = typer::RunLogin(Context::Background(), *d, FastRequest("bob@example.com", "pw"));
  ASSERT_FALSE(res.has_value());
  EXPECT_TRUE(Is(res.error(), ErrElevated)) << res.error().Message();
  EXPECT_EQ(res.error().Message(), "client runs elevated: Tibia");
}

}  // namespace
}  // namespace vantor::typer
