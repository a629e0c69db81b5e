#include <windows.h>

#include <cwchar>
#include <map>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

#include "base/os_error.h"
#include "base/strings.h"
#include "base/utf.h"
#include "base/win32.h"

namespace vantor {

Error WinError(const char* call, unsigned long code) {
  wchar_t* text = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message;
  if (n > 0 && text != nullptr) {
    message = Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text), n));
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.')) {
      message.pop_back();
    }
  }
  if (text != nullptr) LocalFree(text);
  if (message.empty()) return MakeError<OsError>(Format("%s: error code %lu", call, code), code);
  return MakeError<OsError>(Format("%s: %s (code %lu)", call, message.c_str(), code), code);
}

void* SystemProc(const wchar_t* dll, const char* proc) {
  static std::mutex mu;
  static std::map<std::pair<std::wstring, std::string>, void*> procs;
  static std::map<std::wstring, HMODULE> modules;
  std::lock_guard lock(mu);
  auto key = std::make_pair(std::wstring(dll), std::string(proc));
  if (auto it = procs.find(key); it != procs.end()) return it->second;
  HMODULE& module = modules[dll];
  if (module == nullptr) {
    module = LoadLibraryExW(dll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  }
  void* address = nullptr;
  if (module != nullptr) address = reinterpret_cast<void*>(GetProcAddress(module, proc));
  procs[key] = address;
  return address;
}

const SystemProcs& Sys() {
  static const SystemProcs procs = [] {
    SystemProcs p;
    auto bind = [&p](auto& field, const wchar_t* dll, const char* name, bool required) {
      field = reinterpret_cast<std::remove_reference_t<decltype(field)>>(SystemProc(dll, name));
      if (field == nullptr && required && p.missing.empty()) p.missing = name;
    };
#define VANTOR_BIND_USER32(name) bind(p.name, L"user32.dll", #name, true);
#define VANTOR_BIND_ADVAPI32(name) bind(p.name, L"advapi32.dll", #name, true);
#define VANTOR_BIND_SHELL32(name) bind(p.name, L"shell32.dll", #name, true);
#define VANTOR_BIND_OLE32(name) bind(p.name, L"ole32.dll", #name, true);
    VANTOR_USER32_PROCS(VANTOR_BIND_USER32)
    VANTOR_ADVAPI32_PROCS(VANTOR_BIND_ADVAPI32)
    VANTOR_SHELL32_PROCS(VANTOR_BIND_SHELL32)
    VANTOR_OLE32_PROCS(VANTOR_BIND_OLE32)
#undef VANTOR_BIND_USER32
#undef VANTOR_BIND_ADVAPI32
#undef VANTOR_BIND_SHELL32
#undef VANTOR_BIND_OLE32
    bind(p.AdjustWindowRectExForDpi, L"user32.dll", "AdjustWindowRectExForDpi", false);
    bind(p.GetDpiForWindow, L"user32.dll", "GetDpiForWindow", false);
    bind(p.GetWindowDpiAwarenessContext, L"user32.dll", "GetWindowDpiAwarenessContext", false);
    bind(p.GetAwarenessFromDpiAwarenessContext, L"user32.dll",
         "GetAwarenessFromDpiAwarenessContext", false);
    bind(p.GetDpiForSystem, L"user32.dll", "GetDpiForSystem", false);
    bind(p.GetDpiForMonitor, L"shcore.dll", "GetDpiForMonitor", false);
    return p;
  }();
  return procs;
}

std::wstring Wide(std::string_view utf8) {
  std::u16string u = Utf8ToUtf16(utf8);
  return std::wstring(u.begin(), u.end());
}

std::string Narrow(const wchar_t* text, size_t n) {
  return Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text), n));
}

std::string Narrow(const wchar_t* text) { return Narrow(text, std::wcslen(text)); }

}  // namespace vantor
