#include "base/folders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace vantor {
namespace {

namespace fs = std::filesystem;

// Sets (or, with nullopt, removes) an environment variable for one test and
// puts the old value back afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    Put(value);
  }
  ~ScopedEnv() { Put(old_); }

 private:
  void Put(const std::optional<std::string>& value) {
#ifdef _WIN32
    _putenv_s(name_, value ? value->c_str() : "");
#else
    if (value) {
      setenv(name_, value->c_str(), 1);
    } else {
      unsetenv(name_);
    }
#endif
  }
  const char* name_;
  std::optional<std::string> old_;
};

#ifdef _WIN32
TEST(FoldersTest, ProfileFolders) {
  ScopedEnv app("APPDATA", "C:\\Users\\ana\\AppData\\Roaming");
  ScopedEnv local("LOCALAPPDATA", "C:\\Users\\ana\\AppData\\Local");
  EXPECT_EQ(ConfigFolder().value(), fs::path(L"C:\\Users\\ana\\AppData\\Roaming"));
  EXPECT_EQ(CacheFolder().value(), fs::path(L"C:\\Users\\ana\\AppData\\Local"));
  ScopedEnv none("APPDATA", std::nullopt);
  EXPECT_FALSE(ConfigFolder());
}
#else
TEST(FoldersTest, XdgRules) {
  struct Row {
    const char* name;
    std::optional<std::string> xdg_config, xdg_cache, home;
    const char* want_config;
    const char* want_cache;
  } rows[] = {
      {"variables win", "/x/conf", "/x/cache", "/home/ana", "/x/conf", "/x/cache"},
      {"home fallback", std::nullopt, std::nullopt, "/home/ana", "/home/ana/.config",
       "/home/ana/.cache"},
      {"relative variable ignored", "rel/conf", "", "/home/ana", "/home/ana/.config",
       "/home/ana/.cache"},
      {"nothing usable", std::nullopt, std::nullopt, std::nullopt, nullptr, nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ScopedEnv c("XDG_CONFIG_HOME", row.xdg_config);
    ScopedEnv k("XDG_CACHE_HOME", row.xdg_cache);
    ScopedEnv h("HOME", row.home);
    auto config = ConfigFolder();
    auto cache = CacheFolder();
    if (row.want_config == nullptr) {
      EXPECT_FALSE(config);
      EXPECT_FALSE(cache);
      continue;
    }
    EXPECT_EQ(config.value(), fs::path(row.want_config));
    EXPECT_EQ(cache.value(), fs::path(row.want_cache));
  }
}
#endif

}  // namespace
}  // namespace vantor
