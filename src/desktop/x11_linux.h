// The program's connections to the X server, one per thread role: the
// login's input and window queries, the clipboard's own thread, the capture,
// and the HUD window's thread (GTK keeps its own for the main window). They
// are opened here only, so that each is set up the same way (Xlib's thread
// support first) and each role's count can be checked. Linux only.
#ifndef VANTOR_DESKTOP_X11_LINUX_H_
#define VANTOR_DESKTOP_X11_LINUX_H_

#include <X11/Xlib.h>

#include <memory>

namespace vantor::desktop::x11 {

enum class Role { kInput, kClipboard, kCapture, kHud };

// Closes a connection opened by OpenDisplay; its role counts one less.
struct DisplayClose {
  void operator()(Display* d) const;
};
using DisplayPtr = std::unique_ptr<Display, DisplayClose>;

// A new connection for `role` to the display that $DISPLAY names; null when
// it cannot be opened. Any thread.
DisplayPtr OpenDisplay(Role role);

// How many connections of `role` this process has open now. Any thread.
int OpenConnections(Role role);

}  // namespace vantor::desktop::x11

#endif  // VANTOR_DESKTOP_X11_LINUX_H_
