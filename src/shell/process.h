// The process around the program: the machine it runs on, its rights and the
// message boxes shown outside the window (a start-up failure, a relaunch that
// did not happen).
#ifndef VANTOR_SHELL_PROCESS_H_
#define VANTOR_SHELL_PROCESS_H_

#include <filesystem>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace vantor::shell {

// This PC's name for the service: the system's name and the host name as
// the user sees it ("Windows · desk-pc").
std::string DeviceName();

// Running with raised rights (administrator, or root): the web view then
// keeps its data apart.
bool Elevated();
// Starts this program again with raised rights through the system's prompt
// (Windows: the "runas" verb; Linux: pkexec, keeping the user's display and
// session) and returns once the new copy runs; the caller then ends this
// one. A declined prompt is an OsError with kErrorCancelled.
Result<void> RelaunchElevated(const Context& ctx);
// When this program runs raised through the privilege prompt (Linux: root,
// with PKEXEC_UID naming the user who asked): gives it a runtime folder of
// its own (root's, 0700) and a session bus there that nothing answers, in
// place of the user's, so that GTK, dconf and WebKit running as root leave
// nothing in the user's runtime folder nor reach the user's session
// services. Sets XDG_RUNTIME_DIR and DBUS_SESSION_BUS_ADDRESS; answers the
// folder, for the caller to remove at the end, or an empty path when the
// program does not run so (and always on Windows). Before any other thread
// starts: it changes the environment.
Result<std::filesystem::path> SeparateRaisedSession();
#ifndef _WIN32
// The user's own runtime folder and session bus, handed to the raised
// program under these names instead of their own: it keeps to its own
// (SeparateRaisedSession) and gives the user's back only to what it starts
// as the user (the links and folders it opens).
inline constexpr char kDeskRuntimeDir[] = "VANTOR_DESK_XDG_RUNTIME_DIR";
inline constexpr char kDeskSessionBus[] = "VANTOR_DESK_DBUS_SESSION_BUS_ADDRESS";
// Where the system's privilege prompt is. Always run from here: a program of
// that name found first on PATH would be handed the user's session.
inline constexpr char kPkexec[] = "/usr/bin/pkexec";
// The Linux relaunch of `exe` with `args` (after the program name) through
// the prompt at `pkexec`.
Result<void> RelaunchWithPkexec(const Context& ctx, const std::string& pkexec,
                                const std::string& exe, const std::vector<std::string>& args);
#endif
// Shows a start-up failure's text in a box captioned "Vantor App" with an
// error icon and an OK button, and returns when the user closed it.
void ShowFailure(const std::string& text);
// Shows a notice in a box captioned "Vantor App" with an information icon
// and an OK button, and returns when the user closed it.
void ShowNotice(const std::string& text);

}  // namespace vantor::shell

#endif  // VANTOR_SHELL_PROCESS_H_
