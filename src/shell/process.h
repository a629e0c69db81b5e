// The process around the program: the machine it runs on, its rights and the
// message boxes shown outside the window (a start-up failure, a relaunch that
// did not happen).
#ifndef VANTOR_SHELL_PROCESS_H_
#define VANTOR_SHELL_PROCESS_H_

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
#ifndef _WIN32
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
