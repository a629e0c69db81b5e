// Top-level windows on X11: found through the window manager's stacking
// list, brought to the front through _NET_ACTIVE_WINDOW, and their processes
// read from /proc.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "desktop/system_linux.h"

namespace vantor::desktop::x11 {
namespace {

// The base name of a path, after the last slash or backslash.
std::string BaseName(std::string_view path) {
  size_t cut = path.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

// The names a process goes by for the profiles: a program under Wine by its
// Windows image (the loader keeps it as the first argument), a native one by
// its executable, also with ".exe" added when it has no extension, so the
// official client's native Linux build ("client") is found like its Windows
// one. Another user's process (a client started by root) hides its
// executable from us; its first argument names it then.
std::vector<std::string> ProcessNames(long pid) {
  std::vector<std::string> names;
  auto add = [&names](std::string name) {
    if (name.empty()) return;
    if (name.find('.') == std::string::npos) names.push_back(name + ".exe");
    names.push_back(std::move(name));
  };
  if (pid <= 0) return names;
  std::string proc = "/proc/" + std::to_string(pid);
  char buf[4096];
  ssize_t n = readlink((proc + "/exe").c_str(), buf, sizeof buf - 1);
  if (n > 0) {
    std::string exe = BaseName(std::string_view(buf, static_cast<size_t>(n)));
    bool wine = exe.starts_with("wine") &&
                (exe.find("preloader") != std::string::npos || exe == "wine" || exe == "wine64");
    if (!wine) {
      add(exe);
      return names;
    }
  }
  std::ifstream cmd(proc + "/cmdline", std::ios::binary);
  std::string argv0;
  std::getline(cmd, argv0, '\0');
  add(BaseName(argv0));
  return names;
}

uid_t ProcessOwner(long pid, bool* ok) {
  struct stat st{};
  *ok = pid > 0 && stat(("/proc/" + std::to_string(pid)).c_str(), &st) == 0;
  return st.st_uid;
}

// Whether the process runs in this Wayland session: the same display in
// the same runtime folder (processes of other sessions, other users or
// other X displays are none of the login's business).
bool InSession(long pid, const char* wayland) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string want_display = std::string("WAYLAND_DISPLAY=") + wayland;
  std::string want_runtime = std::string("XDG_RUNTIME_DIR=") + (runtime ? runtime : "");
  bool display = false, folder = runtime == nullptr;
  for (std::string var; std::getline(in, var, '\0');) {
    if (var == want_display) display = true;
    if (var == want_runtime) folder = true;
  }
  return display && folder;
}

}  // namespace

Windows::Windows(InputConnection& conn) : conn_(conn), dpy_(conn.dpy.get()) {
  a_active_ = XInternAtom(dpy_, "_NET_ACTIVE_WINDOW", False);
  a_stacking_ = XInternAtom(dpy_, "_NET_CLIENT_LIST_STACKING", False);
  a_pid_ = XInternAtom(dpy_, "_NET_WM_PID", False);
  a_name_ = XInternAtom(dpy_, "_NET_WM_NAME", False);
  a_utf8_ = XInternAtom(dpy_, "UTF8_STRING", False);
  a_state_ = XInternAtom(dpy_, "WM_STATE", False);
  a_supporting_ = XInternAtom(dpy_, "_NET_SUPPORTING_WM_CHECK", False);
  std::lock_guard lock(conn_.mu);
  conn_.reach = [this](::Window target) { return KeysReachLocked(target); };
}

Windows::~Windows() {
  std::lock_guard lock(conn_.mu);
  conn_.reach = nullptr;
  conn_.guarded = 0;
  if (stamp_ != 0) XDestroyWindow(dpy_, stamp_);
}

Result<Window> Windows::FindWindow(const clients::Profile& profile) {
  std::lock_guard lock(conn_.mu);
  std::vector<::Window> order = Stacking();
  // Top first: the window the user sees in front wins.
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    ::Window w = *it;
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy_, w, &a) || a.map_state != IsViewable) {
      if (!Iconic(w)) continue;  // a minimised client is still the client
    }
    if (TitleLocked(w).empty()) continue;
    for (const std::string& name : ProcessNames(Pid(w))) {
      if (clients::OwnsProcess(profile, name)) return static_cast<Window>(w);
    }
  }
  if (OnWaylandOnly(profile)) return ErrWaylandClient;
  return ErrNoClient;
}

Result<void> Windows::Focus(Window w) {
  {
    std::lock_guard lock(conn_.mu);
    Display* d = dpy_;
    if (HasWindowManager()) {
      XEvent ev{};
      ev.xclient.type = ClientMessage;
      ev.xclient.window = static_cast<::Window>(w);
      ev.xclient.message_type = a_active_;
      ev.xclient.format = 32;
      ev.xclient.data.l[0] = 2;  // a pager's request: window managers honour it at once
      // A real timestamp: window managers refuse a request stamped "now"
      // (0) while the user is typing into another window.
      ev.xclient.data.l[1] = static_cast<long>(ServerTime());
      XSendEvent(d, conn_.root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    } else {
      XMapRaised(d, static_cast<::Window>(w));
      XSetInputFocus(d, static_cast<::Window>(w), RevertToParent, ServerTime());
    }
    XSync(d, False);
  }
  for (int i = 0; i < kFocusChecks; ++i) {
    if (Foreground() == w) return Ok();
    std::this_thread::sleep_for(kFocusCheck);
  }
  return ErrFocusLost;
}

Window Windows::Foreground() {
  std::lock_guard lock(conn_.mu);
  return ForegroundLocked();
}

bool Windows::KeysReach(Window w) {
  std::lock_guard lock(conn_.mu);
  auto target = static_cast<::Window>(w);
  bool reach = KeysReachLocked(target);
  // The keys sent next look again, with the server held (Input::Deliver).
  conn_.guarded = reach ? target : 0;
  return reach;
}

// conn_.mu held; also with the server held.
bool Windows::KeysReachLocked(::Window target) {
  Display* d = dpy_;
  long pid = Pid(target);
  // A window of the client's own process (a dialog it opened) counts as
  // the client.
  auto ours = [&](::Window x) { return x == target || (pid > 0 && Pid(x) == pid); };
  ::Window front = static_cast<::Window>(ForegroundLocked());
  if (front == 0 || !ours(front)) return false;
  // Another program's keyboard grab (a popup or tray menu, a screen locker,
  // a password prompt) takes every key, and neither the focus nor the
  // window manager's active window shows it.
  if (KeyboardGrabbed()) return false;
  // The window manager may still name the client while a menu or a screen
  // lock holds the keyboard focus: the focus must be in the client too.
  ::Window focus = 0;
  int revert = 0;
  XGetInputFocus(d, &focus, &revert);
  if (focus == None) return false;
  // Keys that follow the pointer go to the window under it.
  ::Window inside = focus == PointerRoot ? UnderPointer() : focus;
  for (::Window x = inside; x != 0 && x != conn_.root; x = Parent(x)) {
    if (ours(x)) return true;
  }
  if (focus == PointerRoot) return false;
  // Focus on the client's frame, an ancestor of its window.
  for (::Window x = Parent(target); x != 0 && x != conn_.root; x = Parent(x)) {
    if (x == focus) return true;
  }
  return false;
}

std::string Windows::Title(Window w) {
  std::lock_guard lock(conn_.mu);
  return TitleLocked(static_cast<::Window>(w));
}

Result<Rect> Windows::ClientRect(Window w) {
  std::lock_guard lock(conn_.mu);
  Display* d = dpy_;
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, static_cast<::Window>(w), &a)) return Errorf("client rect failed");
  int x = 0, y = 0;
  ::Window child = 0;
  if (!XTranslateCoordinates(d, static_cast<::Window>(w), conn_.root, 0, 0, &x, &y, &child)) {
    return Errorf("client-to-screen failed");
  }
  return Rect{x, y, a.width, a.height};
}

bool Windows::Elevated(Window w) {
  if (geteuid() == 0) return false;
  long pid = 0;
  {
    std::lock_guard lock(conn_.mu);
    pid = Pid(static_cast<::Window>(w));
  }
  bool ok = false;
  uid_t owner = ProcessOwner(pid, &ok);
  return ok && owner != geteuid();
}

double Windows::LayoutScale(Window) {
  std::lock_guard lock(conn_.mu);
  const char* rm = XResourceManagerString(dpy_);
  if (rm == nullptr) return 1;
  XrmInitialize();
  XrmDatabase db = XrmGetStringDatabase(rm);
  if (db == nullptr) return 1;
  double scale = 1;
  char* type = nullptr;
  XrmValue v{};
  if (XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &v) && v.addr != nullptr) {
    double dpi = std::atof(v.addr);
    if (dpi > 0) scale = dpi / 96;
  }
  XrmDestroyDatabase(db);
  return scale;
}

// Whether another client holds the keyboard. The server answers a grab
// request with AlreadyGrabbed before it looks at the request's time, and a
// time ahead of the server's makes every other answer InvalidTime: so the
// question never takes the keyboard itself, moves no focus and loses none
// of the user's keys.
bool Windows::KeyboardGrabbed() {
  constexpr Time kAhead = 3600 * 1000;  // an hour, far within the clock's half-wrap
  Time ahead = ServerTime() + kAhead;
  int r = XGrabKeyboard(dpy_, conn_.root, False, GrabModeAsync, GrabModeAsync, ahead);
  if (r == GrabSuccess) XUngrabKeyboard(dpy_, CurrentTime);  // a server that checks otherwise
  return r == AlreadyGrabbed || r == GrabFrozen;
}

// The innermost window under the pointer; 0 when it is on no window.
::Window Windows::UnderPointer() {
  ::Window at = conn_.root;
  for (;;) {
    ::Window r = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    if (!XQueryPointer(dpy_, at, &r, &child, &rx, &ry, &wx, &wy, &mask)) return 0;
    if (child == 0) return at == conn_.root ? 0 : at;
    at = child;
  }
}

::Window Windows::Parent(::Window w) {
  ::Window root = 0, parent = 0, *kids = nullptr;
  unsigned n = 0;
  if (!XQueryTree(dpy_, w, &root, &parent, &kids, &n)) return 0;
  if (kids != nullptr) XFree(kids);
  return parent;
}

Window Windows::ForegroundLocked() {
  Display* d = dpy_;
  if (HasWindowManager()) {
    std::vector<long> v = CardinalProperty(conn_.root, a_active_, XA_WINDOW);
    return v.empty() ? 0 : static_cast<Window>(v[0]);
  }
  ::Window focus = 0;
  int revert = 0;
  XGetInputFocus(d, &focus, &revert);
  if (focus == None || focus == PointerRoot) return 0;
  // The focus may sit on a child; the caller compares top-level windows.
  for (;;) {
    ::Window root = 0, parent = 0, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, focus, &root, &parent, &kids, &n)) return 0;
    if (kids != nullptr) XFree(kids);
    if (parent == root || parent == 0) return static_cast<Window>(focus);
    focus = parent;
  }
}

// The X server's current time, read off a property change on a window of
// our own.
Time Windows::ServerTime() {
  Display* d = dpy_;
  if (stamp_ == 0) {
    stamp_ = XCreateSimpleWindow(d, conn_.root, -10, -10, 1, 1, 0, 0, 0);
    XSelectInput(d, stamp_, PropertyChangeMask);
  }
  unsigned char none = 0;
  XChangeProperty(d, stamp_, a_name_, a_utf8_, 8, PropModeAppend, &none, 0);
  XEvent ev;
  XWindowEvent(d, stamp_, PropertyChangeMask, &ev);
  return ev.xproperty.time;
}

std::vector<long> Windows::CardinalProperty(::Window w, Atom prop, Atom type) {
  Atom actual = 0;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<long> out;
  if (XGetWindowProperty(dpy_, w, prop, 0, 1 << 16, False, type, &actual, &format, &n, &after,
                         &data) == Success &&
      data != nullptr) {
    if (actual == type && format == 32) {
      auto* v = reinterpret_cast<long*>(data);
      out.assign(v, v + n);
    }
    XFree(data);
  }
  return out;
}

bool Windows::HasWindowManager() {
  std::vector<long> check = CardinalProperty(conn_.root, a_supporting_, XA_WINDOW);
  return !check.empty() && check[0] != 0;
}

// In a Wayland session we live on XWayland and see only its windows. A
// client that runs but owns no X window at all shows its window directly
// on Wayland (a Qt client does by default there), where no X program can
// find, type into or capture it.
bool Windows::OnWaylandOnly(const clients::Profile& profile) {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (wayland == nullptr || *wayland == '\0') return false;
  std::vector<long> running;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    long pid = std::stol(name);
    if (!InSession(pid, wayland)) continue;
    for (const std::string& n : ProcessNames(pid)) {
      if (clients::OwnsProcess(profile, n)) {
        running.push_back(pid);
        break;
      }
    }
  }
  if (running.empty()) return false;
  // Any window of those processes, mapped or not, two levels down (a
  // window manager's frame holds the client's window).
  std::vector<::Window> level{conn_.root};
  for (int depth = 0; depth < 2; ++depth) {
    std::vector<::Window> next;
    for (::Window parent : level) {
      ::Window r = 0, p = 0, *kids = nullptr;
      unsigned n = 0;
      if (!XQueryTree(dpy_, parent, &r, &p, &kids, &n)) continue;
      for (unsigned i = 0; i < n; ++i) {
        if (std::find(running.begin(), running.end(), Pid(kids[i])) != running.end()) {
          XFree(kids);
          return false;
        }
        next.push_back(kids[i]);
      }
      if (kids != nullptr) XFree(kids);
    }
    level = std::move(next);
  }
  return true;
}

bool Windows::Iconic(::Window w) {
  std::vector<long> s = CardinalProperty(w, a_state_, a_state_);
  return !s.empty() && s[0] == IconicState;
}

// The top-level client windows, bottom first.
std::vector<::Window> Windows::Stacking() {
  std::vector<::Window> out;
  if (HasWindowManager()) {
    for (long w : CardinalProperty(conn_.root, a_stacking_, XA_WINDOW)) {
      out.push_back(static_cast<::Window>(w));
    }
    if (!out.empty()) return out;
  }
  // No list from a window manager (none runs, or one that keeps none, as
  // XWayland's in a Wayland session): the root's children, in stacking
  // order already. A window manager's frame among them stands for the
  // client window it holds, the one with WM_STATE.
  for (::Window top : Children(conn_.root)) {
    if (HasState(top)) {
      out.push_back(top);
      continue;
    }
    for (::Window inner : Children(top)) {
      if (HasState(inner)) out.push_back(inner);
    }
  }
  return out;
}

std::vector<::Window> Windows::Children(::Window w) {
  std::vector<::Window> out;
  ::Window r = 0, parent = 0, *kids = nullptr;
  unsigned n = 0;
  if (XQueryTree(dpy_, w, &r, &parent, &kids, &n) && kids != nullptr) {
    out.assign(kids, kids + n);
    XFree(kids);
  }
  return out;
}

bool Windows::HasState(::Window w) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool has = XGetWindowProperty(dpy_, w, a_state_, 0, 2, False, a_state_, &type, &format, &count,
                                &after, &data) == Success &&
             type == a_state_;
  if (data != nullptr) XFree(data);
  return has;
}

long Windows::Pid(::Window w) {
  std::vector<long> v = CardinalProperty(w, a_pid_, XA_CARDINAL);
  return v.empty() ? 0 : v[0];
}

std::string Windows::TitleLocked(::Window w) {
  Atom actual = 0;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(dpy_, w, a_name_, 0, 1024, False, a_utf8_, &actual, &format, &n, &after,
                         &data) == Success &&
      data != nullptr) {
    if (actual == a_utf8_ && format == 8) title.assign(reinterpret_cast<char*>(data), n);
    XFree(data);
  }
  if (!title.empty()) return title;
  XTextProperty tp{};
  if (XGetWMName(dpy_, w, &tp) && tp.value != nullptr) {
    char** list = nullptr;
    int count = 0;
    if (Xutf8TextPropertyToTextList(dpy_, &tp, &list, &count) >= Success && count > 0) {
      title = list[0];
    }
    if (list != nullptr) XFreeStringList(list);
    XFree(tp.value);
  }
  return title;
}

}  // namespace vantor::desktop::x11
