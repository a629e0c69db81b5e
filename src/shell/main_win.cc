// The Windows program's entry: a GUI process (linked for the windows
// subsystem), no console, no options.
#include "shell/build_settings.h"
#include "shell/program.h"

int main() { return vantor::shell::Main(vantor::shell::ThisBuild()); }
