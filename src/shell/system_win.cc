#include "shell/system_win.h"

#include "base/utf.h"
#include "base/win_error.h"

namespace vantor::shell {
namespace {

template <class F>
void BindProc(F& out, const wchar_t* dll, const char* name, std::string& missing) {
  out = reinterpret_cast<F>(SystemProc(dll, name));
  if (out == nullptr && missing.empty()) missing = name;
}

}  // namespace

const System& Sys() {
  static const System system = [] {
    System s;
#define VANTOR_BIND(dll) \
  [&](auto& field, const char* name) { BindProc(field, dll, name, s.missing); }
    auto user32 = VANTOR_BIND(L"user32.dll");
    auto shell32 = VANTOR_BIND(L"shell32.dll");
    auto ole32 = VANTOR_BIND(L"ole32.dll");
#undef VANTOR_BIND
#define VANTOR_USER32(name) user32(s.name, #name);
#define VANTOR_SHELL32(name) shell32(s.name, #name);
#define VANTOR_OLE32(name) ole32(s.name, #name);
    VANTOR_USER32_PROCS(VANTOR_USER32)
#define VANTOR_USER32_OPTIONAL(name) \
  s.name = reinterpret_cast<decltype(s.name)>(SystemProc(L"user32.dll", #name));
    VANTOR_USER32_OPTIONAL_PROCS(VANTOR_USER32_OPTIONAL)
#undef VANTOR_USER32_OPTIONAL
    VANTOR_SHELL32_PROCS(VANTOR_SHELL32)
    VANTOR_OLE32_PROCS(VANTOR_OLE32)
#undef VANTOR_USER32
#undef VANTOR_SHELL32
#undef VANTOR_OLE32
    return s;
  }();
  return system;
}

std::wstring Wide(std::string_view utf8) {
  std::u16string u = Utf8ToUtf16(utf8);
  return std::wstring(u.begin(), u.end());
}

}  // namespace vantor::shell
