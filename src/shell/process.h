// The process around the program: its rights and the message boxes shown
// outside the window (a start-up failure, a relaunch that did not happen).
#ifndef VANTOR_SHELL_PROCESS_H_
#define VANTOR_SHELL_PROCESS_H_

#include <string>

#include "base/error.h"

namespace vantor::shell {

// Running with raised rights (administrator, or root): the web view then
// keeps its data apart.
bool Elevated();
// Shows a start-up failure's text in a box captioned "Vantor App" with an
// error icon and an OK button, and returns when the user closed it.
void ShowFailure(const std::string& text);
// Shows a notice in a box captioned "Vantor App" with an information icon
// and an OK button, and returns when the user closed it.
void ShowNotice(const std::string& text);

}  // namespace vantor::shell

#endif  // VANTOR_SHELL_PROCESS_H_
