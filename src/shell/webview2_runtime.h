// Finding the installed WebView2 runtime the way its published loader does,
// without the loader: the Edge updater's record of each release channel, in
// the machine's and then the user's registry, names the runtime's folder.
#ifndef VANTOR_SHELL_WEBVIEW2_RUNTIME_H_
#define VANTOR_SHELL_WEBVIEW2_RUNTIME_H_

#include <filesystem>
#include <string>

#include "base/error.h"

namespace vantor::shell {

inline const Error ErrNoWebView2 = NewSentinel("the WebView2 runtime is not installed");

struct WebView2Runtime {
  std::filesystem::path dll;  // EmbeddedBrowserWebView.dll of the runtime
  std::string version;        // the runtime folder's last element
};

// Stable, then beta, dev and canary; the machine's install before the user's.
// ErrNoWebView2 when no channel names a folder holding the runtime's DLL.
Result<WebView2Runtime> FindWebView2Runtime();

}  // namespace vantor::shell

#endif  // VANTOR_SHELL_WEBVIEW2_RUNTIME_H_
