// The tray's window behaviour on a real (hidden) Win32 window under Wine:
// the hot key's registration, its release, a hot key already held elsewhere,
// and the messages the tray answers in the window's procedure. Wine has no
// notification area to look at, so the icon itself is not checked.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/tray.h"
#include "support/hidden_window_win.h"

namespace vantor::shell {
namespace {

using testing::HiddenWindow;
using testing::NewHiddenWindow;

constexpr UINT kCtrlAltT = MOD_ALT | MOD_CONTROL | MOD_NOREPEAT;

void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

bool HotKeyFree() {
  HWND probe = NewHiddenWindow();
  bool free = RegisterHotKey(probe, 7, kCtrlAltT, 'T') != 0;
  if (free) UnregisterHotKey(probe, 7);
  DestroyWindow(probe);
  return free;
}

std::vector<std::string> HotKeyNotes(const std::vector<std::string>& notes) {
  std::vector<std::string> out;
  for (const auto& n : notes) {
    if (n.find("Ctrl+Alt+T") != std::string::npos) out.push_back(n);
  }
  return out;
}

TEST(TrayTest, HoldsTheHotKeyUntilItGoes) {
  ASSERT_TRUE(HotKeyFree()) << "something else on this display holds Ctrl+Alt+T";
  HiddenWindow window;
  ASSERT_NE(window.hwnd(), nullptr);
  std::vector<std::string> notes;
  {
    auto tray = SetupTray(window, {}, [&](const std::string& n) { notes.push_back(n); });
    EXPECT_TRUE(HotKeyNotes(notes).empty()) << notes.front();
    EXPECT_FALSE(HotKeyFree()) << "the tray's window holds Ctrl+Alt+T";
  }
  EXPECT_TRUE(HotKeyFree()) << "given back when the tray goes";
}

TEST(TrayTest, AHotKeyHeldElsewhereIsANote) {
  HiddenWindow first;
  ASSERT_TRUE(RegisterHotKey(first.hwnd(), 1, kCtrlAltT, 'T'));
  HiddenWindow second;
  std::vector<std::string> notes;
  auto tray = SetupTray(second, {}, [&](const std::string& n) { notes.push_back(n); });
  ASSERT_EQ(HotKeyNotes(notes).size(), 1u);
  EXPECT_EQ(HotKeyNotes(notes)[0], "Ctrl+Alt+T is held by another program: the hot key is off");
  // The rest of the tray works without it.
  SendMessageW(second.hwnd(), WM_COMMAND, 4097, 0);
  EXPECT_TRUE(IsWindowVisible(second.hwnd()));
  tray.reset();
  EXPECT_FALSE(HotKeyFree()) << "the other holder keeps it";
  UnregisterHotKey(first.hwnd(), 1);
}

TEST(TrayTest, WindowMessages) {
  HiddenWindow window;
  HWND hwnd = window.hwnd();
  auto tray = SetupTray(window, {}, [](const std::string&) {});
  struct Row {
    const char* name;
    UINT msg;
    WPARAM wp;
    LPARAM lp;
    bool start_visible;
    bool visible_after;
  };
  const Row rows[] = {
      {"Abrir shows the hidden window", WM_COMMAND, 4097, 0, false, true},
      {"minimising hides instead", WM_SYSCOMMAND, SC_MINIMIZE, 0, true, false},
      {"the hot key shows the hidden window", WM_HOTKEY, 1, 0, false, true},
      {"another hot key id does nothing", WM_HOTKEY, 2, 0, false, false},
      {"a left click on the icon shows", WM_APP + 1, 0, WM_LBUTTONUP, false, true},
      {"a double click on the icon shows", WM_APP + 1, 0, WM_LBUTTONDBLCLK, false, true},
      {"a mouse move over the icon does nothing", WM_APP + 1, 0, WM_MOUSEMOVE, false, false},
  };
  for (const Row& r : rows) {
    ShowWindow(hwnd, r.start_visible ? SW_SHOWNOACTIVATE : SW_HIDE);
    EXPECT_EQ(SendMessageW(hwnd, r.msg, r.wp, r.lp), 0) << r.name;
    Pump();
    EXPECT_EQ(IsWindowVisible(hwnd) != 0, r.visible_after) << r.name;
    EXPECT_FALSE(IsIconic(hwnd)) << r.name << ": never left minimised";
  }
  // Other messages reach the window's own procedure.
  SetWindowTextW(hwnd, L"still answered");
  wchar_t title[32] = {};
  GetWindowTextW(hwnd, title, 32);
  EXPECT_STREQ(title, L"still answered");
}

TEST(TrayTest, SairClosesTheWindow) {
  HiddenWindow window;
  auto tray = SetupTray(window, {}, [](const std::string&) {});
  SendMessageW(window.hwnd(), WM_COMMAND, 4098, 0);
  Pump();
  EXPECT_FALSE(IsWindow(window.hwnd())) << "closed, which ends the app";
  tray.reset();  // its window is gone: nothing left to give back but the key
  EXPECT_TRUE(HotKeyFree());
}

}  // namespace
}  // namespace vantor::shell
