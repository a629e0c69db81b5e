// The relaunch as administrator on Windows: the shell's "runas" verb, which
// shows the elevation prompt. Packages: none beyond the system (shell32.dll
// and ole32.dll, bound at run time).
#include <windows.h>

#include <string>

#include "base/os_error.h"
#include "base/win32.h"
#include "shell/process.h"

namespace vantor::shell {
namespace {

// The command line after the program's name (quoted or not), as given.
std::wstring Arguments() {
  const wchar_t* p = GetCommandLineW();
  if (p == nullptr) return L"";
  if (*p == L'"') {
    ++p;
    while (*p != L'\0' && *p != L'"') ++p;
    if (*p == L'"') ++p;
  } else {
    while (*p != L'\0' && *p != L' ' && *p != L'\t') ++p;
  }
  while (*p == L' ' || *p == L'\t') ++p;
  return p;
}

}  // namespace

Result<void> RelaunchElevated(const Context&) {
  const SystemProcs& sys = Sys();
  if (sys.ShellExecuteW == nullptr) return WinError("ShellExecuteW", ERROR_PROC_NOT_FOUND);
  std::wstring exe(32768, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
  if (n == 0 || n >= exe.size()) return WinError("GetModuleFileNameW", GetLastError());
  exe.resize(n);
  std::wstring folder(32768, L'\0');
  DWORD f = GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data());
  folder.resize(f < folder.size() ? f : 0);  // empty when it cannot be read
  std::wstring args = Arguments();

  // The shell may hand the verb to a COM server: it wants COM on this thread.
  HRESULT com = sys.CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  SetLastError(0);
  auto r = reinterpret_cast<INT_PTR>(
      sys.ShellExecuteW(nullptr, L"runas", exe.c_str(), args.empty() ? nullptr : args.c_str(),
                        folder.empty() ? nullptr : folder.c_str(), SW_SHOWNORMAL));
  DWORD e = GetLastError();
  if (SUCCEEDED(com)) sys.CoUninitialize();
  if (r > 32) return Ok();
  // A declined prompt leaves ERROR_CANCELLED (1223), which the user is told
  // apart from a real failure.
  if (e == 0) e = static_cast<DWORD>(r);
  return WinError("ShellExecuteW runas", e);
}

// An elevated program on Windows has the same user's folders and a token of
// its own; there is no session of the desktop's to keep it out of.
Result<std::filesystem::path> SeparateRaisedSession() { return std::filesystem::path(); }

}  // namespace vantor::shell
