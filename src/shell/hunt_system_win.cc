#include <windows.h>

#include "base/win_error.h"
#include "shell/hunt_system.h"
#include "shell/system_win.h"

namespace vantor::shell {

Result<uint32_t> WindowAffinity(desktop::Window w) {
  DWORD affinity = 0;
  if (!GetWindowDisplayAffinity(reinterpret_cast<HWND>(w), &affinity)) {
    return WinError("GetWindowDisplayAffinity", GetLastError());
  }
  return static_cast<uint32_t>(affinity);
}

// GetDpiForWindow answers the DPI the window draws for: the monitor's for a
// per-monitor aware client, the system's for a system-aware one, 96 for one
// that knows nothing of DPI (the system stretches that one, which the layout
// scale measures). Missing before Windows 10 1607: 1 there, the layout scale
// alone as before.
double WindowDpiScale(desktop::Window w) {
  const System& sys = Sys();
  if (!sys.missing.empty() || sys.GetDpiForWindow == nullptr) return 1;
  UINT dpi = sys.GetDpiForWindow(reinterpret_cast<HWND>(w));
  return dpi == 0 ? 1 : dpi / 96.0;
}

// The HUD window asks to be left out of screen copies, so the screen's copy
// never sees it.
capture::Method HuntCaptureMethod() { return capture::kScreen; }

}  // namespace vantor::shell
