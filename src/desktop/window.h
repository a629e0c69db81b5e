// The system's windows as the login, the capture and the live hunt see them:
// a handle, and the one way a game client's window can be out of reach.
#ifndef VANTOR_DESKTOP_WINDOW_H_
#define VANTOR_DESKTOP_WINDOW_H_

#include <cstdint>

#include "base/error.h"

namespace vantor::desktop {

// A top-level window: an X11 window id, or a Win32 HWND as an integer.
// 0 is no window.
using Window = uintptr_t;

// The game client's window is directly on Wayland, where no X11 program
// (this one runs through XWayland) can find, type into or capture it.
inline const Error ErrWaylandClient = NewSentinel("client window is on Wayland, out of reach");

}  // namespace vantor::desktop

#endif  // VANTOR_DESKTOP_WINDOW_H_
