#include "shell/build_settings.h"
#include "shell/run.h"

int main() { return vantor::shell::Main(vantor::shell::BuildSettings()); }
