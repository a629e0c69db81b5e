// The Win32 desktop and the login run against the Windows build of the
// substitute game client, under Wine on a virtual X display.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "base/utf.h"
#include "desktop/desktop.h"
#include "support/clipboard_watch_win.h"
#include "support/fakeclient_win.h"
#include "support/substitute_login.h"
#include "typer/run.h"

namespace vantor::typer {
namespace {

using namespace std::chrono_literals;
using testing::CountEvents;
using testing::FakeClient;
using testing::FastOfficial;
using testing::FastRequest;

// The clipboard as another program reads it, without our desktop.
std::string SystemClipboard() {
  if (!OpenClipboard(nullptr)) return "<not open>";
  std::string text;
  if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
    if (auto* p = static_cast<const char16_t*>(GlobalLock(h))) {
      text = Utf16ToUtf8(p);
      GlobalUnlock(h);
    }
  }
  CloseClipboard();
  return text;
}

// Puts a text on the clipboard as another program does; a password
// manager's copy also carries the formats that keep it out of the history.
void SetSystemClipboard(const std::string& text, bool password_manager) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  std::u16string wide = Utf8ToUtf16(text);
  HGLOBAL m = GlobalAlloc(GMEM_MOVEABLE, (wide.size() + 1) * 2);
  std::memcpy(GlobalLock(m), wide.c_str(), (wide.size() + 1) * 2);
  GlobalUnlock(m);
  SetClipboardData(CF_UNICODETEXT, m);
  if (password_manager) {
    HGLOBAL zero = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DWORD));
    SetClipboardData(RegisterClipboardFormatW(L"ExcludeClipboardContentFromMonitorProcessing"),
                     zero);
  }
  CloseClipboard();
}

// The value of a DWORD format on the clipboard; -1 when it is not there.
long ClipboardDword(const wchar_t* format) {
  if (!OpenClipboard(nullptr)) return -2;
  long value = -1;
  if (HANDLE h = GetClipboardData(RegisterClipboardFormatW(format))) {
    if (auto* p = static_cast<const DWORD*>(GlobalLock(h))) {
      value = static_cast<long>(*p);
      GlobalUnlock(h);
    }
  }
  CloseClipboard();
  return value;
}

bool UnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

class LoginWinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto d = desktop::OpenSystemDesktop();
    ASSERT_TRUE(d.has_value()) << d.error().Message();
    parts_ = *d;
    desktop_ = parts_.desktop;
  }

  Window WaitWindow(const clients::Profile& p) { return testing::WaitForWindow(*desktop_, p, 10s); }

  vantor::testing::TempDir dir_;
  desktop::Parts parts_;
  std::shared_ptr<Desktop> desktop_;
};

TEST_F(LoginWinTest, FindsTheClientByItsImageNameOnly) {
  FakeClient c(dir_, "client", {});
  ASSERT_TRUE(c.started());
  Window w = WaitWindow(FastOfficial());
  ASSERT_NE(w, 0u);
  EXPECT_EQ(desktop_->Title(w), "Tibia");
  auto other = desktop_->FindWindow(*clients::ForServer("rubinot"));
  ASSERT_FALSE(other.has_value());
  EXPECT_TRUE(Is(other.error(), ErrNoClient));
  EXPECT_EQ(desktop_->Title(0), "");
}

TEST_F(LoginWinTest, FocusMakesTheClientTheForegroundWindow) {
  FakeClient a(dir_, "client", {});
  Window w = WaitWindow(FastOfficial());
  ASSERT_NE(w, 0u);
  FakeClient b(dir_, "rubinot_gl", {"--title", "RubinOT"});
  Window other = WaitWindow(*clients::ForServer("rubinot"));
  ASSERT_NE(other, 0u);
  ASSERT_TRUE(desktop_->Focus(other).has_value());
  EXPECT_EQ(desktop_->Foreground(), other);
  ASSERT_TRUE(desktop_->Focus(w).has_value());
  EXPECT_EQ(desktop_->Foreground(), w);
  // A minimised client comes back.
  ShowWindow(reinterpret_cast<HWND>(w), SW_MINIMIZE);
  ASSERT_TRUE(desktop_->Focus(other).has_value());
  ASSERT_TRUE(desktop_->Focus(w).has_value());
  EXPECT_FALSE(IsIconic(reinterpret_cast<HWND>(w)));
  EXPECT_EQ(desktop_->Foreground(), w);
}

TEST_F(LoginWinTest, TypesUnicodeAndPressesKeys) {
  FakeClient c(dir_, "client", {});
  Window w = WaitWindow(FastOfficial());
  ASSERT_NE(w, 0u);
  ASSERT_TRUE(desktop_->Focus(w).has_value());
  // Outside any keyboard layout, and a letter outside the basic plane (two
  // UTF-16 units, each its own press and release).
  const std::string email = "Ünï€ode😀@example.com";
  ASSERT_TRUE(desktop_->TypeText(email).has_value());
  ASSERT_TRUE(desktop_->TypeText("").has_value());
  ASSERT_TRUE(desktop_->Press(kKeyTab).has_value());
  ASSERT_TRUE(desktop_->TypeText("pw").has_value());
  ASSERT_TRUE(desktop_->Press(kKeyBackspace).has_value());
  ASSERT_TRUE(desktop_->Press(kKeyShiftTab).has_value());
  ASSERT_TRUE(desktop_->SelectAll().has_value());
  ASSERT_TRUE(desktop_->Copy().has_value());
  ASSERT_TRUE(desktop_->Press(kKeyEnter).has_value());
  Json rec = c.WaitFor([](const Json& j) { return !j["submitted"].is_null(); });
  EXPECT_EQ(rec["submitted"]["email"], email);
  EXPECT_EQ(rec["submitted"]["password"], "p");
  EXPECT_EQ(CountEvents(rec, "select_all"), 1);
  EXPECT_EQ(CountEvents(rec, "copy"), 1);
  auto clip = desktop_->ReadClipboard();
  ASSERT_TRUE(clip.has_value()) << clip.error().Message();
  EXPECT_EQ(*clip, email);
  // On the character list: Down twice, Up once, Enter.
  ASSERT_TRUE(desktop_->Press(kKeyDown).has_value());
  ASSERT_TRUE(desktop_->Press(kKeyDown).has_value());
  ASSERT_TRUE(desktop_->Press(kKeyUp).has_value());
  ASSERT_TRUE(desktop_->Press(kKeyEnter).has_value());
  rec = c.WaitFor([](const Json& j) { return !j["character"].is_null(); });
  EXPECT_EQ(rec["character"], "Sorcerer Ann");
  EXPECT_EQ(desktop_->Title(w), "Tibia - Sorcerer Ann");
}

TEST_F(LoginWinTest, ClipboardWritesAreSeenByOtherReaders) {
  struct Row {
    const char* name;
    std::string text;
  } rows[] = {{"ascii", "plain text"},
              {"unicode", "olá ✓ 😀"},
              {"lines", "linha 1\r\nlinha 2"},
              {"empty", ""}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    auto wrote = desktop_->WriteClipboard(r.text);
    ASSERT_TRUE(wrote.has_value()) << wrote.error().Message();
    auto own = desktop_->ReadClipboard();
    ASSERT_TRUE(own.has_value()) << own.error().Message();
    EXPECT_EQ(*own, r.text);
    EXPECT_EQ(SystemClipboard(), r.text);
  }
  // What we write is kept out of the history, the monitors and the cloud.
  ASSERT_TRUE(desktop_->WriteClipboard("marked").has_value());
  EXPECT_EQ(ClipboardDword(L"ExcludeClipboardContentFromMonitorProcessing"), 0);
  EXPECT_EQ(ClipboardDword(L"CanIncludeInClipboardHistory"), 0);
  EXPECT_EQ(ClipboardDword(L"CanUploadToCloudClipboard"), 0);
  EXPECT_TRUE(desktop_->ClipboardSecret());
  ASSERT_TRUE(desktop_->WriteClipboard("").has_value());
  // Empty means empty: no text format left at all.
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  CloseClipboard();
  auto zero = desktop_->WriteClipboard(std::string("a\0b", 3));
  EXPECT_FALSE(zero.has_value());
}

TEST_F(LoginWinTest, LogsInWithCodeAndCharacterAndKeepsTheClipboard) {
  FakeClient c(dir_, "client", {"--code"});
  ASSERT_NE(WaitWindow(FastOfficial()), 0u);
  SetSystemClipboard("the user's own text", false);
  EXPECT_FALSE(desktop_->ClipboardSecret());
  Request r = FastRequest("Bob.Knight@example.com", "s3cr€t Pässwörd😀 ~!");
  r.code = [](const Context&) -> Result<std::string> { return std::string("493021"); };
  r.position = 0;
  auto res = typer::RunLogin(Context::Background(), parts_, r);
  ASSERT_TRUE(res.has_value()) << res.error().Message();

  Json rec = c.WaitFor([](const Json& j) { return !j["character"].is_null(); });
  EXPECT_EQ(rec["submitted"]["email"], "Bob.Knight@example.com");
  EXPECT_EQ(rec["submitted"]["password"], "s3cr€t Pässwörd😀 ~!");
  EXPECT_EQ(rec["code"], "493021");
  EXPECT_EQ(rec["character"], "Knight Bob");
  EXPECT_EQ(CountEvents(rec, "submit"), 1);
  auto clip = desktop_->ReadClipboard();
  ASSERT_TRUE(clip.has_value());
  EXPECT_EQ(*clip, "the user's own text");
  // Put back marked: no longer in reach of the history or the cloud.
  EXPECT_EQ(ClipboardDword(L"CanIncludeInClipboardHistory"), 0);
  EXPECT_EQ(ClipboardDword(L"CanUploadToCloudClipboard"), 0);
  EXPECT_NE(ClipboardDword(L"ExcludeClipboardContentFromMonitorProcessing"), -1);
}

TEST_F(LoginWinTest, APasswordManagersCopyIsNotPutBack) {
  FakeClient c(dir_, "client", {});
  ASSERT_NE(WaitWindow(FastOfficial()), 0u);
  SetSystemClipboard("vault-password-from-a-manager", true);
  EXPECT_TRUE(desktop_->ClipboardSecret());
  auto res = typer::RunLogin(Context::Background(), parts_, FastRequest("bob@example.com", "pw"));
  ASSERT_TRUE(res.has_value()) << res.error().Message();
  EXPECT_EQ(SystemClipboard(), "");
}

TEST_F(LoginWinTest, PastThePasswordTheClientsOwnDialogCountsAndTheGameStops) {
  testing::ExpectPastThePasswordRows<FakeClient>(parts_, dir_);
}

TEST_F(LoginWinTest, ALoginThatDidNotLandSaysSo) {
  testing::ExpectLoginConfirmedRows<FakeClient>(parts_, dir_);
}

TEST_F(LoginWinTest, TheClientsCopyOfAFieldIsTakenOffTheClipboardAtOnce) {
  testing::ExpectTheClientsCopyTakenAtOnce<FakeClient, testing::ClipboardWatch>(
      parts_, dir_, [] { SetSystemClipboard("the user's text", false); });
}

// One key's press or release, as the user's.
void SendKey(WORD vk, bool down) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = vk;
  in.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
  ASSERT_EQ(SendInput(1, &in, sizeof in), 1u);
}

// A key held down by the user until Release, repeating as a held key does.
// (Wine also forgets an injected key that is down whenever a window of its
// gets the X keyboard focus, as it takes the keys' state from the X server
// then; the repeats bring it back.)
class HeldKey {
 public:
  explicit HeldKey(WORD vk)
      : vk_(vk), thread_([this] {
          while (!released_) {
            SendKey(vk_, true);
            std::this_thread::sleep_for(30ms);
          }
          SendKey(vk_, false);
        }) {}
  ~HeldKey() { Release(); }
  void Release() {
    released_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  WORD vk_;
  std::atomic<bool> released_ = false;
  std::thread thread_;
};

// Whether our blank content is on the clipboard: marked, without text.
bool BlankOnClipboard() {
  return IsClipboardFormatAvailable(
             RegisterClipboardFormatW(L"ExcludeClipboardContentFromMonitorProcessing")) &&
         !IsClipboardFormatAvailable(CF_UNICODETEXT);
}

TEST_F(LoginWinTest, TheGuardLooksAgainWhenAModifierIsLetGo) {
  SetSystemClipboard("the user's text", false);
  std::optional<HeldKey> shift;
  testing::ExpectTheGuardLooksAgainAfterAPause<FakeClient>(
      parts_, dir_, [&] { shift.emplace(VK_SHIFT); }, [&] { shift.reset(); }, BlankOnClipboard);
}

// The user's keyboard state changes nothing of what is typed. The text goes
// as Unicode key events, which neither Caps Lock nor the keyboard layout
// changes (a layout switched since the start has no row of its own here for
// that reason: nothing of the text goes through it); Ctrl+A and Ctrl+C go as
// virtual keys. A held Windows key would make letters shortcuts of the
// shell, and AltGr is Ctrl and Alt to Windows: both are waited for, then
// refused.
TEST_F(LoginWinTest, TheUsersKeyboardStateChangesNothingTyped) {
  enum Held { kLock, kLetGo, kHeldOn };
  struct Row {
    const char* name;
    WORD key;
    Held held;  // a lock switched on before the run; a key let go while the run
                // waits at its first key, or held past the run's end
    bool ok;
  } rows[] = {
      {"Caps Lock on", VK_CAPITAL, kLock, true},
      {"the Windows key let go", VK_LWIN, kLetGo, true},
      {"the Windows key held on", VK_LWIN, kHeldOn, false},
      {"AltGr held on", VK_RMENU, kHeldOn, false},
  };
  // Caps Lock's state as the client's thread sees it.
  auto caps = [](Window w) {
    DWORD self = GetCurrentThreadId();
    DWORD client = GetWindowThreadProcessId(reinterpret_cast<HWND>(w), nullptr);
    AttachThreadInput(self, client, TRUE);
    bool on = (GetKeyState(VK_CAPITAL) & 1) != 0;
    AttachThreadInput(self, client, FALSE);
    return on;
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetSystemClipboard("the user's text", false);
    FakeClient c(dir_, "client", {});
    Window w = WaitWindow(FastOfficial());
    ASSERT_NE(w, 0u);
    c.WaitFor([](const Json& j) { return CountEvents(j, "focus_in") > 0; });
    std::optional<HeldKey> held;
    if (row.held == kLock) {
      SendKey(row.key, true);
      SendKey(row.key, false);
      // On once the client has taken the key. Wine takes the lock's state
      // from the X server and turns a Caps Lock that only Windows input
      // switched on off again at once: there the row types with it off.
      if (!UnderWine()) ASSERT_TRUE(testing::Until([&] { return caps(w); })) << "Caps Lock is on";
    } else {
      held.emplace(row.key);
    }
    Result<void> res;
    std::thread run([&] {
      res = typer::RunLogin(Context::Background(), parts_, FastRequest("yz@example.com", "yz-pw"));
    });
    if (row.held == kLetGo) {
      EXPECT_TRUE(testing::Until(BlankOnClipboard)) << "the run at its first key";
      held.reset();
    }
    run.join();
    held.reset();
    if (row.held == kLock) {
      if (!UnderWine()) EXPECT_TRUE(caps(w)) << "still on";
      SendKey(row.key, true);
      SendKey(row.key, false);
    }
    testing::ExpectTypedOrRefused(res, row.ok, "yz@example.com", "yz-pw", *desktop_, w, c);
  }
}

// The client's menu (here its system menu, Alt+Space, opened in the middle
// of the password) takes the letters as its own shortcuts while the client
// stays the foreground window: the run stops.
TEST_F(LoginWinTest, AnOpenMenuOfTheClientStopsTheRun) {
  FakeClient c(dir_, "client", {});
  Window w = WaitWindow(FastOfficial());
  ASSERT_NE(w, 0u);
  // Digits only: no letter the menu could take for one of its items.
  Request r = FastRequest("bob@example.com", "4815162342481516234248151623424815162342");
  Result<void> res;
  std::thread run([&] { res = typer::RunLogin(Context::Background(), parts_, r); });
  c.WaitFor([](const Json& j) { return j["password"].get<std::string>().size() >= 5; });
  PostMessageW(reinterpret_cast<HWND>(w), WM_SYSCOMMAND, SC_KEYMENU, ' ');
  run.join();
  ASSERT_FALSE(res.has_value());
  EXPECT_TRUE(Is(res.error(), ErrFocusLost)) << res.error().Message();
  Json rec = c.Record();
  EXPECT_TRUE(rec["submitted"].is_null());
  EXPECT_LT(rec["password"].get<std::string>().size(), r.password.str().size());
}

// A client of the plainest Win32 kind (tests/support/plainlogin_win.cc,
// written apart from the substitute client) that does not hand the keyboard
// focus back to its field when its window gets it: bringing it to the front
// must leave the focus where it was, in its e-mail field.
TEST_F(LoginWinTest, AClientThatDoesNotHandTheFocusBackToItsFieldGetsTheKeys) {
  FakeClient c(dir_, "plainlogin", PLAINLOGIN, {});
  clients::Profile p = FastOfficial();
  p.process_names = {"plainlogin.exe"};
  Window w = WaitWindow(p);
  ASSERT_NE(w, 0u);
  ASSERT_TRUE(testing::Until([&] { return desktop_->Foreground() == w; }))
      << "shown in front, its e-mail field focused";
  Request r = FastRequest("bob@example.com", "s3cr€t-pw");
  r.profile = p;
  auto res = typer::RunLogin(Context::Background(), parts_, r);
  ASSERT_TRUE(res.has_value()) << res.error().Message();
  Json rec = c.WaitFor([](const Json& j) { return !j["submitted"].is_null(); });
  EXPECT_EQ(rec["submitted"]["email"], "bob@example.com");
  EXPECT_EQ(rec["submitted"]["password"], "s3cr€t-pw");
}

TEST_F(LoginWinTest, InGameClientIsRefusedAndGetsNoInput) {
  FakeClient c(dir_, "client", {"--in-game"});
  ASSERT_NE(WaitWindow(FastOfficial()), 0u);
  auto res = typer::RunLogin(Context::Background(), parts_, FastRequest("bob@example.com", "pw"));
  ASSERT_FALSE(res.has_value());
  EXPECT_TRUE(Is(res.error(), ErrInGame));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(CountEvents(c.Record(), "key_in_game"), 0);
}

TEST_F(LoginWinTest, NoClientIsReportedWithTheClientName) {
  auto res = typer::RunLogin(Context::Background(), parts_, FastRequest("bob@example.com", "pw"));
  ASSERT_FALSE(res.has_value());
  EXPECT_TRUE(Is(res.error(), ErrNoClient));
  EXPECT_EQ(res.error().Message(), "client window not found: Tibia");
}

TEST_F(LoginWinTest, FocusStolenWhileTypingStopsTheRun) {
  // Another program's window takes the focus in the middle of the password,
  // as a user's click elsewhere would.
  FakeClient other(dir_, "deusot", {"--title", "DeusOT"});
  Window other_window = WaitWindow(*clients::ForServer("deusot"));
  ASSERT_NE(other_window, 0u);
  auto thief = desktop::OpenSystemDesktop();
  ASSERT_TRUE(thief.has_value());
  FakeClient c(dir_, "client", {});
  ASSERT_NE(WaitWindow(FastOfficial()), 0u);
  // Long enough that the theft lands in the middle of the sending, however
  // far the substitute lags behind its input.
  std::string password;
  for (int i = 0; i < 6; ++i) password += "a-long-password-";
  Request r = FastRequest("bob@example.com", password);
  Result<void> res;
  std::thread run([&] { res = typer::RunLogin(Context::Background(), parts_, r); });
  c.WaitFor([](const Json& j) { return j["password"].get<std::string>().size() >= 5; });
  ASSERT_TRUE(thief->desktop->Focus(other_window).has_value());
  run.join();
  ASSERT_FALSE(res.has_value());
  EXPECT_TRUE(Is(res.error(), ErrFocusLost)) << res.error().Message();

  std::this_thread::sleep_for(300ms);
  Json rec = c.Record();
  // Input the client had not taken yet when the focus moved (the run sends
  // faster than the substitute records) is still delivered: after
  // "focus_out", or to the window now in front. What counts is that the run
  // sent nothing more: fewer characters arrived anywhere than the password
  // has, and no Enter.
  bool lost = false;
  for (const Json& e : rec["events"]) lost = lost || e.value("ev", "") == "focus_out";
  Json taken = other.Record();
  int arrived = static_cast<int>(SplitCharacters(rec["password"].get<std::string>()).size());
  for (const Json& e : taken["events"]) arrived += e.value("ev", "") == "char";
  EXPECT_TRUE(lost);
  EXPECT_LT(arrived, static_cast<int>(SplitCharacters(r.password.str()).size()));
  EXPECT_TRUE(rec["submitted"].is_null());
  EXPECT_TRUE(taken["submitted"].is_null());
}

// The primary button is the left one, or the right one when the user swapped
// the buttons for a left hand: Click presses it, and WaitClick waits for it.
// SendInput and GetAsyncKeyState name the buttons as they sit on the mouse;
// Windows turns the primary one's press into WM_LBUTTONDOWN, which is all a
// field answers. Wine leaves the messages unswapped (the right button's
// press stays WM_RBUTTONDOWN), so there the swapped row stops at WaitClick.
TEST_F(LoginWinTest, ClickFocusesAnOTClientFieldAndWaitClickSeesIt) {
  FakeClient c(dir_, "deusot", {"--engine", "otclient", "--title", "DeusOT"});
  Window w = WaitWindow(*clients::ForServer("deusot"));
  ASSERT_NE(w, 0u);
  ASSERT_TRUE(desktop_->Focus(w).has_value());
  auto area = parts_.pointer->ClientRect(w);
  ASSERT_TRUE(area.has_value()) << area.error().Message();
  EXPECT_EQ(area->width, 800);
  EXPECT_EQ(area->height, 600);
  struct Unswap {
    ~Unswap() { SwapMouseButton(FALSE); }
  } unswap;
  struct Row {
    const char* name;
    BOOL swapped;
    int below;          // the field's box below the e-mail box's top, in pixels
    const char* field;  // the record's name for it
  };
  // The left column is at 35% of the width, the e-mail box at 40% of the
  // height, the password box 44 pixels below it.
  const Row rows[] = {
      {"buttons as they come: the password field", FALSE, 44, "password"},
      {"buttons swapped: the e-mail field", TRUE, 0, "email"},
  };
  int fields = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SwapMouseButton(row.swapped);
    ASSERT_EQ(GetSystemMetrics(SM_SWAPBUTTON) != 0, row.swapped != FALSE);
    int x = area->x + 280 + 20, y = area->y + 240 + row.below + 10;
    Result<Point> seen;
    std::thread watch([&] { seen = parts_.watcher->WaitClick(Context::Background(), 3s); });
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(parts_.pointer->Click(x, y).has_value());
    watch.join();
    ASSERT_TRUE(seen.has_value()) << "the press was not of the primary button: "
                                  << seen.error().Message();
    EXPECT_EQ(seen->x, x);
    EXPECT_EQ(seen->y, y);
    if (row.swapped && UnderWine()) continue;
    ++fields;
    Json rec = c.WaitFor([&](const Json& j) { return CountEvents(j, "field") >= fields; });
    ASSERT_EQ(CountEvents(rec, "field"), fields);
    ASSERT_TRUE(desktop_->TypeText("abc").has_value());
    ASSERT_TRUE(desktop_->Press(kKeyEnd).has_value());
    ASSERT_TRUE(desktop_->Press(kKeyBackspace).has_value());
    rec = c.WaitFor([&](const Json& j) { return j[row.field] == "ab"; });
    EXPECT_EQ(rec[row.field], "ab");
    if (!row.swapped) {
      EXPECT_EQ(rec["email"], "");
    }
  }
}

TEST_F(LoginWinTest, WaitClickTimesOutAndHonoursCancellation) {
  auto r = parts_.watcher->WaitClick(Context::Background(), 100ms);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(Is(r.error(), ErrNoClick));
  auto [ctx, cancel] = WithCancel(Context::Background());
  cancel();
  r = parts_.watcher->WaitClick(ctx, 5s);
  ASSERT_FALSE(r.has_value());
  EXPECT_FALSE(Is(r.error(), ErrNoClick));
}

TEST_F(LoginWinTest, UnstretchedClientAndNoElevationUnderWine) {
  FakeClient c(dir_, "client", {});
  Window w = WaitWindow(FastOfficial());
  ASSERT_NE(w, 0u);
  ASSERT_NE(parts_.layout, nullptr);
  ASSERT_NE(parts_.elevation, nullptr);
  // The virtual display runs at 96 DPI: nothing is stretched.
  EXPECT_DOUBLE_EQ(parts_.layout->LayoutScale(w), 1.0);
  EXPECT_FALSE(parts_.elevation->Elevated(w));
}

TEST_F(LoginWinTest, ElevatedClientIsRefused) {
  GTEST_SKIP() << "Wine gives every process of a prefix the same token and cannot start one "
                  "with higher rights, so an elevated client (and the input isolation that "
                  "refuses our keys) cannot be made here";
}

}  // namespace
}  // namespace vantor::typer
