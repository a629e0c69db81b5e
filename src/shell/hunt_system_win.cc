#include <windows.h>

#include "base/win_error.h"
#include "shell/hunt_system.h"

namespace vantor::shell {

Result<uint32_t> WindowAffinity(desktop::Window w) {
  DWORD affinity = 0;
  if (!GetWindowDisplayAffinity(reinterpret_cast<HWND>(w), &affinity)) {
    return WinError("GetWindowDisplayAffinity", GetLastError());
  }
  return static_cast<uint32_t>(affinity);
}

// The HUD window asks to be left out of screen copies, so the screen's copy
// never sees it.
capture::Method HuntCaptureMethod() { return capture::kScreen; }

}  // namespace vantor::shell
