// The WebView2 runtime look-up against the registry, the environment and
// the folders of the Wine prefix the test runs in (which has no runtime of
// its own): the channels' records, the platform's overrides as the
// published loader reads them, and the oldest runtime it accepts.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>

#include "shell/webview2_runtime.h"
#include "support/temp_dir.h"

namespace vantor::shell {
namespace {

const wchar_t kStable[] = L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
const wchar_t kBeta[] = L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}";
const wchar_t kCanary[] = L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}";
const wchar_t kPolicies[] = L"SOFTWARE\\Policies\\Microsoft\\Edge\\WebView2\\";

// A registry value of the current user's, removed again at the end.
class Value {
 public:
  Value(std::wstring key, std::wstring name, const std::wstring& text, REGSAM view = 0)
      : key_(std::move(key)), view_(view) {
    HKEY k;
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key_.c_str(), 0, nullptr, 0, KEY_WRITE | view,
                              nullptr, &k, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(
        RegSetValueExW(k, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
        ERROR_SUCCESS);
    RegCloseKey(k);
  }
  ~Value() { RegDeleteKeyExW(HKEY_CURRENT_USER, key_.c_str(), view_, 0); }
  Value(const Value&) = delete;
  Value& operator=(const Value&) = delete;

 private:
  std::wstring key_;
  REGSAM view_;
};

// A channel's record, in the 32-bit view as the Edge updater writes it.
Value Record(const wchar_t* channel, const std::filesystem::path& folder) {
  return Value(std::wstring(L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\") + channel,
               L"EBWebView", folder.wstring(), KEY_WOW64_32KEY);
}

// An environment variable set for the scope.
class Variable {
 public:
  Variable(const wchar_t* name, const std::wstring& text) : name_(name) {
    SetEnvironmentVariableW(name, text.c_str());
  }
  ~Variable() { SetEnvironmentVariableW(name_, nullptr); }

 private:
  const wchar_t* name_;
};

// A runtime folder as the installer lays it out: <version>\EBWebView\x64\<dll>.
// The DLL is the substitute runtime (whose file states its version) or a
// stand-in without one.
std::filesystem::path Runtime(const testing::TempDir& dir, const char* version, bool with_dll,
                              bool real_dll = false) {
  auto folder = dir / version;
  auto dll = folder / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll";
  std::filesystem::create_directories(dll.parent_path());
  if (real_dll) {
    std::filesystem::copy_file(FAKE_RUNTIME_DLL, dll);
  } else if (with_dll) {
    std::ofstream(dll) << "MZ";
  }
  return folder;
}

std::filesystem::path Dll(const std::filesystem::path& folder) {
  return folder / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll";
}

const wchar_t* ProgramName() {
  static std::wstring name = [] {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::filesystem::path(path).filename().wstring();
  }();
  return name.c_str();
}

TEST(WebView2RuntimeTest, MissingIsNamed) {
  auto r = FindWebView2Runtime();
  ASSERT_FALSE(r) << "this Wine prefix has no runtime";
  EXPECT_TRUE(r.error().SameAs(ErrNoWebView2));
  EXPECT_EQ(r.error().Message(), "the WebView2 runtime is not installed");
}

TEST(WebView2RuntimeTest, FoundThroughAChannelsRecord) {
  testing::TempDir dir;
  auto folder = Runtime(dir, "120.0.2210.91", true);
  Value beta = Record(kBeta, folder);
  auto r = FindWebView2Runtime();
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->version, "120.0.2210.91");
  EXPECT_EQ(r->dll, Dll(folder));
  EXPECT_TRUE(r->user_data.empty());
}

TEST(WebView2RuntimeTest, StableBeforeBetaAndRecordsWithoutTheDllSkipped) {
  testing::TempDir dir;
  auto empty = Runtime(dir, "121.0.0.1", false);
  auto beta_folder = Runtime(dir, "119.0.0.5", true);
  {
    Value stable = Record(kStable, empty);
    auto r = FindWebView2Runtime();
    EXPECT_TRUE(!r && Is(r.error(), ErrNoWebView2)) << "a record whose folder lacks the DLL";
    Value beta = Record(kBeta, beta_folder);
    r = FindWebView2Runtime();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->version, "119.0.0.5") << "the stable record names no runtime: beta serves";
  }
  auto stable_folder = Runtime(dir, "122.0.0.9", true);
  Value stable = Record(kStable, stable_folder);
  Value beta = Record(kBeta, beta_folder);
  auto r = FindWebView2Runtime();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->version, "122.0.0.9");
}

TEST(WebView2RuntimeTest, ARuntimeOlderThanTheLoadersOldestIsPassedOver) {
  testing::TempDir dir;
  auto old_stable = Runtime(dir, "85.0.564.40", true);
  auto older_beta = Runtime(dir, "84.0.522.0", true);
  {
    Value stable = Record(kStable, old_stable);
    Value beta = Record(kBeta, older_beta);
    auto r = FindWebView2Runtime();
    ASSERT_FALSE(r);
    auto* old = As<WebView2TooOldError>(r.error());
    ASSERT_NE(old, nullptr) << r.error().Message();
    EXPECT_EQ(old->Version(), "85.0.564.40") << "the newest of those too old";
    EXPECT_EQ(r.error().Message(), "the WebView2 runtime 85.0.564.40 is older than 86.0.616.0");
  }
  auto canary = Runtime(dir, "86.0.616.0", true);
  Value stable = Record(kStable, old_stable);
  Value newer = Record(kCanary, canary);
  auto r = FindWebView2Runtime();
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->version, "86.0.616.0") << "the oldest accepted one, in a later channel";
}

// The platform's own settings: each row sets them in the environment or as
// policies and says which runtime and data folder the look-up must choose.
TEST(WebView2RuntimeTest, TheOverridesAsTheLoaderReadsThem) {
  testing::TempDir dir;
  auto stable = Runtime(dir, "130.0.1.0", true);
  auto beta = Runtime(dir, "131.0.1.0", true);
  auto canary = Runtime(dir, "133.0.1.0", true);
  auto fixed = Runtime(dir, "Fixed", false, true);
  auto unversioned = Runtime(dir, "NoVersion", true);
  auto empty = Runtime(dir, "Empty", false);
  auto edge = dir / "Microsoft" / "Edge" / "Application" / "130.0.1.0";
  std::filesystem::create_directories(Dll(edge).parent_path());
  std::filesystem::copy_file(FAKE_RUNTIME_DLL, Dll(edge));
  Value stable_record = Record(kStable, stable);
  Value beta_record = Record(kBeta, beta);
  Value canary_record = Record(kCanary, canary);
  const std::wstring data = (dir / "data").wstring();

  struct Row {
    const char* name;
    std::function<std::vector<std::shared_ptr<void>>()> set;
    std::filesystem::path dll;  // empty: fails
    const char* error;          // a part of the failure's text
    std::filesystem::path user_data = {};
  };
  auto env = [](const wchar_t* n, std::wstring v) { return std::make_shared<Variable>(n, v); };
  auto policy = [](const wchar_t* s, const wchar_t* n, std::wstring v) {
    return std::make_shared<Value>(std::wstring(kPolicies) + s, n, v);
  };
  const wchar_t* me = ProgramName();
  std::vector<Row> rows = {
      {"nothing set: the most stable channel", [] { return std::vector<std::shared_ptr<void>>{}; },
       Dll(stable), nullptr},
      {"a fixed runtime's folder",
       [&] {
         return std::vector<std::shared_ptr<void>>{
             env(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", fixed.wstring())};
       },
       Dll(fixed), nullptr},
      {"a folder without a runtime: no fallback",
       [&] {
         return std::vector<std::shared_ptr<void>>{
             env(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", empty.wstring())};
       },
       {},
       "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER names"},
      {"a runtime whose version cannot be read",
       [&] {
         return std::vector<std::shared_ptr<void>>{
             env(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", unversioned.wstring())};
       },
       {},
       "version cannot be read"},
      {"an Edge browser's folder is no runtime",
       [&] {
         return std::vector<std::shared_ptr<void>>{
             env(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", edge.wstring())};
       },
       {},
       "an Edge browser's folder"},
      {"the data folder",
       [&] { return std::vector<std::shared_ptr<void>>{env(L"WEBVIEW2_USER_DATA_FOLDER", data)}; },
       Dll(stable), nullptr, data},
      {"beta alone",
       [&] { return std::vector<std::shared_ptr<void>>{env(L"WEBVIEW2_RELEASE_CHANNELS", L"1")}; },
       Dll(beta), nullptr},
      {"stable and canary, least stable first",
       [&] {
         return std::vector<std::shared_ptr<void>>{env(L"WEBVIEW2_RELEASE_CHANNELS", L"3, 0"),
                                                   env(L"WEBVIEW2_CHANNEL_SEARCH_KIND", L"1")};
       },
       Dll(canary), nullptr},
      {"dev alone, which is not installed",
       [&] { return std::vector<std::shared_ptr<void>>{env(L"WEBVIEW2_RELEASE_CHANNELS", L"2")}; },
       {},
       "not installed"},
      {"the older preference reverses the search",
       [&] {
         return std::vector<std::shared_ptr<void>>{
             env(L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", L"1")};
       },
       Dll(canary), nullptr},
      {"a policy for this program",
       [&] {
         return std::vector<std::shared_ptr<void>>{
             policy(L"BrowserExecutableFolder", me, fixed.wstring()),
             policy(L"UserDataFolder", me, data)};
       },
       Dll(fixed), nullptr, data},
      {"a policy for every program",
       [&] { return std::vector<std::shared_ptr<void>>{policy(L"ReleaseChannels", L"*", L"1")}; },
       Dll(beta), nullptr},
      {"a policy for another program",
       [&] {
         return std::vector<std::shared_ptr<void>>{
             policy(L"BrowserExecutableFolder", L"other.exe", fixed.wstring())};
       },
       Dll(stable), nullptr},
      {"while a loader variable is set, no policy is read",
       [&] {
         return std::vector<std::shared_ptr<void>>{
             policy(L"BrowserExecutableFolder", me, fixed.wstring()),
             env(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", L"--lang=pt-BR")};
       },
       Dll(stable), nullptr},
      {"the environment before a policy",
       [&] {
         return std::vector<std::shared_ptr<void>>{policy(L"ReleaseChannels", me, L"3"),
                                                   env(L"WEBVIEW2_RELEASE_CHANNELS", L"1")};
       },
       Dll(beta), nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto held = row.set();
    auto r = FindWebView2Runtime();
    if (row.dll.empty()) {
      ASSERT_FALSE(r) << r->dll;
      EXPECT_NE(r.error().Message().find(row.error), std::string::npos) << r.error().Message();
      continue;
    }
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(r->dll, row.dll);
    EXPECT_EQ(r->user_data, row.user_data);
    if (row.dll == Dll(fixed)) EXPECT_EQ(r->version, "130.0.2849.39") << "read from the file";
  }
}

TEST(WebView2RuntimeTest, ARelativeOverrideIsBesideTheProgram) {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  auto beside = std::filesystem::path(path).parent_path();
  testing::TempDir dir;  // only for a unique name
  auto name = dir.Path().filename().wstring();
  auto folder = beside / name;
  std::filesystem::create_directories(Dll(folder).parent_path());
  std::filesystem::copy_file(FAKE_RUNTIME_DLL, Dll(folder));
  {
    Variable fixed(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", name);
    Variable data(L"WEBVIEW2_USER_DATA_FOLDER", L"data");
    auto r = FindWebView2Runtime();
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(r->dll, Dll(folder));
    EXPECT_EQ(r->user_data, beside / "data");
  }
  std::filesystem::remove_all(folder);
}

TEST(WebView2RuntimeTest, VersionsComparePartByPart) {
  struct Row {
    const char* a;
    const char* b;
    int want;
  } rows[] = {
      {"86.0.616.0", "86.0.616.0", 0}, {"85.0.564.40", "86.0.616.0", -1},
      {"100.0.0.0", "86.0.616.0", 1},  {"86.0.1000.0", "86.0.616.0", 1},
      {"86.0.616", "86.0.616.0", 0},   {"86.0.616.1", "86.0.616", 1},
      {"", "86.0.616.0", -1},
  };
  for (const auto& row : rows) {
    int got = CompareVersions(row.a, row.b);
    EXPECT_EQ((got > 0) - (got < 0), row.want) << row.a << " vs " << row.b;
  }
}

}  // namespace
}  // namespace vantor::shell
