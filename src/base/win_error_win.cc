#include <windows.h>

#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "base/os_error.h"
#include "base/strings.h"
#include "base/utf.h"
#include "base/win_error.h"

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

}  // namespace vantor
