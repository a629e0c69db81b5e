// What the Windows parts of the program share: Win32 failures turned into
// Errors at the call that failed, procedures bound from the system folder,
// kernel handles closed on every path and UTF-8 text as Windows' wide text.
// Windows only.
#ifndef VANTOR_BASE_WIN32_H_
#define VANTOR_BASE_WIN32_H_

#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

#include <string>
#include <string_view>

#include "base/error.h"

namespace vantor {

// "<call>: <system text> (code N)" for a GetLastError() value.
Error WinError(const char* call, unsigned long code);

// The address of `proc` in the system DLL `dll`, loaded from the Windows
// system folder only (never from the program's folder or the current one),
// or null. Both are looked up once and kept.
void* SystemProc(const wchar_t* dll, const char* proc);

// The procedures the program's desktop, window and tray call, bound by name
// from the system folder on first use, never from the program's folder where
// a planted DLL of the same name could sit (kernel32 is one of the system's
// known DLLs, always taken from there).
// clang-format off
#define VANTOR_USER32_PROCS(X) \
  X(AllowSetForegroundWindow) \
  X(AppendMenuW) \
  X(AttachThreadInput) \
  X(BringWindowToTop) \
  X(CallWindowProcW) \
  X(ClientToScreen) \
  X(CloseClipboard) \
  X(CreatePopupMenu) \
  X(CreateWindowExW) \
  X(DefWindowProcW) \
  X(DestroyIcon) \
  X(DestroyMenu) \
  X(DestroyWindow) \
  X(DispatchMessageW) \
  X(EmptyClipboard) \
  X(EnumWindows) \
  X(GetAncestor) \
  X(GetAsyncKeyState) \
  X(GetClientRect) \
  X(GetClipboardData) \
  X(GetCursorPos) \
  X(GetForegroundWindow) \
  X(GetGUIThreadInfo) \
  X(GetMessageW) \
  X(GetSystemMetrics) \
  X(GetWindowDisplayAffinity) \
  X(GetWindowLongPtrW) \
  X(GetWindowTextW) \
  X(GetWindowThreadProcessId) \
  X(IsClipboardFormatAvailable) \
  X(IsIconic) \
  X(IsWindow) \
  X(IsWindowVisible) \
  X(LoadCursorW) \
  X(LoadImageW) \
  X(MessageBoxW) \
  X(MonitorFromWindow) \
  X(OpenClipboard) \
  X(PeekMessageW) \
  X(PostMessageW) \
  X(PostQuitMessage) \
  X(RegisterClassExW) \
  X(RegisterClipboardFormatW) \
  X(RegisterHotKey) \
  X(RegisterWindowMessageW) \
  X(SendInput) \
  X(SetClipboardData) \
  X(SetCursorPos) \
  X(SetFocus) \
  X(SetForegroundWindow) \
  X(SetWindowLongPtrW) \
  X(SetWindowPos) \
  X(ShowWindow) \
  X(ShowWindowAsync) \
  X(TrackPopupMenu) \
  X(TranslateMessage) \
  X(UnregisterClassW) \
  X(UnregisterHotKey) \
  X(UpdateWindow)
// clang-format on
// clang-format off
#define VANTOR_ADVAPI32_PROCS(X) \
  X(GetTokenInformation) \
  X(OpenProcessToken)
// clang-format on
// clang-format off
#define VANTOR_SHELL32_PROCS(X) \
  X(ShellExecuteW) \
  X(Shell_NotifyIconW)
// clang-format on
// clang-format off
#define VANTOR_OLE32_PROCS(X) \
  X(CoInitializeEx) \
  X(CoTaskMemFree) \
  X(CoUninitialize)
// clang-format on

// Newer systems only: declared here, so the build does not depend on the
// headers' target version. Null where the system lacks them; what uses them
// then does without (the DPI scales answer 1, the window keeps the system's
// DPI).
using AdjustWindowRectExForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
using GetWindowDpiAwarenessContextFn = HANDLE(WINAPI*)(HWND);
using GetAwarenessFromDpiAwarenessContextFn = int(WINAPI*)(HANDLE);
using GetDpiForSystemFn = UINT(WINAPI*)();
using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);

// Every procedure above, as a pointer of its own declared type.
struct SystemProcs {
#define VANTOR_PROC_FIELD(name) decltype(&::name) name = nullptr;
  VANTOR_USER32_PROCS(VANTOR_PROC_FIELD)
  VANTOR_ADVAPI32_PROCS(VANTOR_PROC_FIELD)
  VANTOR_SHELL32_PROCS(VANTOR_PROC_FIELD)
  VANTOR_OLE32_PROCS(VANTOR_PROC_FIELD)
#undef VANTOR_PROC_FIELD
  AdjustWindowRectExForDpiFn AdjustWindowRectExForDpi = nullptr;
  GetDpiForWindowFn GetDpiForWindow = nullptr;
  GetWindowDpiAwarenessContextFn GetWindowDpiAwarenessContext = nullptr;
  GetAwarenessFromDpiAwarenessContextFn GetAwarenessFromDpiAwarenessContext = nullptr;
  GetDpiForSystemFn GetDpiForSystem = nullptr;
  GetDpiForMonitorFn GetDpiForMonitor = nullptr;
  // The first required procedure that could not be bound, or empty.
  std::string missing;
};

// Bound once, on first use; any thread. Check `missing` before calling
// anything (the newer procedures may be null even when nothing is missing).
const SystemProcs& Sys();

// A kernel handle closed at the end of the scope.
class KernelHandle {
 public:
  explicit KernelHandle(HANDLE h = nullptr) : h_(h) {}
  ~KernelHandle() {
    if (h_ != nullptr && h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  KernelHandle(const KernelHandle&) = delete;
  KernelHandle& operator=(const KernelHandle&) = delete;
  HANDLE Get() const { return h_; }
  HANDLE* Out() { return &h_; }
  explicit operator bool() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE h_;
};

// UTF-8 text as Windows' wide text, and back (n characters, or up to the
// terminating zero).
std::wstring Wide(std::string_view utf8);
std::string Narrow(const wchar_t* text, size_t n);
std::string Narrow(const wchar_t* text);

}  // namespace vantor

#endif  // VANTOR_BASE_WIN32_H_
