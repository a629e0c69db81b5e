// Links and folders handed to Explorer on Windows. Packages: none beyond the
// system (kernel32).
#include <windows.h>

#include "base/win32.h"
#include "shell/explorer_win.h"
#include "shell/links.h"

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

// Explorer from the Windows folder, not the shell's "open" verb: started by
// an app raised to administrator, Explorer hands the target over to the
// desktop's own Explorer, so the browser or the folder window runs with the
// user's rights, never the app's raised ones.
Opener SystemOpener(Tasks& tasks) {
  return [&tasks](const std::string& target) -> Result<void> {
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
    if (!tasks.Go([h](const Context& ctx) {
          while (WaitForSingleObject(h, 0) == WAIT_TIMEOUT) {
            if (!ctx.Wait(100ms)) break;
          }
          CloseHandle(h);
        })) {
      CloseHandle(h);
    }
    return Ok();
  };
}

}  // namespace vantor::shell
