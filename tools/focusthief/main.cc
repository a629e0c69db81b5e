// Takes the keyboard focus on cue, as a user's click on another window would,
// for the tests of the login's focus guard. Shows a small window and waits;
// on SIGUSR1 it asks the window manager to activate that window (or sets the
// input focus itself when none runs), then waits to be ended. With --menu it
// instead pops up a window the window manager does not manage (as a menu or
// a screen lock does) and sets the keyboard focus on it: the window manager
// goes on naming the client as the active window.
//
//   focusthief [--ready FILE] [--menu]   (FILE is written once it is ready)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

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

}  // namespace

// The menu's way: an unmanaged window, mapped over everything, with the
// keyboard focus set on it directly.
void PopUpMenu(Display* d) {
  XSetWindowAttributes a{};
  a.override_redirect = True;
  a.background_pixel = 0x306030;
  ::Window menu = XCreateWindow(d, DefaultRootWindow(d), 10, 10, 160, 120, 0, CopyFromParent,
                                InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
  XSelectInput(d, menu, ExposureMask | PropertyChangeMask);
  XMapRaised(d, menu);
  XEvent ev;
  XWindowEvent(d, menu, ExposureMask, &ev);
  XSetInputFocus(d, menu, RevertToParent, ServerTime(d, menu));
  XSync(d, False);
}

int main(int argc, char** argv) {
  std::string ready;
  bool menu = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--ready") == 0 && i + 1 < argc) {
      ready = argv[++i];
    } else if (std::strcmp(argv[i], "--menu") == 0) {
      menu = true;
    } else {
      std::fprintf(stderr, "focusthief: unknown option %s\n", argv[i]);
      return 2;
    }
  }
  // The cue arrives by signal; taken synchronously below, never in a handler.
  sigset_t cue;
  sigemptyset(&cue);
  sigaddset(&cue, SIGUSR1);
  sigprocmask(SIG_BLOCK, &cue, nullptr);

  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) {
    std::fprintf(stderr, "focusthief: cannot open the display\n");
    return 1;
  }
  ::Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 200, 80, 0, 0, 0x603030);
  XSelectInput(d, w, PropertyChangeMask | ExposureMask);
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
    int sig = 0;
    if (sigwait(&cue, &sig) != 0) return 1;
    if (menu) {
      PopUpMenu(d);
    } else {
      TakeFocus(d, w);
    }
  }
}
