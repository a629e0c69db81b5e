// What the window manager has taken charge of, read from the root window's
// _NET_CLIENT_LIST. The X server hands a closed connection's window ids to
// the next program that connects, and a window manager that is still
// letting go of an old window then moves, resizes and reparents the new
// window by the old one's id. Tests that close a window and show another
// wait here for the window manager to finish with the first.
#ifndef VANTOR_TESTS_SUPPORT_MANAGED_WINDOWS_LINUX_H_
#define VANTOR_TESTS_SUPPORT_MANAGED_WINDOWS_LINUX_H_

#include <sys/types.h>

#include <vector>

namespace vantor::testing {

// The managed windows whose _NET_WM_PID is `pid`.
std::vector<unsigned long> ManagedWindowsOf(pid_t pid);

// Waits until none of `windows` is managed any more: until the window
// manager's list changes without them, at most a minute. False when one
// still is. True at once without a display or a window manager.
bool WaitUnmanaged(const std::vector<unsigned long>& windows);

}  // namespace vantor::testing

#endif  // VANTOR_TESTS_SUPPORT_MANAGED_WINDOWS_LINUX_H_
