// Synthetic keys and clicks on Win32, through SendInput: named keys as
// virtual keys, text as Unicode characters whatever the keyboard layout.
#include <windows.h>

#include <algorithm>
#include <span>
#include <thread>

#include "base/secret.h"
#include "base/utf.h"
#include "base/win32.h"
#include "desktop/system_win.h"
#include "desktop/user32_win.h"

namespace vantor::desktop::win32 {
namespace {

// The batches below are laid out for the x64 record.
static_assert(sizeof(INPUT) == 40, "SendInput takes 40-byte records on x64");

INPUT KeyInput(WORD vk, WORD scan, DWORD flags) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = vk;
  in.ki.wScan = scan;
  in.ki.dwFlags = flags;
  return in;
}

INPUT MouseInput(DWORD flags) {
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = flags;
  return in;
}

// One batch in one SendInput call, then the pause that lets the client take it.
// The batch is sent from where the caller made it, and wiped there: a typed
// character of a password travels in it.
Result<void> Send(std::span<INPUT> batch) {
  const SystemProcs& p = Sys();
  if (!p.missing.empty()) return MissingProc();
  UINT sent = p.SendInput(static_cast<UINT>(batch.size()), batch.data(), sizeof(INPUT));
  DWORD error = GetLastError();
  SecureWipe(batch.data(), batch.size_bytes());
  if (sent != batch.size()) return WinError("SendInput", error);
  std::this_thread::sleep_for(kKeyGap);
  return Ok();
}
Result<void> Send(std::initializer_list<INPUT> batch) {
  INPUT v[8];
  size_t n = std::min(batch.size(), std::size(v));
  std::copy_n(batch.begin(), n, v);
  return Send(std::span<INPUT>(v, n));
}

}  // namespace

Result<void> Chord(char letter) {
  auto key = static_cast<WORD>(letter);
  return Send({KeyInput(VK_CONTROL, 0, 0), KeyInput(key, 0, 0), KeyInput(key, 0, KEYEVENTF_KEYUP),
               KeyInput(VK_CONTROL, 0, KEYEVENTF_KEYUP)});
}

Result<void> Press(Key k) {
  switch (k) {
    case kKeyTab:
      return Send({KeyInput(VK_TAB, 0, 0), KeyInput(VK_TAB, 0, KEYEVENTF_KEYUP)});
    case kKeyEnter:
      return Send({KeyInput(VK_RETURN, 0, 0), KeyInput(VK_RETURN, 0, KEYEVENTF_KEYUP)});
    case kKeyDown:
      return Send({KeyInput(VK_DOWN, 0, 0), KeyInput(VK_DOWN, 0, KEYEVENTF_KEYUP)});
    case kKeyShiftTab:
      return Send({KeyInput(VK_SHIFT, 0, 0), KeyInput(VK_TAB, 0, 0),
                   KeyInput(VK_TAB, 0, KEYEVENTF_KEYUP), KeyInput(VK_SHIFT, 0, KEYEVENTF_KEYUP)});
    case kKeyUp:
      return Send({KeyInput(VK_UP, 0, 0), KeyInput(VK_UP, 0, KEYEVENTF_KEYUP)});
    case kKeyEnd:
      return Send({KeyInput(VK_END, 0, KEYEVENTF_EXTENDEDKEY),
                   KeyInput(VK_END, 0, KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP)});
    case kKeyBackspace:
      return Send({KeyInput(VK_BACK, 0, 0), KeyInput(VK_BACK, 0, KEYEVENTF_KEYUP)});
  }
  return Errorf("unknown key %d", static_cast<int>(k));
}

// AltGr is Ctrl and Alt to Windows. Caps Lock changes nothing typed: the
// text goes as Unicode characters, and the chords as virtual keys.
bool ModifiersHeld() {
  const SystemProcs& p = Sys();
  if (!p.missing.empty()) return false;
  for (int vk : {VK_SHIFT, VK_CONTROL, VK_MENU, VK_LWIN, VK_RWIN}) {
    if ((p.GetAsyncKeyState(vk) & 0x8000) != 0) return true;
  }
  return false;
}

Result<void> TypeText(std::string_view text) {
  std::u16string units = Utf8ToUtf16(text);
  Result<void> r = Ok();
  for (char16_t unit : units) {
    INPUT batch[2] = {KeyInput(0, unit, KEYEVENTF_UNICODE),
                      KeyInput(0, unit, KEYEVENTF_UNICODE | KEYEVENTF_KEYUP)};
    r = Send(batch);
    if (!r) break;
  }
  SecureWipe(units.data(), units.size() * sizeof(char16_t));
  return r;
}

Result<void> Click(int x, int y) {
  const SystemProcs& p = Sys();
  if (!p.missing.empty()) return MissingProc();
  // SendInput names the buttons as they sit on the mouse: with them swapped
  // for a left hand, the primary click (the one a field answers) is the
  // right one.
  bool swapped = p.GetSystemMetrics(SM_SWAPBUTTON) != 0;
  p.SetCursorPos(x, y);
  std::this_thread::sleep_for(kMouseSettle);
  if (auto r = Send({MouseInput(swapped ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_LEFTDOWN)}); !r) {
    return r;
  }
  std::this_thread::sleep_for(kMouseSettle);
  return Send({MouseInput(swapped ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_LEFTUP)});
}

Result<Point> WaitClick(const Context& ctx, std::chrono::milliseconds timeout) {
  const SystemProcs& p = Sys();
  if (!p.missing.empty()) return MissingProc();
  int button = p.GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  auto wait = [&](bool down) -> Result<void> {
    for (;;) {
      bool is_down = (p.GetAsyncKeyState(button) & 0x8000) != 0;
      if (is_down == down) return Ok();
      if (auto err = ctx.Err()) return *err;
      if (std::chrono::steady_clock::now() >= deadline) return ErrNoClick;
      std::this_thread::sleep_for(kClickPoll);
    }
  };
  if (auto r = wait(false); !r) return r.error();
  if (auto r = wait(true); !r) return r.error();
  POINT at{};
  p.GetCursorPos(&at);
  if (auto r = wait(false); !r) return r.error();
  return Point{at.x, at.y};
}

}  // namespace vantor::desktop::win32
