#include "desktop/user32_win.h"

#include <type_traits>

#include "base/utf.h"
#include "base/win_error.h"
#include "desktop/system_win.h"

namespace vantor::desktop::win32 {

const Procs& P() {
  static const Procs procs = [] {
    Procs p;
    auto bind = [&p](auto& field, const wchar_t* dll, const char* name, bool required) {
      field = reinterpret_cast<std::remove_reference_t<decltype(field)>>(SystemProc(dll, name));
      if (field == nullptr && required && p.missing.empty()) p.missing = name;
    };
#define VANTOR_BIND_USER32(name) bind(p.name, L"user32.dll", #name, true);
#define VANTOR_BIND_ADVAPI32(name) bind(p.name, L"advapi32.dll", #name, true);
    VANTOR_DESKTOP_USER32(VANTOR_BIND_USER32)
    VANTOR_DESKTOP_ADVAPI32(VANTOR_BIND_ADVAPI32)
#undef VANTOR_BIND_USER32
#undef VANTOR_BIND_ADVAPI32
    bind(p.GetWindowDpiAwarenessContext, L"user32.dll", "GetWindowDpiAwarenessContext", false);
    bind(p.GetAwarenessFromDpiAwarenessContext, L"user32.dll",
         "GetAwarenessFromDpiAwarenessContext", false);
    bind(p.GetDpiForSystem, L"user32.dll", "GetDpiForSystem", false);
    bind(p.GetDpiForMonitor, L"shcore.dll", "GetDpiForMonitor", false);
    return p;
  }();
  return procs;
}

Error MissingProc() { return WinError(P().missing.c_str(), ERROR_PROC_NOT_FOUND); }

Result<void> Bound() {
  if (!P().missing.empty()) return MissingProc();
  return Ok();
}

std::string Narrow(const wchar_t* s, size_t n) {
  return Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(s), n));
}

}  // namespace vantor::desktop::win32
