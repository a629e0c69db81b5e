// Finding the WebView2 runtime the way its published loader does, without
// the loader: the platform's own overrides first (the WEBVIEW2_* environment
// variables, or, when none of them is set, the WebView2 policies an
// administrator sets), then the Edge updater's record of each release
// channel, in the machine's and then the user's registry, which names the
// runtime's folder. A runtime older than the oldest the loader accepts is
// passed over.
#ifndef VANTOR_SHELL_WEBVIEW2_RUNTIME_H_
#define VANTOR_SHELL_WEBVIEW2_RUNTIME_H_

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace vantor::shell {

inline const Error ErrNoWebView2 = NewSentinel("the WebView2 runtime is not installed");

// The oldest runtime the published loaders accept.
inline constexpr std::string_view kWebView2Oldest = "86.0.616.0";

// Runtimes were found, each older than kWebView2Oldest: the newest of them.
class WebView2TooOldError final : public ErrorNode {
 public:
  explicit WebView2TooOldError(std::string version) : version_(std::move(version)) {}
  std::string Text() const override;
  const std::string& Version() const { return version_; }

 private:
  std::string version_;
};

struct WebView2Runtime {
  std::filesystem::path dll;  // EmbeddedBrowserWebView.dll of the runtime
  std::string version;
  // The data folder the platform's settings name in place of the program's
  // own, or empty.
  std::filesystem::path user_data;
};

// The platform's settings for this program, each with where it came from
// (the variable's or the policy's name), as the published loader reads
// them: an environment variable, or, when no WEBVIEW2_* variable the loader
// knows is set at all, the value named after the program's file (or "*")
// under the policy key of that setting, the machine's before the user's.
struct WebView2Overrides {
  struct Setting {
    std::wstring text;
    std::string from;
  };
  std::optional<Setting> browser_folder;
  std::optional<Setting> user_data;
  std::optional<Setting> release_channels;     // "0,2": stable and dev
  std::optional<Setting> channel_search_kind;  // "1": the least stable first
  std::optional<Setting> channel_preference;   // the older form of it
};
WebView2Overrides ReadWebView2Overrides(const std::wstring& program_file);

// The release channels to look in, most stable (0) to canary (3), in the
// order the overrides ask for.
std::vector<int> WebView2ChannelOrder(const WebView2Overrides& overrides);

// Compares dotted version numbers part by part: negative, 0 or positive.
int CompareVersions(std::string_view a, std::string_view b);

// The runtime the program loads: the browser folder an override names, or
// else the newest enough runtime of the first channel, in the order above,
// that has one. ErrNoWebView2 when none is installed; a WebView2TooOldError
// when only older ones are; other errors name the override that failed.
Result<WebView2Runtime> FindWebView2Runtime();

}  // namespace vantor::shell

#endif  // VANTOR_SHELL_WEBVIEW2_RUNTIME_H_
