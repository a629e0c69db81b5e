#include "shell/hunt_system.h"

namespace vantor::shell {

// X11 has no per-window capture exclusion: every window can be read.
Result<uint32_t> WindowAffinity(desktop::Window) { return uint32_t{0}; }

// X has no way to leave a window out of a copy of the screen: the window's
// own contents are read instead, which the HUD above it is not part of.
capture::Method HuntCaptureMethod() { return capture::kWindow; }

}  // namespace vantor::shell
