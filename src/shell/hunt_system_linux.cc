#include "shell/hunt_system.h"

namespace vantor::shell {

// X11 has no per-window capture exclusion: every window can be read.
Result<uint32_t> WindowAffinity(typer::Window) { return uint32_t{0}; }

}  // namespace vantor::shell
