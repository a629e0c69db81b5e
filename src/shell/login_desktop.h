// The desktop the account core logs in through: the system's desktop with a
// look at the client's window added (a capture of its client area), which
// the click-based clients' field search checks.
#ifndef VANTOR_SHELL_LOGIN_DESKTOP_H_
#define VANTOR_SHELL_LOGIN_DESKTOP_H_

#include <memory>

#include "desktop/desktop.h"
#include "typer/login.h"

namespace vantor::shell {

// The system's parts with `looker` set: a capture of the window's client
// area, refused as blank when it shows nothing. Needs the system's pointer.
desktop::Parts LoginParts(const desktop::Parts& system);

// A login runner on LoginParts of the system's desktop.
std::shared_ptr<typer::Runner> NewLoginRunner(const desktop::Parts& system);

}  // namespace vantor::shell

#endif  // VANTOR_SHELL_LOGIN_DESKTOP_H_
