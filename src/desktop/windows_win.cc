// Top-level windows on Win32: found by enumeration and their process's image
// name, brought to the front with this thread's input attached to the
// window in front and to the client's.
#include <windows.h>

#include <thread>

#include "base/win32.h"
#include "desktop/system_win.h"
#include "desktop/user32_win.h"

namespace vantor::desktop::win32 {
namespace {

// The base name of the window's process image; empty when the process cannot
// be opened or queried.
std::string ImageName(HWND w) {
  DWORD pid = 0;
  Sys().GetWindowThreadProcessId(w, &pid);
  if (pid == 0) return "";
  KernelHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return "";
  wchar_t path[260];
  DWORD n = 260;
  if (!QueryFullProcessImageNameW(process.Get(), 0, path, &n)) return "";
  std::wstring_view p(path, n);
  size_t cut = p.find_last_of(L"\\/");
  if (cut != std::wstring_view::npos) p = p.substr(cut + 1);
  return Narrow(p.data(), p.size());
}

std::string TitleOf(HWND w) {
  wchar_t buf[512];
  int n = Sys().GetWindowTextW(w, buf, 512);
  return n > 0 ? Narrow(buf, static_cast<size_t>(n)) : std::string();
}

// The search's profile and answer travel in the enumeration's argument, so
// one callback serves any number of searches at once.
struct Search {
  const clients::Profile* profile;
  HWND found = nullptr;
};

BOOL CALLBACK Visit(HWND w, LPARAM arg) {
  auto* s = reinterpret_cast<Search*>(arg);
  if (!Sys().IsWindowVisible(w)) return TRUE;
  if (!clients::OwnsProcess(*s->profile, ImageName(w))) return TRUE;
  if (TitleOf(w).empty()) return TRUE;
  s->found = w;
  return FALSE;
}

bool TokenElevated(HANDLE process) {
  KernelHandle token;
  if (!Sys().OpenProcessToken(process, TOKEN_QUERY, token.Out())) return false;
  TOKEN_ELEVATION e{};
  DWORD n = 0;
  if (!Sys().GetTokenInformation(token.Get(), TokenElevation, &e, sizeof e, &n)) return false;
  return e.TokenIsElevated != 0;
}

// Attaches this thread's input to another thread's for the scope; a thread
// of 0 or this thread itself is skipped.
class Attach {
 public:
  Attach(DWORD self, DWORD other) : self_(self), other_(other) {
    if (other_ != 0 && other_ != self_) Sys().AttachThreadInput(self_, other_, TRUE);
  }
  ~Attach() {
    if (other_ != 0 && other_ != self_) Sys().AttachThreadInput(self_, other_, FALSE);
  }

 private:
  DWORD self_, other_;
};

}  // namespace

Error MissingProc() { return WinError(Sys().missing.c_str(), ERROR_PROC_NOT_FOUND); }

Result<void> Bound() {
  if (!Sys().missing.empty()) return MissingProc();
  return Ok();
}

Result<Window> FindClientWindow(const clients::Profile& profile) {
  if (!Sys().missing.empty()) return MissingProc();
  Search s{&profile};
  Sys().EnumWindows(Visit, reinterpret_cast<LPARAM>(&s));
  if (s.found == nullptr) return ErrNoClient;
  return reinterpret_cast<Window>(s.found);
}

Result<void> FocusWindow(Window w) {
  const SystemProcs& p = Sys();
  if (!p.missing.empty()) return MissingProc();
  HWND target = H(w);
  if (p.IsIconic(target)) p.ShowWindow(target, SW_RESTORE);
  DWORD self = GetCurrentThreadId();
  HWND front = p.GetForegroundWindow();
  DWORD front_thread = front != nullptr ? p.GetWindowThreadProcessId(front, nullptr) : 0;
  DWORD target_thread = p.GetWindowThreadProcessId(target, nullptr);
  bool in_front = false;
  {
    // Workaround (the foreground lock): Windows lets SetForegroundWindow
    // through only for the process in front or the one that had the last
    // input, and the app is neither while the user looks at the game.
    // Attaching this thread's input to the window in front and to the
    // client's makes the request count as theirs. It can go once the system
    // offers a documented way to hand the foreground to a window the user
    // chose. Input attachment belongs to this thread, which a C++ caller
    // never leaves in the middle; detached in reverse order at the end.
    Attach to_front(self, front_thread);
    Attach to_target(self, target_thread);
    // No SetFocus: the keyboard focus inside the client stays on the field
    // it had, which the client's own activation gives back (a window that
    // does not hand it back to its field would otherwise lose it).
    p.AllowSetForegroundWindow(ASFW_ANY);
    p.ShowWindow(target, SW_SHOW);
    p.BringWindowToTop(target);
    p.SetForegroundWindow(target);
    for (int i = 0; i < kFocusChecks && !in_front; ++i) {
      in_front = p.GetForegroundWindow() == target;
      if (!in_front) std::this_thread::sleep_for(kFocusCheck);
    }
  }
  return in_front ? Ok() : Result<void>(ErrFocusLost);
}

Window ForegroundWindow() {
  if (!Sys().missing.empty()) return 0;
  return reinterpret_cast<Window>(Sys().GetForegroundWindow());
}

bool KeysReach(Window w) {
  const SystemProcs& p = Sys();
  if (!p.missing.empty()) return false;
  // A window of the client's own process (a dialog it opened) counts as
  // the client; any other program's window does not.
  DWORD client_pid = 0;
  p.GetWindowThreadProcessId(H(w), &client_pid);
  auto ours = [&](HWND x) {
    if (x == H(w)) return true;
    DWORD pid = 0;
    p.GetWindowThreadProcessId(x, &pid);
    return client_pid != 0 && pid == client_pid;
  };
  HWND front = p.GetForegroundWindow();
  if (front == nullptr || !ours(front)) return false;
  // Where the keys go inside it: letters typed while a menu is open (the
  // client's own, or its system menu, Alt+Space) act on the menu, and a
  // focus outside the client's windows, or none, takes them elsewhere.
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (!p.GetGUIThreadInfo(p.GetWindowThreadProcessId(front, nullptr), &info)) return false;
  if ((info.flags & (GUI_INMENUMODE | GUI_POPUPMENUMODE | GUI_SYSTEMMENUMODE)) != 0) return false;
  if (info.hwndMenuOwner != nullptr || info.hwndFocus == nullptr) return false;
  return ours(p.GetAncestor(info.hwndFocus, GA_ROOT));
}

std::string WindowTitle(Window w) {
  if (!Sys().missing.empty()) return "";
  return TitleOf(H(w));
}

Result<Rect> ClientArea(Window w) {
  const SystemProcs& p = Sys();
  if (!p.missing.empty()) return MissingProc();
  RECT rc;
  if (!p.GetClientRect(H(w), &rc)) return Errorf("client rect failed");
  POINT origin{0, 0};
  if (!p.ClientToScreen(H(w), &origin)) return Errorf("client-to-screen failed");
  return Rect{origin.x, origin.y, rc.right - rc.left, rc.bottom - rc.top};
}

bool Elevated(Window w) {
  const SystemProcs& p = Sys();
  if (!p.missing.empty()) return false;
  // An elevated app can send input to anything.
  if (TokenElevated(GetCurrentProcess())) return false;
  DWORD pid = 0;
  p.GetWindowThreadProcessId(H(w), &pid);
  if (pid == 0) return false;
  KernelHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return false;
  return TokenElevated(process.Get());
}

double LayoutScale(Window w) {
  const SystemProcs& p = Sys();
  if (!p.missing.empty() || p.GetWindowDpiAwarenessContext == nullptr ||
      p.GetAwarenessFromDpiAwarenessContext == nullptr || p.GetDpiForMonitor == nullptr) {
    return 1;
  }
  int awareness = p.GetAwarenessFromDpiAwarenessContext(p.GetWindowDpiAwarenessContext(H(w)));
  HMONITOR monitor = p.MonitorFromWindow(H(w), MONITOR_DEFAULTTONEAREST);
  UINT dpi_x = 0, dpi_y = 0;
  if (monitor == nullptr || FAILED(p.GetDpiForMonitor(monitor, 0, &dpi_x, &dpi_y)) || dpi_x == 0) {
    return 1;
  }
  if (awareness == 0) return dpi_x / 96.0;
  if (awareness == 1) {
    UINT system = p.GetDpiForSystem != nullptr ? p.GetDpiForSystem() : 0;
    return system == 0 ? 1 : static_cast<double>(dpi_x) / system;
  }
  return 1;
}

// GetDpiForWindow answers the DPI the window draws for: the monitor's for a
// per-monitor aware client, the system's for a system-aware one, 96 for one
// that knows nothing of DPI (the system stretches that one, which the layout
// scale measures). Missing before Windows 10 1607: 1 there, the layout scale
// alone.
double DpiScale(Window w) {
  const SystemProcs& p = Sys();
  if (!p.missing.empty() || p.GetDpiForWindow == nullptr) return 1;
  UINT dpi = p.GetDpiForWindow(H(w));
  return dpi == 0 ? 1 : dpi / 96.0;
}

Result<uint32_t> Affinity(Window w) {
  const SystemProcs& p = Sys();
  if (!p.missing.empty()) return MissingProc();
  DWORD affinity = 0;
  if (!p.GetWindowDisplayAffinity(H(w), &affinity)) {
    return WinError("GetWindowDisplayAffinity", GetLastError());
  }
  return static_cast<uint32_t>(affinity);
}

}  // namespace vantor::desktop::win32
