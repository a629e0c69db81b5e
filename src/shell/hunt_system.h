// The system's side of the live hunt: the desktop and the capturer that
// SystemHuntParts hands the hunt calls.
#ifndef VANTOR_SHELL_HUNT_SYSTEM_H_
#define VANTOR_SHELL_HUNT_SYSTEM_H_

#include <cstdint>

#include "base/error.h"
#include "capture/capture.h"
#include "typer/desktop.h"

namespace vantor::shell {

// The window's display affinity: whether it asked the system to be left out
// of screen captures. 0 where the system has no such setting.
Result<uint32_t> WindowAffinity(desktop::Window w);

// The capture method the live hunt tries first: one that never sees the HUD
// drawn over the client.
capture::Method HuntCaptureMethod();

}  // namespace vantor::shell

#endif  // VANTOR_SHELL_HUNT_SYSTEM_H_
