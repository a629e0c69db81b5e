// The general calls' desktop on Windows: the clipboard, the always-on-top
// band and links and folders handed to Explorer. Packages: none beyond the
// system (user32.dll, shell32.dll and ole32.dll, bound at run time).

#include <windows.h>

#include <cstring>

#include "base/utf.h"
#include "base/win_error.h"
#include "shell/desktop.h"
#include "shell/explorer_win.h"
#include "shell/system_win.h"

namespace vantor::shell {
namespace {

using namespace std::chrono_literals;

// One argument for Explorer's command line: quoted, so that spaces and the
// "&" of a query stay inside it. A quote cannot be part of a Windows path,
// and in a link it is the same as its escape.
std::wstring ExplorerArgument(const std::wstring& target) {
  std::wstring out = L"\"";
  for (wchar_t c : target) {
    if (c == L'"') {
      out += L"%22";
    } else {
      out += c;
    }
  }
  // A backslash right before the closing quote would escape it.
  if (!target.empty() && target.back() == L'\\') out += L'\\';
  return out + L"\"";
}

class WinDesktop final : public Desktop {
 public:
  WinDesktop(MainWindow& window, Tasks& tasks, std::shared_ptr<desktop::Desktop> system)
      : window_(window), tasks_(tasks), system_(std::move(system)) {}

  std::string DeviceName() override {
    wchar_t name[256] = {};
    DWORD size = sizeof name / sizeof name[0];
    // The DNS host name keeps the letter case the user gave it.
    if (!GetComputerNameExW(ComputerNameDnsHostname, name, &size)) return "Windows";
    return "Windows · " +
           Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(name), size));
  }

  // Explorer from the Windows folder, not the shell's "open" verb: started by
  // an app raised to administrator, Explorer hands the target over to the
  // desktop's own Explorer, so the browser or the folder window runs with
  // the user's rights, never the app's raised ones.
  Result<void> ShellOpen(const std::string& target) override {
    std::wstring folder(MAX_PATH, L'\0');
    UINT n = GetSystemWindowsDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
    if (n == 0 || n >= folder.size()) return Ok();  // no Windows folder: nothing to start
    folder.resize(n);
    if (folder.back() != L'\\') folder += L'\\';
    auto process = StartExplorer(folder + L"explorer.exe", Wide(target));
    if (!process) return Ok();
    HANDLE h = *process;
    // Each Explorer started has a waiter of its own; the app's end does not
    // wait for Explorer, only for the waiter.
    if (!tasks_.Go([h](const Context& ctx) {
          while (WaitForSingleObject(h, 0) == WAIT_TIMEOUT) {
            if (!ctx.Wait(100ms)) break;
          }
          CloseHandle(h);
        })) {
      CloseHandle(h);
    }
    return Ok();
  }

  // Through the system's desktop, which marks what it writes as kept out of
  // clipboard history, monitors and cloud sync (what the app copies is a
  // code or an e-mail).
  Result<void> WriteClipboard(const std::string& text) override {
    if (!system_) return Errorf("this system has no clipboard to write");
    return system_->WriteClipboard(text);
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
  Tasks& tasks_;
  std::shared_ptr<desktop::Desktop> system_;
};

// The window is the UI thread's. A worker asks without waiting for that
// thread (ShowWindowAsync, or a dispatched function): it may be busy, at
// shut-down even waiting for this very worker.
class WinHuntWindow final : public HuntWindow {
 public:
  WinHuntWindow(MainWindow& window, std::shared_ptr<desktop::Desktop> system)
      : window_(window), system_(std::move(system)) {}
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
      if (system_) (void)system_->Focus(reinterpret_cast<desktop::Window>(hwnd));
    });
  }
  void SetSize(int width, int height) override {
    window_.Dispatch([this, width, height] { window_.SetSize(width, height); });
  }

 private:
  MainWindow& window_;
  std::shared_ptr<desktop::Desktop> system_;
};

}  // namespace

Result<HANDLE> StartExplorer(const std::wstring& explorer, const std::wstring& target) {
  std::wstring line = ExplorerArgument(explorer) + L" " + ExplorerArgument(target);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(explorer.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &si, &pi)) {
    return WinError("CreateProcessW explorer.exe", GetLastError());
  }
  CloseHandle(pi.hThread);
  return pi.hProcess;
}

std::shared_ptr<HuntWindow> NewHuntWindow(MainWindow& window, Tasks&,
                                          std::shared_ptr<desktop::Desktop> system) {
  return std::make_shared<WinHuntWindow>(window, std::move(system));
}

std::shared_ptr<Desktop> NewDesktop(MainWindow& window, Tasks& tasks,
                                    std::shared_ptr<desktop::Desktop> system) {
  return std::make_shared<WinDesktop>(window, tasks, std::move(system));
}

}  // namespace vantor::shell
