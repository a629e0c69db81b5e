// The one-click login and the calls around it: whether the app runs with
// raised rights, the two-click field calibration with its step pushes and its
// cancellation, and the relaunch with raised rights.
#ifndef VANTOR_SHELL_LOGIN_CALLS_H_
#define VANTOR_SHELL_LOGIN_CALLS_H_

#include <functional>
#include <memory>
#include <string>

#include "app/app.h"
#include "base/context.h"
#include "base/tasks.h"
#include "shell/bridge.h"
#include "shell/window_control.h"

namespace vantor::shell {

// A login was asked for while another one runs: both would type into the
// game client at once. Refused whatever the page thinks is running (its own
// guard goes when its renderer starts again).
inline const Error ErrLoginRunning = NewSentinel("a login is already running");

// This process's rights, as the platform knows them.
class Elevation {
 public:
  virtual ~Elevation() = default;
  // Whether this process runs with raised rights (administrator, root).
  virtual bool Elevated() = 0;
  // Starts this program again with raised rights through the system's prompt
  // and returns once the new copy runs; the caller then ends this one. A
  // prompt the user declined is an OsError with kErrorCancelled.
  virtual Result<void> Relaunch(const Context& ctx) = 0;
};

struct LoginCalls {
  std::shared_ptr<app::App> app;
  // Keeps the main window above the game client while the calibration asks
  // for clicks into it.
  std::shared_ptr<WindowControl> window;
  std::shared_ptr<Elevation> elevation;
  // The calls' context: shut-down cancels it. Not owned; must outlive the
  // table.
  Tasks* tasks = nullptr;
  // The __calibrateStep push; called on the calibration's worker.
  std::function<void(const std::string& field)> step;
  // Ends the main loop (dispatched onto the UI thread); any thread.
  std::function<void()> terminate;
};

// Adds the login-side calls to a table. One `login` runs at a time; another
// meanwhile fails with ErrLoginRunning at once.
void AddLoginCalls(CallTable& table, LoginCalls calls);

}  // namespace vantor::shell

#endif  // VANTOR_SHELL_LOGIN_CALLS_H_
