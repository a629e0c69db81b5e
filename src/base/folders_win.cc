#include <stdlib.h>

#include "base/folders.h"

namespace vantor {
namespace {

Result<std::filesystem::path> EnvFolder(const wchar_t* variable, const char* name) {
  const wchar_t* v = _wgetenv(variable);
  if (v == nullptr || v[0] == L'\0') return Errorf("%%%s%% is not set", name);
  return std::filesystem::path(v);
}

}  // namespace

Result<std::filesystem::path> ConfigFolder() { return EnvFolder(L"APPDATA", "AppData"); }
Result<std::filesystem::path> CacheFolder() { return EnvFolder(L"LOCALAPPDATA", "LocalAppData"); }
Result<std::filesystem::path> DataFolder() { return EnvFolder(L"LOCALAPPDATA", "LocalAppData"); }

}  // namespace vantor
