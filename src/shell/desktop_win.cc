// The general calls' desktop on Windows: the clipboard, the always-on-top
// band and links handed to the shell. Packages: none beyond the system
// (user32.dll, shell32.dll and ole32.dll, bound at run time).

#include <windows.h>

#include <cstring>
#include <thread>

#include "base/utf.h"
#include "base/win_error.h"
#include "shell/desktop.h"
#include "shell/system_win.h"
#include "typer/desktop.h"

namespace vantor::shell {
namespace {

using namespace std::chrono_literals;

// Another program may hold the clipboard for a moment (clipboard managers,
// remote-desktop clients): try again a few times before giving up.
constexpr int kClipboardTries = 10;
constexpr auto kClipboardPause = 50ms;

// The clipboard, open until the end of the scope.
class OpenClipboardScope {
 public:
  explicit OpenClipboardScope(HWND owner) {
    for (int i = 0; i < kClipboardTries && !open_; ++i) {
      if (i > 0) std::this_thread::sleep_for(kClipboardPause);
      open_ = Sys().OpenClipboard(owner) != 0;
    }
    if (!open_) error_ = GetLastError();
  }
  ~OpenClipboardScope() {
    if (open_) Sys().CloseClipboard();
  }
  bool open() const { return open_; }
  DWORD error() const { return error_; }

 private:
  bool open_ = false;
  DWORD error_ = 0;
};

class WinDesktop final : public Desktop {
 public:
  WinDesktop(MainWindow& window, Tasks& tasks) : window_(window), tasks_(tasks) {}

  std::string DeviceName() override {
    wchar_t name[256] = {};
    DWORD size = sizeof name / sizeof name[0];
    // The DNS host name keeps the letter case the user gave it.
    if (!GetComputerNameExW(ComputerNameDnsHostname, name, &size)) return "Windows";
    return "Windows · " +
           Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(name), size));
  }

  void ShellOpen(const std::string& target) override {
    const System& sys = Sys();
    if (sys.ShellExecuteW == nullptr) return;
    // The shell may hand the link to a COM server: it wants COM on the
    // calling thread, and no old DDE conversation.
    HRESULT com = sys.CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    sys.ShellExecuteW(nullptr, L"open", Wide(target).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    if (SUCCEEDED(com)) sys.CoUninitialize();
  }

  Result<void> WriteClipboard(const std::string& text) override {
    const System& sys = Sys();
    if (!sys.missing.empty()) return WinError(sys.missing.c_str(), ERROR_PROC_NOT_FOUND);
    std::wstring wide = Wide(text);
    size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (memory == nullptr) return WinError("GlobalAlloc", GetLastError());
    void* p = GlobalLock(memory);
    if (p == nullptr) {
      DWORD e = GetLastError();
      GlobalFree(memory);
      return WinError("GlobalLock", e);
    }
    std::memcpy(p, wide.c_str(), bytes);
    GlobalUnlock(memory);

    // The owner must be a window: with none, the clipboard refuses the data.
    OpenClipboardScope clipboard(static_cast<HWND>(window_.NativeWindow()));
    if (!clipboard.open()) {
      GlobalFree(memory);
      return WinError("OpenClipboard", clipboard.error());
    }
    if (!sys.EmptyClipboard()) {
      DWORD e = GetLastError();
      GlobalFree(memory);
      return WinError("EmptyClipboard", e);
    }
    if (sys.SetClipboardData(CF_UNICODETEXT, memory) == nullptr) {
      DWORD e = GetLastError();
      GlobalFree(memory);  // still ours: the clipboard did not take it
      return WinError("SetClipboardData", e);
    }
    return Ok();  // the memory is the clipboard's now
  }

  Result<void> SetOnTop(bool on) override {
    const System& sys = Sys();
    auto hwnd = static_cast<HWND>(window_.NativeWindow());
    if (hwnd == nullptr || sys.SetWindowPos == nullptr) return Errorf("the window is closed");
    // Size and place kept; no no-activate flag, as the band change asks.
    if (!sys.SetWindowPos(hwnd, on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                          SWP_NOSIZE | SWP_NOMOVE)) {
      return WinError("SetWindowPos", GetLastError());
    }
    return Ok();
  }

  bool OnTop() override {
    const System& sys = Sys();
    auto hwnd = static_cast<HWND>(window_.NativeWindow());
    if (hwnd == nullptr || sys.GetWindowLongPtrW == nullptr) return false;
    return (sys.GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
  }

  // Asynchronous, as the UI thread may be busy; hidden as the minimise box
  // hides it, so the tray brings it back.
  void HideWindow() override {
    const System& sys = Sys();
    auto hwnd = static_cast<HWND>(window_.NativeWindow());
    if (hwnd != nullptr && sys.ShowWindowAsync != nullptr) sys.ShowWindowAsync(hwnd, SW_HIDE);
  }

 private:
  MainWindow& window_;
  [[maybe_unused]] Tasks& tasks_;
};

// The window is the UI thread's. A worker asks without waiting for that
// thread (ShowWindowAsync, or a dispatched function): it may be busy, at
// shut-down even waiting for this very worker.
class WinHuntWindow final : public HuntWindow {
 public:
  explicit WinHuntWindow(MainWindow& window) : window_(window) {}
  void Hide() override {
    const System& sys = Sys();
    auto hwnd = static_cast<HWND>(window_.NativeWindow());
    if (hwnd != nullptr && sys.ShowWindowAsync != nullptr) sys.ShowWindowAsync(hwnd, SW_HIDE);
  }
  // Back in front after a capture. The game client was in front meanwhile,
  // and Windows refuses a bare SetForegroundWindow from a process that is
  // not: the login's own sequence (input attached to the window in front)
  // gets through. Run on the window's thread.
  void Show() override {
    window_.Dispatch([this] {
      auto hwnd = static_cast<HWND>(window_.NativeWindow());
      if (hwnd == nullptr) return;
      Sys().ShowWindow(hwnd, SW_SHOW);
      if (!desktop_) {
        auto desktop = typer::NewSystemDesktop();
        if (!desktop) return;
        desktop_ = std::move(*desktop);
      }
      (void)desktop_->Focus(reinterpret_cast<typer::Window>(hwnd));
    });
  }
  void SetSize(int width, int height) override {
    window_.Dispatch([this, width, height] { window_.SetSize(width, height); });
  }

 private:
  MainWindow& window_;
  std::unique_ptr<typer::ClickWatcher> desktop_;  // UI thread only
};

}  // namespace

std::shared_ptr<HuntWindow> NewHuntWindow(MainWindow& window, Tasks&) {
  return std::make_shared<WinHuntWindow>(window);
}

std::shared_ptr<Desktop> NewDesktop(MainWindow& window, Tasks& tasks) {
  return std::make_shared<WinDesktop>(window, tasks);
}

}  // namespace vantor::shell
