#include "shell/hunt_system.h"

namespace vantor::shell {

// X11 has no per-window capture exclusion: every window can be read.
Result<uint32_t> WindowAffinity(desktop::Window) { return uint32_t{0}; }

// X has no DPI of a window's own: a program that scales itself for a dense
// screen shows it in its size, and the layout scale (1 on X) stands alone.
double WindowDpiScale(desktop::Window) { return 1; }

// X has no way to leave a window out of a copy of the screen: the window's
// own contents are read instead, which the HUD above it is not part of.
capture::Method HuntCaptureMethod() { return capture::kWindow; }

}  // namespace vantor::shell
