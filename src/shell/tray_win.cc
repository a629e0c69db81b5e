// The tray on Windows: a notification-area icon with the menu "Abrir" /
// "Sair", minimise-to-tray and the hot key Ctrl+Alt+T, all handled in the
// main window's procedure, which the tray takes over and passes the rest of
// the messages on from. Packages: none beyond the system (user32.dll and
// shell32.dll, bound at run time).
#include <windows.h>

#include <shellapi.h>

#include <cwchar>

#include "base/win32.h"
#include "shell/tray.h"

namespace vantor::shell {
namespace {

constexpr int kHotKeyId = 1;
constexpr UINT kHotKeyMods = MOD_ALT | MOD_CONTROL | MOD_NOREPEAT;
constexpr UINT kHotKeyKey = 'T';
constexpr UINT kMenuOpen = 4097;
constexpr UINT kMenuExit = 4098;
constexpr UINT kTrayCallback = WM_APP + 1;

class WinTray;
// The one tray of the process, for the window procedure.
WinTray* active_tray = nullptr;

class WinTray final : public Tray {
 public:
  WinTray(MainWindow& window, const std::function<void(const std::string&)>& note,
          std::function<void()> on_hot_key)
      : hwnd_(static_cast<HWND>(window.NativeWindow())), on_hot_key_(std::move(on_hot_key)) {
    const SystemProcs& sys = Sys();
    if (!sys.missing.empty() || hwnd_ == nullptr) {
      note("the tray is not available: " + (sys.missing.empty() ? "no window" : sys.missing));
      hwnd_ = nullptr;
      return;
    }
    active_tray = this;
    // The notification area shows small icons: the image made for that size
    // rather than the large one scaled down.
    icon_ = static_cast<HICON>(sys.LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1),
                                              IMAGE_ICON, sys.GetSystemMetrics(SM_CXSMICON),
                                              sys.GetSystemMetrics(SM_CYSMICON), 0));
    // Explorer tells every top-level window when it starts again (after a
    // crash or a restart): the icons it had are gone then.
    taskbar_created_ = sys.RegisterWindowMessageW(L"TaskbarCreated");
    nid_.cbSize = sizeof nid_;
    nid_.hWnd = hwnd_;
    nid_.uID = 1;
    nid_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    nid_.uCallbackMessage = kTrayCallback;
    nid_.hIcon = icon_;
    std::wcsncpy(nid_.szTip, L"Vantor App", sizeof nid_.szTip / sizeof nid_.szTip[0] - 1);
    icon_added_ = sys.Shell_NotifyIconW(NIM_ADD, &nid_) != 0;
    if (!icon_added_) note("the notification area did not take the icon");
    hot_key_ = sys.RegisterHotKey(hwnd_, kHotKeyId, kHotKeyMods, kHotKeyKey) != 0;
    if (!hot_key_) note("Ctrl+Alt+T is held by another program: the hot key is off");
    old_proc_ = reinterpret_cast<WNDPROC>(
        sys.SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(TrayWndProc)));
  }

  ~WinTray() override {
    if (hwnd_ != nullptr) {
      const SystemProcs& sys = Sys();
      Remove();
      if (hot_key_) sys.UnregisterHotKey(hwnd_, kHotKeyId);
      // Still there (a start-up that failed after us): give the window its
      // own procedure back.
      if (sys.IsWindow(hwnd_) && old_proc_ != nullptr) {
        sys.SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(old_proc_));
      }
    }
    if (icon_ != nullptr) Sys().DestroyIcon(icon_);
    if (active_tray == this) active_tray = nullptr;
  }

  void Show() override {
    const SystemProcs& sys = Sys();
    sys.ShowWindow(hwnd_, SW_RESTORE);  // also un-minimises
    sys.SetForegroundWindow(hwnd_);
  }

 private:
  void Hide() { Sys().ShowWindow(hwnd_, SW_HIDE); }

  void Remove() {
    if (!icon_added_) return;
    Sys().Shell_NotifyIconW(NIM_DELETE, &nid_);
    icon_added_ = false;
  }

  void Exit() {
    Remove();  // at once, before the window goes
    Sys().PostMessageW(hwnd_, WM_CLOSE, 0, 0);
  }

  void Menu() {
    const SystemProcs& sys = Sys();
    POINT at{};
    sys.GetCursorPos(&at);
    HMENU menu = sys.CreatePopupMenu();
    if (menu == nullptr) return;
    sys.AppendMenuW(menu, MF_STRING, kMenuOpen, L"Abrir");
    sys.AppendMenuW(menu, MF_STRING, kMenuExit, L"Sair");
    // In front first, or the menu would not close when the user clicks
    // elsewhere.
    sys.SetForegroundWindow(hwnd_);
    UINT chosen = static_cast<UINT>(
        sys.TrackPopupMenu(menu, TPM_RIGHTBUTTON | TPM_RETURNCMD, at.x, at.y, 0, hwnd_, nullptr));
    // A harmless message right after, or the menu shown the next time
    // vanishes at once.
    sys.PostMessageW(hwnd_, WM_NULL, 0, 0);
    sys.DestroyMenu(menu);
    if (chosen == kMenuOpen) Show();
    if (chosen == kMenuExit) Exit();
  }

  LRESULT Pass(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (old_proc_ != nullptr) return Sys().CallWindowProcW(old_proc_, hwnd, msg, wp, lp);
    return Sys().DefWindowProcW(hwnd, msg, wp, lp);
  }

  // Puts the icon back after Explorer started again.
  void Restore() {
    if (icon_added_) Sys().Shell_NotifyIconW(NIM_DELETE, &nid_);
    icon_added_ = Sys().Shell_NotifyIconW(NIM_ADD, &nid_) != 0;
  }

  static LRESULT CALLBACK TrayWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    WinTray* t = active_tray;
    if (t == nullptr || hwnd != t->hwnd_) return 0;
    if (msg == t->taskbar_created_ && msg != 0) {
      t->Restore();
      return 0;
    }
    switch (msg) {
      case WM_DESTROY:
        t->Remove();
        break;
      case WM_COMMAND:
        if (LOWORD(wp) == kMenuOpen) {
          t->Show();
          return 0;
        }
        if (LOWORD(wp) == kMenuExit) {
          t->Exit();
          return 0;
        }
        break;
      case WM_SYSCOMMAND:
        if ((wp & 0xFFF0) == SC_MINIMIZE) {
          t->Hide();  // to the tray: no minimised window, no taskbar button
          return 0;
        }
        break;
      case WM_HOTKEY:
        if (wp == kHotKeyId) {
          t->Show();
          if (t->on_hot_key_) t->on_hot_key_();
        }
        return 0;
      case kTrayCallback:
        if (lp == WM_LBUTTONUP || lp == WM_LBUTTONDBLCLK) t->Show();
        if (lp == WM_RBUTTONUP) t->Menu();
        return 0;
      default:
        break;
    }
    return t->Pass(hwnd, msg, wp, lp);
  }

  HWND hwnd_;
  std::function<void()> on_hot_key_;
  HICON icon_ = nullptr;
  UINT taskbar_created_ = 0;
  NOTIFYICONDATAW nid_{};
  bool icon_added_ = false;
  bool hot_key_ = false;
  WNDPROC old_proc_ = nullptr;
};

}  // namespace

std::unique_ptr<Tray> SetupTray(MainWindow& window, const std::filesystem::path&,
                                const std::function<void(const std::string&)>& note,
                                std::function<void()> hot_key) {
  return std::make_unique<WinTray>(window, note, std::move(hot_key));
}

}  // namespace vantor::shell
