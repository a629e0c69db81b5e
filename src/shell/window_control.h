// The main window as the calls move it: hidden while a capture of the game
// is taken or when the user sends it to the tray, shown again in front, kept
// above other windows while the field calibration asks for clicks into the
// client, and widened while the user marks the analyser. One implementation
// per system over the main window (window_control_linux.cc,
// window_control_win.cc).
//
// Threads: every method is called from call workers, several at once, while
// the UI thread runs its loop; none waits for that thread without a bound.
#ifndef VANTOR_SHELL_WINDOW_CONTROL_H_
#define VANTOR_SHELL_WINDOW_CONTROL_H_

#include <memory>

#include "base/error.h"
#include "base/tasks.h"
#include "desktop/desktop.h"
#include "shell/webview.h"

namespace vantor::shell {

class WindowControl {
 public:
  virtual ~WindowControl() = default;
  // Hides the window to the tray, as its minimise box does; the tray icon
  // and the hot key bring it back. Returns once it is hidden, so a capture
  // that follows never sees it (or, should the UI thread not answer in
  // time, without it). A window already gone stays gone.
  virtual void Hide() = 0;
  // Shows the window again in front of the game client.
  virtual void Show() = 0;
  // Keeps the window above others (or not), keeping its place and size.
  virtual Result<void> SetOnTop(bool on) = 0;
  // Whether the window is kept above others now.
  virtual bool OnTop() = 0;
  // The content size, keeping place and stacking.
  virtual void SetSize(int width, int height) = 0;
};

// The window and the task group must outlive the control; `tasks` cuts a
// wait for the UI thread short at shut-down. `system` is the system's
// desktop, through whose focus sequence Windows brings the window back in
// front of the client; empty when there is none.
std::shared_ptr<WindowControl> NewWindowControl(MainWindow& window, Tasks& tasks,
                                                std::shared_ptr<desktop::Desktop> system);

}  // namespace vantor::shell

#endif  // VANTOR_SHELL_WINDOW_CONTROL_H_
