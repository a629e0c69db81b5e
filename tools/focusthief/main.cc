// Takes the keyboard on cue, as a user's click on another window, a popup
// menu or a password prompt would, for the tests of the login's focus guard.
// Shows a small window and waits; on SIGUSR1 it takes the keyboard the way
// its mode says, then waits to be ended:
//   (none)          asks the window manager to activate its window (or sets
//                   the input focus itself when none runs);
//   --menu          pops up a window the window manager does not manage (as
//                   a menu or a screen lock does) and sets the keyboard focus
//                   on it: the window manager goes on naming the client as
//                   the active window;
//   --grab          pops up such a window and grabs the keyboard for it, as
//                   a popup menu, a screen locker or a password prompt does:
//                   neither the focus nor the active window changes;
//   --pointer-root  moves the pointer onto its window and hands the focus to
//                   whatever window is under the pointer (PointerRoot).
// With --keys FILE it appends one line per key press it receives.
//
//   focusthief [--ready FILE] [--keys FILE] [--menu | --grab | --pointer-root]
//   (the ready FILE is written once it is ready)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

enum class Mode { kActivate, kMenu, kGrab, kPointerRoot };

// The server's current time, off a property change on our window: window
// managers refuse an activation stamped "now" (0) while another window has
// the user's typing.
Time ServerTime(Display* d, ::Window w) {
  Atom a = XInternAtom(d, "VANTOR_FOCUSTHIEF_STAMP", False);
  unsigned char none = 0;
  XChangeProperty(d, w, a, XA_STRING, 8, PropModeAppend, &none, 0);
  XEvent ev;
  XWindowEvent(d, w, PropertyChangeMask, &ev);
  return ev.xproperty.time;
}

void TakeFocus(Display* d, ::Window w) {
  ::Window root = DefaultRootWindow(d);
  Time now = ServerTime(d, w);
  Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
  Atom type = 0;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  bool wm = XGetWindowProperty(d, root, check, 0, 1, False, XA_WINDOW, &type, &format, &n, &after,
                               &data) == Success &&
            n == 1;
  if (data != nullptr) XFree(data);
  if (wm) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = 2;  // as a pager asks: honoured at once
    ev.xclient.data.l[1] = static_cast<long>(now);
    XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  } else {
    XRaiseWindow(d, w);
    XSetInputFocus(d, w, RevertToParent, now);
  }
  XSync(d, False);
}

// An unmanaged window mapped over everything, as a menu's; returned once it
// is on screen.
::Window PopUp(Display* d) {
  XSetWindowAttributes a{};
  a.override_redirect = True;
  a.background_pixel = 0x306030;
  ::Window menu = XCreateWindow(d, DefaultRootWindow(d), 10, 10, 160, 120, 0, CopyFromParent,
                                InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
  XSelectInput(d, menu, ExposureMask | PropertyChangeMask | KeyPressMask);
  XMapRaised(d, menu);
  XEvent ev;
  XWindowEvent(d, menu, ExposureMask, &ev);
  return menu;
}

void Cue(Display* d, ::Window w, Mode mode) {
  switch (mode) {
    case Mode::kActivate:
      TakeFocus(d, w);
      break;
    case Mode::kMenu: {
      ::Window menu = PopUp(d);
      XSetInputFocus(d, menu, RevertToParent, ServerTime(d, menu));
      break;
    }
    case Mode::kGrab: {
      ::Window menu = PopUp(d);
      if (XGrabKeyboard(d, menu, False, GrabModeAsync, GrabModeAsync, ServerTime(d, menu)) !=
          GrabSuccess) {
        std::fprintf(stderr, "focusthief: the keyboard grab failed\n");
      }
      break;
    }
    case Mode::kPointerRoot:
      XWarpPointer(d, None, w, 0, 0, 0, 0, 100, 40);
      XSetInputFocus(d, PointerRoot, RevertToPointerRoot, CurrentTime);
      break;
  }
  XSync(d, False);
}

}  // namespace

int main(int argc, char** argv) {
  std::string ready, keys;
  Mode mode = Mode::kActivate;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--ready") == 0 && i + 1 < argc) {
      ready = argv[++i];
    } else if (std::strcmp(argv[i], "--keys") == 0 && i + 1 < argc) {
      keys = argv[++i];
    } else if (std::strcmp(argv[i], "--menu") == 0) {
      mode = Mode::kMenu;
    } else if (std::strcmp(argv[i], "--grab") == 0) {
      mode = Mode::kGrab;
    } else if (std::strcmp(argv[i], "--pointer-root") == 0) {
      mode = Mode::kPointerRoot;
    } else {
      std::fprintf(stderr, "focusthief: unknown option %s\n", argv[i]);
      return 2;
    }
  }
  // The cue arrives by signal; read from a descriptor beside the display's,
  // never in a handler.
  sigset_t cue;
  sigemptyset(&cue);
  sigaddset(&cue, SIGUSR1);
  sigprocmask(SIG_BLOCK, &cue, nullptr);
  int cue_fd = signalfd(-1, &cue, SFD_CLOEXEC);
  if (cue_fd < 0) return 1;

  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) {
    std::fprintf(stderr, "focusthief: cannot open the display\n");
    return 1;
  }
  ::Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 200, 80, 0, 0, 0x603030);
  XSelectInput(d, w, PropertyChangeMask | ExposureMask | KeyPressMask);
  XStoreName(d, w, "focus thief");
  long pid = getpid();
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&pid), 1);
  XWMHints hints{};
  hints.flags = InputHint;
  hints.input = True;
  XSetWMHints(d, w, &hints);
  XMapWindow(d, w);
  XEvent ev;
  XWindowEvent(d, w, ExposureMask, &ev);
  if (!ready.empty()) {
    if (FILE* f = std::fopen(ready.c_str(), "w")) std::fclose(f);
  }
  for (;;) {
    while (XPending(d) > 0) {
      XNextEvent(d, &ev);
      if (ev.type != KeyPress || keys.empty()) continue;
      if (FILE* f = std::fopen(keys.c_str(), "a")) {
        std::fprintf(f, "key %u\n", ev.xkey.keycode);
        std::fclose(f);
      }
    }
    pollfd p[2] = {{ConnectionNumber(d), POLLIN, 0}, {cue_fd, POLLIN, 0}};
    if (poll(p, 2, -1) < 0) continue;
    if ((p[1].revents & POLLIN) != 0) {
      signalfd_siginfo info;
      if (read(cue_fd, &info, sizeof info) == sizeof info) Cue(d, w, mode);
    }
  }
}
