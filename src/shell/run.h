// The whole life of the program: start-up in a fixed order, the main loop,
// shut-down in reverse.
#ifndef VANTOR_SHELL_RUN_H_
#define VANTOR_SHELL_RUN_H_

#include "base/error.h"
#include "shell/settings.h"

namespace vantor::shell {

// Returns when the main loop has ended, or at once with a start-up failure
// (after the shut-down steps registered so far have run).
Result<void> Run(const Settings& settings);

// The program's entry: run, and on a start-up failure show its text in a box
// captioned "Vantor App". The process's exit code: 0, or 1 after a failure.
int Main(const Settings& settings);

}  // namespace vantor::shell

#endif  // VANTOR_SHELL_RUN_H_
