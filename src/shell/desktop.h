// The platform's desktop for the general calls, over the main window.
#ifndef VANTOR_SHELL_DESKTOP_H_
#define VANTOR_SHELL_DESKTOP_H_

#include <memory>

#include "base/tasks.h"
#include "desktop/desktop.h"
#include "shell/calls.h"
#include "shell/hunt_calls.h"
#include "shell/webview.h"

namespace vantor::shell {

// The window and the task group must outlive the desktop's use; opened
// handlers are waited for as tasks of `tasks`. `system` is the system's
// desktop, made once per process, through which Windows writes the clipboard
// (marked as kept out of its history); empty when there is none. Linux writes
// it through the window's toolkit.
std::shared_ptr<Desktop> NewDesktop(MainWindow& window, Tasks& tasks,
                                    std::shared_ptr<desktop::Desktop> system);

// The main window as the hunt calls hide, show and widen it. Same lifetimes;
// Windows brings the window back through `system`'s focus.
std::shared_ptr<HuntWindow> NewHuntWindow(MainWindow& window, Tasks& tasks,
                                          std::shared_ptr<desktop::Desktop> system);

}  // namespace vantor::shell

#endif  // VANTOR_SHELL_DESKTOP_H_
