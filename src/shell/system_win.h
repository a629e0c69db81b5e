// The Win32 procedures the program's window, tray and desktop use, bound by
// name from the Windows system folder on first use (never from the program's
// folder, where a planted DLL of the same name could sit). Windows only.
#ifndef VANTOR_SHELL_SYSTEM_WIN_H_
#define VANTOR_SHELL_SYSTEM_WIN_H_

#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

#include <string>
#include <string_view>

namespace vantor::shell {

// clang-format off
#define VANTOR_USER32_PROCS(X) \
  X(AppendMenuW) \
  X(CallWindowProcW) \
  X(CloseClipboard) \
  X(CreatePopupMenu) \
  X(CreateWindowExW) \
  X(DefWindowProcW) \
  X(DestroyIcon) \
  X(DestroyMenu) \
  X(DestroyWindow) \
  X(DispatchMessageW) \
  X(EmptyClipboard) \
  X(GetClientRect) \
  X(GetCursorPos) \
  X(GetMessageW) \
  X(GetSystemMetrics) \
  X(GetWindowLongPtrW) \
  X(IsWindow) \
  X(LoadCursorW) \
  X(LoadImageW) \
  X(MessageBoxW) \
  X(OpenClipboard) \
  X(PeekMessageW) \
  X(PostMessageW) \
  X(PostQuitMessage) \
  X(RegisterClassExW) \
  X(RegisterHotKey) \
  X(RegisterWindowMessageW) \
  X(SetClipboardData) \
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
// Per-monitor DPI, which older systems lack: bound when there, and the window
// keeps the system's DPI when not.
// clang-format off
#define VANTOR_USER32_OPTIONAL_PROCS(X) \
  X(AdjustWindowRectExForDpi) \
  X(GetDpiForWindow)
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

// Every procedure above, as a pointer of its own declared type.
struct System {
#define VANTOR_PROC_FIELD(name) decltype(&::name) name = nullptr;
  VANTOR_USER32_PROCS(VANTOR_PROC_FIELD)
  VANTOR_USER32_OPTIONAL_PROCS(VANTOR_PROC_FIELD)
  VANTOR_SHELL32_PROCS(VANTOR_PROC_FIELD)
  VANTOR_OLE32_PROCS(VANTOR_PROC_FIELD)
#undef VANTOR_PROC_FIELD
  // The first procedure that could not be bound, or empty.
  std::string missing;
};

// Bound once, on first use; check `missing` before calling anything (the
// optional procedures may be null even when nothing is missing).
const System& Sys();

// UTF-8 text as Windows' wide text.
std::wstring Wide(std::string_view utf8);

}  // namespace vantor::shell

#endif  // VANTOR_SHELL_SYSTEM_WIN_H_
