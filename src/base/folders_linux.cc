#include <cstdlib>

#include "base/folders.h"

namespace vantor {
namespace {

// XDG rules: the variable when it holds an absolute path, else HOME + fallback.
Result<std::filesystem::path> XdgFolder(const char* variable, const char* under_home) {
  if (const char* v = std::getenv(variable); v != nullptr && v[0] == '/') {
    return std::filesystem::path(v);
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') {
    return Errorf("neither $%s nor $HOME is set to an absolute path", variable);
  }
  return std::filesystem::path(home) / under_home;
}

}  // namespace

Result<std::filesystem::path> ConfigFolder() { return XdgFolder("XDG_CONFIG_HOME", ".config"); }
Result<std::filesystem::path> CacheFolder() { return XdgFolder("XDG_CACHE_HOME", ".cache"); }
Result<std::filesystem::path> DataFolder() { return XdgFolder("XDG_DATA_HOME", ".local/share"); }

}  // namespace vantor
