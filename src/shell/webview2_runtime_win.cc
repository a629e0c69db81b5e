// Packages: none beyond the system (advapi32.dll and version.dll, bound at
// run time).
#include <windows.h>

#include <algorithm>
#include <cwctype>

#include "base/strings.h"
#include "base/win32.h"
#include "shell/webview2_runtime.h"

namespace vantor::shell {
namespace {

using RegGetValueWFn = LONG(WINAPI*)(HKEY, LPCWSTR, LPCWSTR, DWORD, LPDWORD, PVOID, LPDWORD);
using GetFileVersionInfoSizeWFn = DWORD(WINAPI*)(LPCWSTR, LPDWORD);
using GetFileVersionInfoWFn = BOOL(WINAPI*)(LPCWSTR, DWORD, DWORD, LPVOID);
using VerQueryValueWFn = BOOL(WINAPI*)(LPCVOID, LPCWSTR, LPVOID*, PUINT);

// The Edge updater's client ids of the runtime's channels, most stable first.
constexpr const wchar_t* kChannels[] = {
    L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",  // stable
    L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}",  // beta
    L"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}",  // dev
    L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}",  // canary
};

// Every variable the loader reads; while any of them is set, it reads no
// policy at all.
constexpr const wchar_t* kLoaderVariables[] = {
    L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER",
    L"WEBVIEW2_USER_DATA_FOLDER",
    L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS",
    L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE",
    L"WEBVIEW2_RELEASE_CHANNELS",
    L"WEBVIEW2_CHANNEL_SEARCH_KIND",
};

constexpr wchar_t kPolicies[] = L"SOFTWARE\\Policies\\Microsoft\\Edge\\WebView2\\";

RegGetValueWFn RegGet() {
  return reinterpret_cast<RegGetValueWFn>(SystemProc(L"advapi32.dll", "RegGetValueW"));
}

// A text or number value, as text; nothing when there is none.
std::optional<std::wstring> RegistryText(HKEY hive, const std::wstring& key, const wchar_t* name,
                                         DWORD view = 0) {
  RegGetValueWFn get = RegGet();
  if (get == nullptr) return std::nullopt;
  DWORD number = 0;
  DWORD size = sizeof number;
  if (get(hive, key.c_str(), name, RRF_RT_REG_DWORD | view, nullptr, &number, &size) ==
      ERROR_SUCCESS) {
    return std::to_wstring(number);
  }
  size = 0;
  const DWORD flags = RRF_RT_REG_SZ | view;
  if (get(hive, key.c_str(), name, flags, nullptr, nullptr, &size) != ERROR_SUCCESS ||
      size < sizeof(wchar_t)) {
    return std::nullopt;
  }
  std::wstring value(size / sizeof(wchar_t), L'\0');
  if (get(hive, key.c_str(), name, flags, nullptr, value.data(), &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  value.resize(wcsnlen(value.c_str(), value.size()));
  return value;
}

std::optional<std::wstring> Variable(const wchar_t* name) {
  DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::wstring();  // set, and empty
  }
  std::wstring value(n, L'\0');
  n = GetEnvironmentVariableW(name, value.data(), n);
  value.resize(n);
  return value;
}

// The policy `setting` for this program: the value named after its file, or
// "*" for every program; the machine's first.
std::optional<WebView2Overrides::Setting> Policy(const wchar_t* setting,
                                                 const std::wstring& program) {
  std::wstring key = std::wstring(kPolicies) + setting;
  for (HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    for (const std::wstring& name : {program, std::wstring(L"*")}) {
      if (auto text = RegistryText(hive, key, name.c_str())) {
        return WebView2Overrides::Setting{
            *text, std::string(hive == HKEY_LOCAL_MACHINE ? "the machine's " : "the user's ") +
                       Narrow(setting) + " policy"};
      }
    }
  }
  return std::nullopt;
}

std::filesystem::path ProgramFile() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

// A path an override names: as it is, or beside the program when relative.
std::filesystem::path Beside(const std::wstring& text) {
  std::filesystem::path p(text);
  return p.is_relative() ? ProgramFile().parent_path() / p : p;
}

std::filesystem::path DllIn(const std::filesystem::path& folder) {
  return folder / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll";
}

// The file version of the runtime's DLL ("130.0.2849.39"), or empty.
std::string FileVersion(const std::filesystem::path& dll) {
  auto size_of = reinterpret_cast<GetFileVersionInfoSizeWFn>(
      SystemProc(L"version.dll", "GetFileVersionInfoSizeW"));
  auto info_of =
      reinterpret_cast<GetFileVersionInfoWFn>(SystemProc(L"version.dll", "GetFileVersionInfoW"));
  auto query = reinterpret_cast<VerQueryValueWFn>(SystemProc(L"version.dll", "VerQueryValueW"));
  if (size_of == nullptr || info_of == nullptr || query == nullptr) return {};
  DWORD size = size_of(dll.c_str(), nullptr);
  if (size == 0) return {};
  std::string block(size, '\0');
  if (!info_of(dll.c_str(), 0, size, block.data())) return {};
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT n = 0;
  if (!query(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &n) || fixed == nullptr ||
      n < sizeof *fixed) {
    return {};
  }
  auto part = [](DWORD v) { return static_cast<unsigned>(v); };
  return Format("%u.%u.%u.%u", part(HIWORD(fixed->dwFileVersionMS)),
                part(LOWORD(fixed->dwFileVersionMS)), part(HIWORD(fixed->dwFileVersionLS)),
                part(LOWORD(fixed->dwFileVersionLS)));
}

// The runtime folder a channel's record names, or empty.
std::wstring ChannelFolder(HKEY hive, const wchar_t* channel) {
  std::wstring key = std::wstring(L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\") + channel;
  // The updater writes its records in the 32-bit view of the registry.
  return RegistryText(hive, key, L"EBWebView", RRF_SUBKEY_WOW6432KEY).value_or(L"");
}

// The runtime in the folder an override names, which the loader takes
// whole: it looks nowhere else when that folder has none.
Result<WebView2Runtime> Fixed(const WebView2Overrides::Setting& folder) {
  const char* from = folder.from.c_str();
  // An Edge browser's own folder is no runtime; the loader refuses it.
  std::wstring lower = folder.text + L"\\";
  for (wchar_t& c : lower) c = c == L'/' ? L'\\' : static_cast<wchar_t>(std::towlower(c));
  bool browser = lower.find(L"\\edge\\application\\") != std::wstring::npos;
  if (browser) {
    return Wrapf(ErrNoWebView2, "%s names an Edge browser's folder (%s), not a runtime", from,
                 Narrow(folder.text.c_str()).c_str());
  }
  std::filesystem::path dll = DllIn(Beside(folder.text));
  std::error_code ec;
  if (!std::filesystem::is_regular_file(dll, ec)) {
    return Wrapf(ErrNoWebView2, "%s names %s, which holds no runtime", from,
                 Narrow(folder.text.c_str()).c_str());
  }
  std::string version = FileVersion(dll);
  if (version.empty()) {
    return Wrapf(ErrNoWebView2, "%s names a runtime whose version cannot be read", from);
  }
  if (CompareVersions(version, kWebView2Oldest) < 0) {
    return MakeError<WebView2TooOldError>(version);
  }
  return WebView2Runtime{dll, version, {}};
}

}  // namespace

std::string WebView2TooOldError::Text() const {
  return "the WebView2 runtime " + version_ + " is older than " + std::string(kWebView2Oldest);
}

int CompareVersions(std::string_view a, std::string_view b) {
  while (!a.empty() || !b.empty()) {
    auto part = [](std::string_view& s) {
      unsigned long long v = 0;
      size_t i = 0;
      for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) v = v * 10 + (s[i] - '0');
      size_t dot = s.find('.', i);
      s = dot == std::string_view::npos ? std::string_view() : s.substr(dot + 1);
      return v;
    };
    unsigned long long x = part(a), y = part(b);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

WebView2Overrides ReadWebView2Overrides(const std::wstring& program_file) {
  WebView2Overrides o;
  auto from_variable = [](const wchar_t* name) -> std::optional<WebView2Overrides::Setting> {
    auto v = Variable(name);
    if (!v) return std::nullopt;
    return WebView2Overrides::Setting{*v, Narrow(name)};
  };
  bool any = std::any_of(std::begin(kLoaderVariables), std::end(kLoaderVariables),
                         [](const wchar_t* name) { return Variable(name).has_value(); });
  if (any) {
    o.browser_folder = from_variable(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER");
    o.user_data = from_variable(L"WEBVIEW2_USER_DATA_FOLDER");
    o.release_channels = from_variable(L"WEBVIEW2_RELEASE_CHANNELS");
    o.channel_search_kind = from_variable(L"WEBVIEW2_CHANNEL_SEARCH_KIND");
    o.channel_preference = from_variable(L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE");
  } else {
    o.browser_folder = Policy(L"BrowserExecutableFolder", program_file);
    o.user_data = Policy(L"UserDataFolder", program_file);
    o.release_channels = Policy(L"ReleaseChannels", program_file);
    o.channel_search_kind = Policy(L"ChannelSearchKind", program_file);
    o.channel_preference = Policy(L"ReleaseChannelPreference", program_file);
  }
  // An empty setting is no setting.
  for (auto* v : {&o.browser_folder, &o.user_data, &o.release_channels, &o.channel_search_kind,
                  &o.channel_preference}) {
    if (*v && (*v)->text.empty()) v->reset();
  }
  return o;
}

std::vector<int> WebView2ChannelOrder(const WebView2Overrides& o) {
  std::vector<int> order;
  if (o.release_channels) {
    // Channel numbers, separated by commas, in any order; others are ignored.
    for (std::wstring_view rest = o.release_channels->text; !rest.empty();) {
      size_t comma = rest.find(L',');
      std::wstring_view item = rest.substr(0, comma);
      rest = comma == std::wstring_view::npos ? std::wstring_view() : rest.substr(comma + 1);
      while (!item.empty() && item.front() == L' ') item.remove_prefix(1);
      while (!item.empty() && item.back() == L' ') item.remove_suffix(1);
      if (item.size() == 1 && item[0] >= L'0' && item[0] <= L'3') order.push_back(item[0] - L'0');
    }
    std::sort(order.begin(), order.end());
    order.erase(std::unique(order.begin(), order.end()), order.end());
  }
  if (order.empty()) order = {0, 1, 2, 3};
  bool least_stable_first =
      (o.channel_search_kind && o.channel_search_kind->text == L"1") ||
      (!o.channel_search_kind && o.channel_preference && o.channel_preference->text == L"1");
  if (least_stable_first) std::reverse(order.begin(), order.end());
  return order;
}

Result<WebView2Runtime> FindWebView2Runtime() {
  if (RegGet() == nullptr) return WinError("RegGetValueW", ERROR_PROC_NOT_FOUND);
  WebView2Overrides o = ReadWebView2Overrides(ProgramFile().filename().wstring());
  std::filesystem::path user_data = o.user_data ? Beside(o.user_data->text) : "";
  if (o.browser_folder) {
    ASSIGN_OR_RETURN(WebView2Runtime fixed, Fixed(*o.browser_folder));
    fixed.user_data = user_data;
    return fixed;
  }
  std::string newest_too_old;
  for (int channel : WebView2ChannelOrder(o)) {
    for (HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
      std::filesystem::path folder = ChannelFolder(hive, kChannels[channel]);
      if (folder.empty()) continue;
      std::filesystem::path dll = DllIn(folder);
      std::error_code ec;
      if (!std::filesystem::is_regular_file(dll, ec)) continue;
      auto name = folder.filename();
      if (name.empty()) name = folder.parent_path().filename();  // a trailing separator
      std::string version = Narrow(name.c_str());
      if (CompareVersions(version, kWebView2Oldest) < 0) {
        if (newest_too_old.empty() || CompareVersions(version, newest_too_old) > 0) {
          newest_too_old = version;
        }
        continue;
      }
      return WebView2Runtime{dll, version, user_data};
    }
  }
  if (!newest_too_old.empty()) return MakeError<WebView2TooOldError>(newest_too_old);
  return ErrNoWebView2;
}

}  // namespace vantor::shell
