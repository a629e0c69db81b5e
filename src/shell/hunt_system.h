// The system's side of the live hunt: the desktop and the capturer that
// SystemHuntParts hands the hunt calls.
#ifndef VANTOR_SHELL_HUNT_SYSTEM_H_
#define VANTOR_SHELL_HUNT_SYSTEM_H_

#include <cstdint>

#include "base/error.h"
#include "capture/capture.h"
#include "desktop/desktop.h"

namespace vantor::shell {

// The window's display affinity: whether it asked the system to be left out
// of screen captures. 0 where the system has no such setting.
Result<uint32_t> WindowAffinity(desktop::Window w);

// The DPI the window draws its own layout for, as a scale of 96 dpi: 1.5
// for a client that knows the screen is at 150 % and draws for it. 1 where
// the system does not say (every window is drawn for 96 dpi there).
double WindowDpiScale(desktop::Window w);

// The capture method the live hunt tries first: one that never sees the HUD
// drawn over the client.
capture::Method HuntCaptureMethod();

}  // namespace vantor::shell

#endif  // VANTOR_SHELL_HUNT_SYSTEM_H_
