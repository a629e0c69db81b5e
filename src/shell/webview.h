// The main window: a top-level window of its own holding the web view that
// shows the page. WebKitGTK on Linux, WebView2 on Windows.
#ifndef VANTOR_SHELL_WEBVIEW_H_
#define VANTOR_SHELL_WEBVIEW_H_

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "shell/bridge.h"
#include "shell/webview_host.h"

namespace vantor::shell {

struct WindowOptions {
  std::string title;
  int width = 0;  // the content area, in logical pixels
  int height = 0;
  std::filesystem::path data_folder;  // the web view's own data
  bool developer_tools = false;       // context menu and inspector
};

class MainWindow : public WebviewHost {
 public:
  // Afterwards every document loaded has a global script function `name`;
  // calling it hands its message ({"id","method","args"} as JSON text) to fn
  // on the UI thread.
  virtual Result<void> Bind(const std::string& name,
                            std::function<void(std::string_view message)> fn) = 0;
  // Serves the page's files at the window's own origin and shows its
  // document, and shows it again should the view's renderer end or the page
  // stop answering. The view never leaves it: every other navigation is
  // refused, and only our document's messages reach the bound function.
  // Fails when the view refuses to load it.
  virtual Result<void> SetPage(ServedPage page) = 0;
  // Runs the UI loop until the window is destroyed or Terminate is called.
  // Fails when the web view itself ended under the program (the browser
  // process): the window is gone then, and the program cannot go on.
  virtual Result<void> Run() = 0;
  // Ends the loop; callable from any thread.
  virtual void Terminate() = 0;
  // Closes the window (which ends the loop). Any thread.
  virtual void Destroy() = 0;
  // Resizes the content area, keeping place and stacking, not activating.
  // UI thread only.
  virtual void SetSize(int width, int height) = 0;
  // The platform's window: GtkWindow* or HWND.
  virtual void* NativeWindow() = 0;
};

// The user closed the window before its web view was there: not a failure,
// the program ends as asked.
inline const Error ErrWindowClosed = NewSentinel("the window was closed while it was being made");

// Creates and shows the window, centred on the primary screen, its content
// area options.width x options.height logical pixels. Fails when no web view
// can be embedded (ErrWindowClosed when the user closed it meanwhile).
Result<std::unique_ptr<MainWindow>> NewMainWindow(const WindowOptions& options);

}  // namespace vantor::shell

#endif  // VANTOR_SHELL_WEBVIEW_H_
