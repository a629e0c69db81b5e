// The platform's desktop for the general calls, over the main window.
#ifndef VANTOR_SHELL_DESKTOP_H_
#define VANTOR_SHELL_DESKTOP_H_

#include <memory>

#include "base/tasks.h"
#include "shell/calls.h"
#include "shell/hunt_calls.h"
#include "shell/webview.h"

namespace vantor::shell {

// The window and the task group must outlive the desktop's use; opened
// handlers are waited for as tasks of `tasks`.
std::shared_ptr<Desktop> NewDesktop(MainWindow& window, Tasks& tasks);

// The main window as the hunt calls hide, show and widen it. Same lifetimes.
std::shared_ptr<HuntWindow> NewHuntWindow(MainWindow& window, Tasks& tasks);

}  // namespace vantor::shell

#endif  // VANTOR_SHELL_DESKTOP_H_
