// The process around the program: its executable, its rights, the start-up
// failure box and the relaunch after an update.
#ifndef VANTOR_SHELL_PROCESS_H_
#define VANTOR_SHELL_PROCESS_H_

#include <filesystem>
#include <string>

#include "base/error.h"

namespace vantor::shell {

Result<std::filesystem::path> ExecutablePath();
// Running with raised rights (administrator, or root): the web view then
// keeps its data apart.
bool Elevated();
// Shows a start-up failure's text in a box captioned "Vantor App" with an
// error icon and an OK button, and returns when the user closed it.
void ShowFailure(const std::string& text);
// Starts the executable again, detached from this process.
void Relaunch(const std::filesystem::path& executable);

}  // namespace vantor::shell

#endif  // VANTOR_SHELL_PROCESS_H_
