// The parts the Win32 desktop is made of, each in a file of its own: the
// window queries (windows_win.cc), the synthetic keyboard and mouse
// (input_win.cc) and the text clipboard (clipboard_win.cc), all calling the
// system's procedures through Sys() (base/win32.h). The system keeps their
// state, so they are plain functions, callable from any thread;
// system_win.cc puts them together as the system's desktop. Internal to this
// module; Windows only.
#ifndef VANTOR_DESKTOP_SYSTEM_WIN_H_
#define VANTOR_DESKTOP_SYSTEM_WIN_H_

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "desktop/desktop.h"

namespace vantor::desktop::win32 {

// Whether the system procedures all parts call could be bound; the error
// names the first that could not.
Result<void> Bound();

// Windows: found by enumeration and their process's image name, focused
// through thread input attachment.
Result<Window> FindClientWindow(const clients::Profile& profile);
Result<void> FocusWindow(Window w);
Window ForegroundWindow();
std::string WindowTitle(Window w);
bool KeysReach(Window w);
Result<Rect> ClientArea(Window w);
bool Elevated(Window w);
double LayoutScale(Window w);
double DpiScale(Window w);
Result<uint32_t> Affinity(Window w);

// Input through SendInput.
Result<void> Press(Key k);
Result<void> TypeText(std::string_view text);
Result<void> Chord(char letter);  // Ctrl and an upper-case letter
bool ModifiersHeld();
Result<void> Click(int x, int y);
Result<Point> WaitClick(const Context& ctx, std::chrono::milliseconds timeout);

// The text clipboard.
Result<std::string> ReadClipboard();
Result<void> WriteClipboard(std::string_view text);
Result<void> BlankClipboard();
Result<std::string> TakeClipboard(const Context& ctx, std::chrono::milliseconds within);
bool ClipboardSecret();

}  // namespace vantor::desktop::win32

#endif  // VANTOR_DESKTOP_SYSTEM_WIN_H_
