// The main window on Windows, moved as the calls ask. The window is the UI
// thread's: a worker asks without waiting for that thread (ShowWindowAsync,
// SetWindowPos, or a dispatched function), as it may be busy, at shut-down
// even waiting for this very worker. Packages: none beyond the system
// (user32.dll, bound at run time).
#include <windows.h>

#include "base/win32.h"
#include "shell/window_control.h"

namespace vantor::shell {
namespace {

class Win32WindowControl final : public WindowControl {
 public:
  Win32WindowControl(MainWindow& window, std::shared_ptr<desktop::Desktop> system)
      : window_(window), system_(std::move(system)) {}

  // Asynchronous; hidden as the minimise box hides it, so the tray brings
  // it back.
  void Hide() override {
    const SystemProcs& sys = Sys();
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
      if (system_) (void)system_->Focus(reinterpret_cast<desktop::Window>(hwnd));
    });
  }

  Result<void> SetOnTop(bool on) override {
    const SystemProcs& sys = Sys();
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
    const SystemProcs& sys = Sys();
    auto hwnd = static_cast<HWND>(window_.NativeWindow());
    if (hwnd == nullptr || sys.GetWindowLongPtrW == nullptr) return false;
    return (sys.GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
  }

  void SetSize(int width, int height) override {
    window_.Dispatch([this, width, height] { window_.SetSize(width, height); });
  }

 private:
  MainWindow& window_;
  std::shared_ptr<desktop::Desktop> system_;
};

}  // namespace

std::shared_ptr<WindowControl> NewWindowControl(MainWindow& window, Tasks&,
                                                std::shared_ptr<desktop::Desktop> system) {
  return std::make_shared<Win32WindowControl>(window, std::move(system));
}

}  // namespace vantor::shell
