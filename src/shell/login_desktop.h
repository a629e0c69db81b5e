// The desktop the account core logs in through: the system's desktop with a
// capture of the client's window added, which the click-based clients' field
// search looks at.
#ifndef VANTOR_SHELL_LOGIN_DESKTOP_H_
#define VANTOR_SHELL_LOGIN_DESKTOP_H_

#include <memory>

#include "base/error.h"
#include "typer/desktop.h"
#include "typer/login.h"

namespace vantor::shell {

// The system's desktop with Look added (it is also an ElevationChecker,
// LayoutScaler and Looker).
std::shared_ptr<typer::ClickWatcher> NewLoginDesktop(const typer::SystemDesktop& system);

// A login runner on the system's desktop.
std::shared_ptr<typer::Runner> NewLoginRunner(const typer::SystemDesktop& system);

}  // namespace vantor::shell

#endif  // VANTOR_SHELL_LOGIN_DESKTOP_H_
