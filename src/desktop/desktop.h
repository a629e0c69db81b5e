// The system's desktop as the login, the field calibration and the hunt work
// through it, so that each runs against a scripted desktop as well as the
// real one: what every desktop does (Desktop), and the abilities only some
// offer, each an interface of its own. Parts gathers them; an ability a
// desktop lacks is an empty member there, never one found by asking an
// object what else it is.
#ifndef VANTOR_DESKTOP_DESKTOP_H_
#define VANTOR_DESKTOP_DESKTOP_H_

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "base/geometry.h"
#include "base/image.h"
#include "clients/clients.h"
#include "desktop/window.h"

namespace vantor::desktop {

inline const Error ErrNoClient = NewSentinel("client window not found");
inline const Error ErrFocusLost = NewSentinel("focus left the client");
inline const Error ErrNoClick = NewSentinel("no click on the client in time");

enum Key : int {
  kKeyTab = 0,
  kKeyEnter = 1,
  kKeyDown = 2,
  kKeyShiftTab = 3,
  kKeyUp = 4,
  kKeyEnd = 5,
  kKeyBackspace = 6,
};

// The pause after every input batch, so the client takes each one in turn.
inline constexpr std::chrono::milliseconds kKeyGap{12};

// The waits every system's desktop shares: how often and how many times focus
// is checked after asking for it, the pause before a click so the pointer has
// arrived, and how often a click watcher looks at the buttons.
inline constexpr std::chrono::milliseconds kFocusCheck{25};
inline constexpr int kFocusChecks = 24;
inline constexpr std::chrono::milliseconds kMouseSettle{40};
inline constexpr std::chrono::milliseconds kClickPoll{15};

class Desktop {
 public:
  virtual ~Desktop() = default;
  // Ctrl+C.
  virtual Result<void> Copy() = 0;
  // The first visible, titled top-level window in stacking order whose
  // process the profile owns; ErrNoClient when there is none.
  virtual Result<Window> FindWindow(const clients::Profile& profile) = 0;
  // Brings the window to the front; ErrFocusLost when it is not in front
  // after the last check.
  virtual Result<void> Focus(Window w) = 0;
  // The window in front, or 0.
  virtual Window Foreground() = 0;
  virtual Result<void> Press(Key k) = 0;
  // The clipboard's text; an empty text when it holds none.
  virtual Result<std::string> ReadClipboard() = 0;
  // Ctrl+A.
  virtual Result<void> SelectAll() = 0;
  // Pauses, waking early with the context's error when it is cancelled.
  virtual Result<void> Sleep(const Context& ctx, std::chrono::nanoseconds d) = 0;
  // The window's title; empty when it has none or is gone.
  virtual std::string Title(Window w) = 0;
  // Types UTF-8 text as characters, whatever the keyboard layout (also one
  // the user switched to since) and whether Caps Lock is on.
  virtual Result<void> TypeText(std::string_view text) = 0;
  // Replaces the clipboard's text, marked as kept out of clipboard history,
  // monitors and cloud sync (what we put there is a login's field or a
  // secret of the user's). An empty text leaves the clipboard empty, with
  // nothing of ours on it.
  virtual Result<void> WriteClipboard(std::string_view text) = 0;
  // Puts content of our own on the clipboard that holds no text and is
  // marked as kept out of history: what a copy asked of the client replaces,
  // so the copy is told apart from anything left there before.
  virtual Result<void> BlankClipboard() { return WriteClipboard(""); }
  // Waits (at most `within`, or until the context ends) for another
  // program's content in place of ours, the client answering a copy; reads
  // its text and at once puts our blank content back, so that the client's
  // copy of a field, which carries none of our marks, stays on the
  // clipboard for the shortest time. An empty text when no copy came.
  virtual Result<std::string> TakeClipboard(const Context& ctx, std::chrono::milliseconds within) {
    RETURN_IF_ERROR(Sleep(ctx, within));
    ASSIGN_OR_RETURN(std::string text, ReadClipboard());
    RETURN_IF_ERROR(BlankClipboard());
    return text;
  }
  // Whether whoever put the clipboard's content there marked it as kept out
  // of history (a password manager's copy, or ours): such content is not put
  // back after the login borrowed the clipboard.
  virtual bool ClipboardSecret() = 0;
  // Whether keys sent now reach the client window: the window in front is
  // it or another window of its own process (a dialog the client opened),
  // and, where the system tells, the keyboard goes into that window too (a
  // menu, a screen lock or a password prompt may hold the keyboard while the
  // client stays in front).
  virtual bool KeysReach(Window w) = 0;
  // Whether a modifier is held down (by the user): Ctrl, Alt, AltGr, Shift
  // or the Windows (Super) key. Typed letters would become shortcuts or
  // other characters.
  virtual bool ModifiersHeld() = 0;
  // The typing is over: what it changed in the system (keys mapped for
  // characters the keyboard layout lacks, the lock and layout state typing
  // needed) is put back, once the client has had time to read the last of
  // them.
  virtual void EndTyping() = 0;
};

// Clicks and the client area, which the click-based (OTClient) login and the
// field calibration place their points in.
class Pointer {
 public:
  virtual ~Pointer() = default;
  // A left click at a screen point.
  virtual Result<void> Click(int x, int y) = 0;
  // The client area in screen pixels.
  virtual Result<Rect> ClientRect(Window w) = 0;
};

// The user's clicks, which the field calibration waits for.
class ClickWatcher {
 public:
  virtual ~ClickWatcher() = default;
  // Waits for one press and release of the primary button anywhere on the
  // screen and gives the pointer's position at the press; ErrNoClick when the
  // timeout passes first.
  virtual Result<Point> WaitClick(const Context& ctx, std::chrono::milliseconds timeout) = 0;
};

class ElevationChecker {
 public:
  virtual ~ElevationChecker() = default;
  // Whether the window's process runs with higher rights than this one, so
  // it takes no synthetic input from us.
  virtual bool Elevated(Window w) = 0;
};

class LayoutScaler {
 public:
  virtual ~LayoutScaler() = default;
  // How much the system stretches the window's own layout; 1 when unknown.
  virtual double LayoutScale(Window w) = 0;
  // The DPI the window draws its own layout for, as a scale of 96 dpi: 1.5
  // for a client that knows the screen is at 150 % and draws for it. 1
  // where the system does not say (every window is drawn for 96 dpi there).
  virtual double DpiScale(Window w) = 0;
};

class DisplayAffinity {
 public:
  virtual ~DisplayAffinity() = default;
  // The window's display affinity: whether it asked the system to be left
  // out of screen captures (0: it did not).
  virtual Result<uint32_t> Affinity(Window w) = 0;
};

class Looker {
 public:
  virtual ~Looker() = default;
  // The window's client area as an RGBA image.
  virtual Result<Image> Look(Window w) = 0;
};

// A desktop and its abilities. `desktop` is never empty; an empty ability is
// one this desktop lacks, and what needs it says so or does without:
//   pointer   — the click-based login and the field calibration refuse;
//   watcher   — the field calibration refuses;
//   looker    — the click-based login types without checking on captures;
//   elevation — no client counts as elevated;
//   layout    — every window's layout and DPI scales are 1;
//   affinity  — no window is left out of captures (X11 has no such setting).
// Several members may be one object seen through each interface.
struct Parts {
  std::shared_ptr<Desktop> desktop;
  std::shared_ptr<Pointer> pointer;
  std::shared_ptr<ClickWatcher> watcher;
  std::shared_ptr<Looker> looker;
  std::shared_ptr<ElevationChecker> elevation;
  std::shared_ptr<LayoutScaler> layout;
  std::shared_ptr<DisplayAffinity> affinity;
};

// The real desktop of this system (X11 on Linux, Win32 on Windows), made once
// per process and shared by the login, the field calibration and the live
// hunt, so that its connections to the display and its clipboard thread
// exist once. Every ability but `looker` (capture lives above this module).
// Fails when no display can be opened.
Result<Parts> OpenSystemDesktop();

}  // namespace vantor::desktop

#endif  // VANTOR_DESKTOP_DESKTOP_H_
