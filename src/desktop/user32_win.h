// The system procedures the Win32 desktop calls, bound by name from the
// Windows system folder on first use, never from the program's folder where a
// planted DLL of the same name could sit (kernel32 is one of the system's
// known DLLs, always taken from there). Internal to this module; Windows
// only.
#ifndef VANTOR_DESKTOP_USER32_WIN_H_
#define VANTOR_DESKTOP_USER32_WIN_H_

#include <windows.h>

#include <string>

#include "base/error.h"
#include "desktop/window.h"

namespace vantor::desktop::win32 {

// The optional procedures (newer systems only) are declared here, so the
// build does not depend on the headers' target version.
using GetWindowDpiAwarenessContextFn = HANDLE(WINAPI*)(HWND);
using GetAwarenessFromDpiAwarenessContextFn = int(WINAPI*)(HANDLE);
using GetDpiForSystemFn = UINT(WINAPI*)();
using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);

// clang-format off
#define VANTOR_DESKTOP_USER32(X) \
  X(AllowSetForegroundWindow) \
  X(AttachThreadInput) \
  X(BringWindowToTop) \
  X(ClientToScreen) \
  X(CloseClipboard) \
  X(CreateWindowExW) \
  X(DestroyWindow) \
  X(EmptyClipboard) \
  X(EnumWindows) \
  X(GetAsyncKeyState) \
  X(GetClientRect) \
  X(GetClipboardData) \
  X(IsClipboardFormatAvailable) \
  X(RegisterClipboardFormatW) \
  X(GetCursorPos) \
  X(GetForegroundWindow) \
  X(GetSystemMetrics) \
  X(GetWindowTextW) \
  X(GetWindowThreadProcessId) \
  X(IsIconic) \
  X(IsWindowVisible) \
  X(MonitorFromWindow) \
  X(OpenClipboard) \
  X(SendInput) \
  X(SetClipboardData) \
  X(SetCursorPos) \
  X(SetFocus) \
  X(SetForegroundWindow) \
  X(ShowWindow)
// clang-format on
// clang-format off
#define VANTOR_DESKTOP_ADVAPI32(X) \
  X(GetTokenInformation) \
  X(OpenProcessToken)
// clang-format on

struct Procs {
#define VANTOR_FIELD(name) decltype(&::name) name = nullptr;
  VANTOR_DESKTOP_USER32(VANTOR_FIELD)
  VANTOR_DESKTOP_ADVAPI32(VANTOR_FIELD)
#undef VANTOR_FIELD
  // Missing on older systems; the layout scale then answers 1.
  GetWindowDpiAwarenessContextFn GetWindowDpiAwarenessContext = nullptr;
  GetAwarenessFromDpiAwarenessContextFn GetAwarenessFromDpiAwarenessContext = nullptr;
  GetDpiForSystemFn GetDpiForSystem = nullptr;
  GetDpiForMonitorFn GetDpiForMonitor = nullptr;
  std::string missing;  // the first required procedure that could not be bound
};

// The procedures, bound once. Any thread.
const Procs& P();

// The error of a desktop whose required procedures could not all be bound.
Error MissingProc();

inline HWND H(Window w) { return reinterpret_cast<HWND>(w); }

std::string Narrow(const wchar_t* s, size_t n);

// A kernel handle closed at the end of the scope.
class Handle {
 public:
  explicit Handle(HANDLE h = nullptr) : h_(h) {}
  ~Handle() {
    if (h_ != nullptr && h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE Get() const { return h_; }
  HANDLE* Out() { return &h_; }
  explicit operator bool() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE h_;
};

}  // namespace vantor::desktop::win32

#endif  // VANTOR_DESKTOP_USER32_WIN_H_
