#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <vector>

#include "base/files.h"
#include "base/win32.h"
#include "update/platform.h"
#include "update/update.h"

namespace vantor::update {
namespace platform {

class OutFile {
 public:
  explicit OutFile(HANDLE h) : h(h) {}
  HANDLE h;
};

void OutFileClose::operator()(OutFile* file) const {
  if (file->h != INVALID_HANDLE_VALUE) CloseHandle(file->h);
  delete file;
}

Result<OutFilePtr> CreateExecutableFile(const std::filesystem::path& path) {
  // Never written through: a leftover goes (a link by that name is removed
  // itself, not its target), and one put back before the creation is
  // refused by CREATE_NEW.
  if (!DeleteFileW(path.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) {
    return WinError(Format("remove %s", PathText(path).c_str()).c_str(), GetLastError());
  }
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    return WinError(Format("open %s", PathText(path).c_str()).c_str(), GetLastError());
  }
  return OutFilePtr(new OutFile(h));
}

class HeldFile {
 public:
  explicit HeldFile(HANDLE h) : h(h) {}
  HANDLE h;
  // Which file it is, read when it was opened: what a handle tells of itself
  // after its file was renamed is not to be relied on (Wine forgets the
  // volume).
  BY_HANDLE_FILE_INFORMATION id{};
};

void HeldFileClose::operator()(HeldFile* file) const {
  CloseHandle(file->h);
  delete file;
}

Result<HeldFilePtr> Hold(const std::filesystem::path& path) {
  // Reading and renaming shared, writing not: from here to the swap nobody
  // changes the bytes checked (and a program still writing makes this fail).
  // A virus scanner may hold a fresh file for a moment: tried again then.
  HANDLE h = INVALID_HANDLE_VALUE;
  DWORD code = 0;
  for (int attempt = 1; attempt <= 40; ++attempt) {
    h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      HeldFilePtr held(new HeldFile(h));
      if (!GetFileInformationByHandle(h, &held->id)) return WinError("query", GetLastError());
      return held;
    }
    code = GetLastError();
    if (code != ERROR_SHARING_VIOLATION && code != ERROR_LOCK_VIOLATION) break;
    Sleep(25);
  }
  std::string where = Format("open %s", PathText(path).c_str());
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return Wrap(ErrNotExist, where);
  return WinError(where.c_str(), code);
}

Result<size_t> Read(HeldFile& file, std::span<char> buf) {
  DWORD n = 0;
  DWORD want = static_cast<DWORD>(std::min<size_t>(buf.size(), 1u << 30));
  if (!::ReadFile(file.h, buf.data(), want, &n, nullptr)) return WinError("read", GetLastError());
  return static_cast<size_t>(n);
}

bool SameFile(HeldFile& file, const std::filesystem::path& path) {
  const BY_HANDLE_FILE_INFORMATION& held = file.id;
  BY_HANDLE_FILE_INFORMATION named{};
  HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool read = GetFileInformationByHandle(h, &named) != 0;
  CloseHandle(h);
  return read && held.dwVolumeSerialNumber == named.dwVolumeSerialNumber &&
         held.nFileIndexHigh == named.nFileIndexHigh && held.nFileIndexLow == named.nFileIndexLow;
}

Result<void> WriteAll(OutFile& file, std::string_view data, size_t& written) {
  while (written < data.size()) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size() - written, 1u << 30));
    DWORD n = 0;
    if (!WriteFile(file.h, data.data() + written, chunk, &n, nullptr)) {
      return WinError("write", GetLastError());
    }
    written += n;
  }
  return Ok();
}

Result<void> Sync(OutFile& file) {
  if (!FlushFileBuffers(file.h)) return WinError("flush", GetLastError());
  return Ok();
}

Result<void> Close(OutFilePtr file) {
  HANDLE h = std::exchange(file->h, INVALID_HANDLE_VALUE);
  if (!CloseHandle(h)) return WinError("close", GetLastError());
  return Ok();
}

Result<void> Swap(const std::filesystem::path& executable, const std::filesystem::path& fresh,
                  const std::filesystem::path& old) {
  // A running program cannot be replaced, only renamed: it moves aside
  // first, and the new file takes its name right after, both renames
  // written through to the disk. Between them the path is empty for an
  // instant; a process that dies right there leaves the old file as `old`,
  // which the next start-up's clean-up puts back (Recover).
  DeleteFileW(old.c_str());  // a leftover that cannot go makes the next rename fail
  RETURN_IF_ERROR(MoveOver(executable, old));
  if (auto moved = MoveOver(fresh, executable); !moved) {
    (void)MoveOver(old, executable);
    return moved;
  }
  return Ok();
}

bool PackagedInstall(const std::filesystem::path& executable) {
  // Store installs live under WindowsApps and are updated by the Store.
  std::wstring p = executable.wstring();
  std::replace(p.begin(), p.end(), L'\\', L'/');
  std::transform(p.begin(), p.end(), p.begin(), [](wchar_t c) { return std::towlower(c); });
  return p.find(L"/windowsapps/") != std::wstring::npos;
}

}  // namespace platform

Result<std::filesystem::path> ExecutablePath() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return WinError("GetModuleFileNameW", GetLastError());
    if (n < buf.size()) {
      buf.resize(n);
      return std::filesystem::path(buf);
    }
    buf.resize(buf.size() * 2);
  }
}

Result<void> Reopen(const std::filesystem::path& executable) {
  using CommandLineToArgvFn = LPWSTR*(WINAPI*)(LPCWSTR, int*);
  using ShellExecuteFn = HINSTANCE(WINAPI*)(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT);
  auto to_argv =
      reinterpret_cast<CommandLineToArgvFn>(SystemProc(L"shell32.dll", "CommandLineToArgvW"));
  auto shell_execute =
      reinterpret_cast<ShellExecuteFn>(SystemProc(L"shell32.dll", "ShellExecuteW"));
  if (to_argv == nullptr || shell_execute == nullptr) {
    return WinError("binding shell32.dll", ERROR_PROC_NOT_FOUND);
  }
  // Our own arguments after the program's name, joined by single blanks.
  std::wstring params;
  int argc = 0;
  if (LPWSTR* argv = to_argv(GetCommandLineW(), &argc)) {
    for (int i = 1; i < argc; ++i) {
      if (i > 1) params += L' ';
      params += argv[i];
    }
    LocalFree(argv);
  }
  std::wstring folder(MAX_PATH, L'\0');
  DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data());
  if (n >= folder.size()) {
    folder.resize(n);
    n = GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data());
  }
  folder.resize(n);
  auto rc = reinterpret_cast<INT_PTR>(
      shell_execute(nullptr, L"open", executable.c_str(), params.empty() ? nullptr : params.c_str(),
                    folder.empty() ? nullptr : folder.c_str(), SW_SHOWNORMAL));
  // Values above 32 mean the program started.
  if (rc <= 32) return WinError("ShellExecuteW", GetLastError());
  return Ok();
}

}  // namespace vantor::update
