// The parts the X11 desktop is made of, each in a file of its own: the window
// queries (windows_linux.cc), the synthetic keyboard and mouse
// (input_linux.cc) and the CLIPBOARD selection (clipboard_linux.cc).
// system_linux.cc puts them together as the system's desktop. Internal to
// this module; Linux only.
#ifndef VANTOR_DESKTOP_SYSTEM_LINUX_H_
#define VANTOR_DESKTOP_SYSTEM_LINUX_H_

#include <X11/Xlib.h>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/secret.h"
#include "base/x_error_trap.h"
#include "desktop/desktop.h"
#include "desktop/x11_linux.h"

namespace vantor::desktop::x11 {

// The login thread's connection (Role::kInput), which the window queries and
// the input share, one request at a time under `mu`. Windows come and go
// while we look at them: a request about one that just vanished fails, is
// seen by its answer, and must not end the program as Xlib's default
// handler would, hence the trap on this connection alone.
struct InputConnection {
  explicit InputConnection(DisplayPtr display)
      : dpy(std::move(display)), trap(dpy.get()), root(DefaultRootWindow(dpy.get())) {}
  std::mutex mu;
  DisplayPtr dpy;
  ::vantor::x11::ErrorTrap trap;
  ::Window root;
  // Under mu. The window the login's guard last found the keys reaching
  // (0 when none, or it did not), and that look, for the input to take
  // again, with the server held, right before each key it sends there.
  ::Window guarded = 0;
  std::function<bool(::Window)> reach;
};

// Top-level windows through the window manager's stacking list and
// _NET_ACTIVE_WINDOW (the root's children and the input focus when no
// window manager runs).
class Windows final : public ElevationChecker, public LayoutScaler {
 public:
  explicit Windows(InputConnection& conn);
  ~Windows() override;

  Result<Window> FindWindow(const clients::Profile& profile);
  Result<void> Focus(Window w);
  Window Foreground();
  bool KeysReach(Window w);
  std::string Title(Window w);
  Result<Rect> ClientRect(Window w);
  bool Elevated(Window w) override;
  double LayoutScale(Window w) override;
  // X has no DPI of a window's own: a program that scales itself for a
  // dense screen shows it in its size, and the layout scale stands alone.
  double DpiScale(Window) override { return 1; }

 private:
  bool KeysReachLocked(::Window target);
  ::Window Parent(::Window w);
  bool KeyboardGrabbed();
  ::Window UnderPointer();
  Window ForegroundLocked();
  Time ServerTime();
  std::vector<long> CardinalProperty(::Window w, Atom prop, Atom type);
  bool HasWindowManager();
  bool OnWaylandOnly(const clients::Profile& profile);
  bool Iconic(::Window w);
  std::vector<::Window> Stacking();
  std::vector<::Window> Children(::Window w);
  bool HasState(::Window w);
  long Pid(::Window w);
  std::string TitleLocked(::Window w);

  InputConnection& conn_;
  Display* dpy_;
  Atom a_active_ = 0, a_stacking_ = 0, a_pid_ = 0, a_name_ = 0, a_utf8_ = 0, a_state_ = 0,
       a_supporting_ = 0;
  ::Window stamp_ = 0;  // ours, for the server's time; under conn_.mu
};

// Keys and clicks through XTest. Characters are typed on the keys that carry
// them in the keymap as it is when the typing starts (and as it changes
// while it lasts), with Caps Lock off and the first layout group in use for
// as long as it lasts; characters the keymap lacks on free keycodes mapped
// for them. All of that is put back once the client has read the keys.
class Input final : public ClickWatcher {
 public:
  explicit Input(InputConnection& conn);
  ~Input() override;

  Result<void> Press(Key k);
  Result<void> TypeText(std::string_view text);
  Result<void> Copy();
  Result<void> SelectAll();
  bool ModifiersHeld();
  void EndTyping();
  Result<void> Click(int x, int y);
  Result<Point> WaitClick(const Context& ctx, std::chrono::milliseconds timeout) override;

 private:
  using Clock = std::chrono::steady_clock;
  void Prepare();
  void ReadKeymap();
  void RestoreKeymap(bool all);
  void RestoreState();
  KeyCode KeyOf(KeySym ks);
  Result<void> SendKeys(const std::vector<std::pair<KeySym, bool>>& batch);
  Result<void> Deliver(const std::function<bool()>& send);
  Result<void> Chord(KeySym letter);

  InputConnection& conn_;
  Display* dpy_;
  // Under conn_.mu:
  std::vector<KeyCode> free_;
  size_t next_free_ = 0;
  std::map<KeyCode, Clock::time_point> used_;
  std::map<KeySym, std::pair<KeyCode, bool>> keys_;  // keysym: its key, whether with Shift
  unsigned num_lock_ = 0;                            // the modifier Num Lock locks: never "held"
  bool typing_ = false;       // the keymap is read and the state set for typing
  bool caps_ = false;         // Caps Lock was on: locked again when the typing ends
  std::optional<int> group_;  // the layout group locked before typing took the first
};

// The CLIPBOARD selection as text, on a connection and a thread of its own:
// other programs' requests for what we put there are answered at once, never
// behind a login's typing.
class Clipboard final {
 public:
  explicit Clipboard(DisplayPtr display);
  ~Clipboard();

  Result<std::string> Read();
  Result<void> Write(std::string_view text);
  Result<void> Blank();
  Result<std::string> Take(const Context& ctx, std::chrono::milliseconds within);
  bool Secret();

 private:
  Result<void> OwnLocked();
  Result<std::optional<std::string>> Convert(Atom target);
  std::string TakeProperty();
  void HandleEvent(XEvent& ev);
  void AnswerQueued();
  void Serve();

  // Holds mu_ for one use of the connection. Replies read on it can bring
  // other programs' requests into Xlib's queue, where the server thread,
  // which sleeps until bytes arrive, would not see them: they are answered
  // before the lock is let go.
  class Held {
   public:
    explicit Held(Clipboard& c) : c_(c), lock_(c.mu_) {}
    ~Held() { c_.AnswerQueued(); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

   private:
    Clipboard& c_;
    std::lock_guard<std::mutex> lock_;
  };

  std::mutex mu_;  // guards dpy_, owned_ and stop_
  DisplayPtr dpy_;
  ::vantor::x11::ErrorTrap trap_{dpy_.get()};
  ::Window win_ = 0;
  Atom clipboard_ = 0, utf8_ = 0, targets_ = 0, text_ = 0, prop_ = 0, hint_ = 0;
  SecretText owned_;    // what we serve: the user's restored text, or a field's
  bool blank_ = false;  // we own it with no text: served marked, as a secret
  bool stop_ = false;
  int wake_ = -1;  // an eventfd that wakes the server thread to stop
  std::thread server_;
};

}  // namespace vantor::desktop::x11

#endif  // VANTOR_DESKTOP_SYSTEM_LINUX_H_
