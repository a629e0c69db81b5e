// The WebView2 runtime look-up against the registry and folders of the Wine
// prefix the test runs in (which has no runtime of its own).
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>

#include "shell/webview2_runtime.h"
#include "support/temp_dir.h"

namespace vantor::shell {
namespace {

const wchar_t kStable[] = L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
const wchar_t kBeta[] = L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}";

std::wstring Key(const wchar_t* channel) {
  return std::wstring(L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\") + channel;
}

// Writes a channel's record for the current user, in the 32-bit view as the
// Edge updater does, and removes it again at the end.
class Record {
 public:
  Record(const wchar_t* channel, const std::wstring& folder) : channel_(channel) {
    HKEY key;
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, Key(channel).c_str(), 0, nullptr, 0,
                              KEY_WRITE | KEY_WOW64_32KEY, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(
        RegSetValueExW(key, L"EBWebView", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                       static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t))),
        ERROR_SUCCESS);
    RegCloseKey(key);
  }
  ~Record() { RegDeleteKeyExW(HKEY_CURRENT_USER, Key(channel_).c_str(), KEY_WOW64_32KEY, 0); }

 private:
  const wchar_t* channel_;
};

// A runtime folder as the installer lays it out: <version>\EBWebView\x64\<dll>.
std::filesystem::path Runtime(const testing::TempDir& dir, const char* version, bool with_dll) {
  auto folder = dir / version;
  std::filesystem::create_directories(folder / "EBWebView" / "x64");
  if (with_dll) std::ofstream(folder / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll") << "MZ";
  return folder;
}

TEST(WebView2RuntimeTest, MissingIsNamed) {
  auto r = FindWebView2Runtime();
  ASSERT_FALSE(r) << "this Wine prefix has no runtime";
  EXPECT_TRUE(Is(r.error(), ErrNoWebView2));
  EXPECT_EQ(r.error().Message(), "the WebView2 runtime is not installed");
}

TEST(WebView2RuntimeTest, FoundThroughAChannelsRecord) {
  testing::TempDir dir;
  auto folder = Runtime(dir, "120.0.2210.91", true);
  Record beta(kBeta, folder.wstring());
  auto r = FindWebView2Runtime();
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->version, "120.0.2210.91");
  EXPECT_EQ(r->dll, folder / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll");
}

TEST(WebView2RuntimeTest, StableBeforeBetaAndRecordsWithoutTheDllSkipped) {
  testing::TempDir dir;
  auto empty = Runtime(dir, "121.0.0.1", false);
  auto beta_folder = Runtime(dir, "119.0.0.5", true);
  {
    Record stable(kStable, empty.wstring());
    auto r = FindWebView2Runtime();
    EXPECT_TRUE(!r && Is(r.error(), ErrNoWebView2)) << "a record whose folder lacks the DLL";
    Record beta(kBeta, beta_folder.wstring());
    r = FindWebView2Runtime();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->version, "119.0.0.5") << "the stable record names no runtime: beta serves";
  }
  auto stable_folder = Runtime(dir, "122.0.0.9", true);
  Record stable(kStable, stable_folder.wstring());
  Record beta(kBeta, beta_folder.wstring());
  auto r = FindWebView2Runtime();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->version, "122.0.0.9");
}

}  // namespace
}  // namespace vantor::shell
