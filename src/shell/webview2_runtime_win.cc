// Packages: none beyond the system (advapi32.dll, bound at run time).
#include <windows.h>

#include "base/utf.h"
#include "base/win32.h"
#include "shell/webview2_runtime.h"

namespace vantor::shell {
namespace {

using RegGetValueWFn = LONG(WINAPI*)(HKEY, LPCWSTR, LPCWSTR, DWORD, LPDWORD, PVOID, LPDWORD);

// The Edge updater's client ids of the runtime's channels, most stable first.
constexpr const wchar_t* kChannels[] = {
    L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",  // stable
    L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}",  // beta
    L"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}",  // dev
    L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}",  // canary
};

// The runtime folder a channel's record names, or empty.
std::wstring Folder(RegGetValueWFn get, HKEY hive, const wchar_t* channel) {
  std::wstring key = std::wstring(L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\") + channel;
  // The updater writes its records in the 32-bit view of the registry.
  const DWORD flags = RRF_RT_REG_SZ | RRF_SUBKEY_WOW6432KEY;
  DWORD size = 0;
  if (get(hive, key.c_str(), L"EBWebView", flags, nullptr, nullptr, &size) != ERROR_SUCCESS ||
      size < sizeof(wchar_t)) {
    return L"";
  }
  std::wstring value(size / sizeof(wchar_t), L'\0');
  if (get(hive, key.c_str(), L"EBWebView", flags, nullptr, value.data(), &size) != ERROR_SUCCESS) {
    return L"";
  }
  value.resize(wcsnlen(value.c_str(), value.size()));
  return value;
}

}  // namespace

Result<WebView2Runtime> FindWebView2Runtime() {
  auto get = reinterpret_cast<RegGetValueWFn>(SystemProc(L"advapi32.dll", "RegGetValueW"));
  if (get == nullptr) return WinError("RegGetValueW", ERROR_PROC_NOT_FOUND);
  for (const wchar_t* channel : kChannels) {
    for (HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
      std::filesystem::path folder = Folder(get, hive, channel);
      if (folder.empty()) continue;
      std::filesystem::path dll = folder / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll";
      std::error_code ec;
      if (!std::filesystem::is_regular_file(dll, ec)) continue;
      auto name = folder.filename();
      if (name.empty()) name = folder.parent_path().filename();  // a trailing separator
      return WebView2Runtime{
          dll, Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(name.c_str())))};
    }
  }
  return ErrNoWebView2;
}

}  // namespace vantor::shell
