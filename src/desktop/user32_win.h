// What the Win32 desktop's parts share beyond base/win32.h: a window's
// handle as Win32 takes it, and the error of a desktop whose procedures
// could not all be bound. Internal to this module; Windows only.
#ifndef VANTOR_DESKTOP_USER32_WIN_H_
#define VANTOR_DESKTOP_USER32_WIN_H_

#include <windows.h>

#include "base/error.h"
#include "base/win32.h"
#include "desktop/window.h"

namespace vantor::desktop::win32 {

inline HWND H(Window w) { return reinterpret_cast<HWND>(w); }

// The first required procedure that could not be bound, as an error.
Error MissingProc();

}  // namespace vantor::desktop::win32

#endif  // VANTOR_DESKTOP_USER32_WIN_H_
