// What the Windows end-to-end test asks of the desktop from inside Wine:
//   window_probe windows        the top-level windows, topmost first, as JSON
//   window_probe click X Y      a left click at a point of the screen
//   window_probe copy HWND      brings the window to the front and presses Ctrl+C
//   window_probe clear          empties the clipboard
// Per-monitor DPI aware, so that it sees every window's true pixels whatever
// DPI the screen is set to.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "base/json.h"
#include "base/utf.h"

namespace {

using DpiForWindowFn = UINT(WINAPI*)(HWND);
using SetContextFn = BOOL(WINAPI*)(HANDLE);

// A user32 procedure that older systems lack, or null.
void* User32(const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name));
}

std::string Narrow(const wchar_t* w) {
  return vantor::Utf16ToUtf8(std::u16string(w, w + wcslen(w)));
}

BOOL CALLBACK Visit(HWND h, LPARAM lp) {
  auto* list = reinterpret_cast<vantor::Json*>(lp);
  wchar_t cls[256] = {}, title[512] = {};
  GetClassNameW(h, cls, 256);
  GetWindowTextW(h, title, 512);
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  RECT r{}, c{};
  GetWindowRect(h, &r);
  GetClientRect(h, &c);
  POINT origin{0, 0};
  ClientToScreen(h, &origin);
  static auto dpi = reinterpret_cast<DpiForWindowFn>(User32("GetDpiForWindow"));
  vantor::Json w;
  w["hwnd"] = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(h));
  w["class"] = Narrow(cls);
  w["title"] = Narrow(title);
  w["pid"] = pid;
  w["visible"] = IsWindowVisible(h) != FALSE;
  w["exstyle"] = static_cast<uint64_t>(GetWindowLongPtrW(h, GWL_EXSTYLE));
  w["rect"] = {r.left, r.top, r.right - r.left, r.bottom - r.top};
  w["client"] = {origin.x, origin.y, c.right, c.bottom};
  w["dpi"] = dpi != nullptr ? dpi(h) : 0;
  list->push_back(std::move(w));
  return TRUE;
}

INPUT Key(WORD vk, DWORD flags) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = vk;
  in.ki.dwFlags = flags;
  return in;
}

INPUT Mouse(DWORD flags) {
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = flags;
  return in;
}

}  // namespace

int main(int argc, char** argv) {
  if (auto set = reinterpret_cast<SetContextFn>(User32("SetProcessDpiAwarenessContext"))) {
    set(reinterpret_cast<HANDLE>(-4));  // per-monitor aware, version 2
  } else {
    SetProcessDPIAware();
  }
  std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "windows") {
    vantor::Json list = vantor::Json::array();
    EnumWindows(Visit, reinterpret_cast<LPARAM>(&list));
    std::printf("%s\n", vantor::WriteJson(list).c_str());
    return 0;
  }
  if (cmd == "click" && argc == 4) {
    SetCursorPos(std::atoi(argv[2]), std::atoi(argv[3]));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    INPUT down = Mouse(MOUSEEVENTF_LEFTDOWN), up = Mouse(MOUSEEVENTF_LEFTUP);
    SendInput(1, &down, sizeof down);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    SendInput(1, &up, sizeof up);
    return 0;
  }
  if (cmd == "copy" && argc == 3) {
    auto h = reinterpret_cast<HWND>(static_cast<uintptr_t>(std::strtoull(argv[2], nullptr, 10)));
    SetForegroundWindow(h);
    SetFocus(h);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    INPUT keys[] = {Key(VK_CONTROL, 0), Key('C', 0), Key('C', KEYEVENTF_KEYUP),
                    Key(VK_CONTROL, KEYEVENTF_KEYUP)};
    for (INPUT& k : keys) {
      SendInput(1, &k, sizeof k);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return GetForegroundWindow() == h ? 0 : 3;
  }
  if (cmd == "clear") {
    if (!OpenClipboard(nullptr)) return 3;
    BOOL emptied = EmptyClipboard();
    CloseClipboard();
    return emptied ? 0 : 3;
  }
  std::fprintf(stderr, "usage: window_probe windows | click X Y | copy HWND | clear\n");
  return 2;
}
