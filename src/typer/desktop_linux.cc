// The desktop on X11: windows found through the window manager's stacking
// list, focus through _NET_ACTIVE_WINDOW, input through XTest, the text
// clipboard as the CLIPBOARD selection.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/secret.h"
#include "base/utf.h"
#include "base/x_error_trap.h"
#include "desktop/x11_linux.h"
#include "typer/desktop.h"

namespace vantor::typer {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr milliseconds kSelectionWait{1000};
// A remapped keycode is put back only this long after its last use: clients
// read the keymap late, and restoring it at once loses characters.
constexpr milliseconds kKeymapSettle{2000};

using desktop::x11::DisplayPtr;
using desktop::x11::Role;

template <class T>
struct XFreer {
  void operator()(T* p) const { XFree(p); }
};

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
  struct stat st {};
  *ok = pid > 0 && stat(("/proc/" + std::to_string(pid)).c_str(), &st) == 0;
  return st.st_uid;
}

class X11Desktop final : public ClickWatcher, public ElevationChecker, public LayoutScaler {
 public:
  X11Desktop(DisplayPtr input, DisplayPtr clip) : dpy_(std::move(input)), clip_(std::move(clip)) {
    Display* d = dpy_.get();
    root_ = DefaultRootWindow(d);
    a_active_ = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    a_stacking_ = XInternAtom(d, "_NET_CLIENT_LIST_STACKING", False);
    a_pid_ = XInternAtom(d, "_NET_WM_PID", False);
    a_name_ = XInternAtom(d, "_NET_WM_NAME", False);
    a_utf8_ = XInternAtom(d, "UTF8_STRING", False);
    a_state_ = XInternAtom(d, "WM_STATE", False);
    a_supporting_ = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    FindFreeKeycodes();
    MapKeys();

    Display* c = clip_.get();
    c_clipboard_ = XInternAtom(c, "CLIPBOARD", False);
    c_utf8_ = XInternAtom(c, "UTF8_STRING", False);
    c_targets_ = XInternAtom(c, "TARGETS", False);
    c_text_ = XInternAtom(c, "TEXT", False);
    c_prop_ = XInternAtom(c, "VANTOR_CLIPBOARD", False);
    // The mark clipboard managers honour for a password manager's copy: kept
    // out of their history.
    c_hint_ = XInternAtom(c, "x-kde-passwordManagerHint", False);
    c_win_ = XCreateSimpleWindow(c, DefaultRootWindow(c), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(c, c_win_, PropertyChangeMask);
    XFlush(c);
    server_ = std::thread([this] { ServeClipboard(); });
  }

  ~X11Desktop() override {
    {
      std::lock_guard lock(clip_mu_);
      stop_ = true;
    }
    server_.join();
    std::lock_guard lock(mu_);
    RestoreKeymap(true);
    if (stamp_ != 0) XDestroyWindow(dpy_.get(), stamp_);
    XDestroyWindow(clip_.get(), c_win_);
    XSync(clip_.get(), False);
  }

  // --- Desktop ---

  Result<void> Copy() override { return Chord(XK_c); }
  Result<void> SelectAll() override { return Chord(XK_a); }

  Result<Window> FindWindow(const clients::Profile& profile) override {
    std::lock_guard lock(mu_);
    std::vector<::Window> order = Stacking();
    // Top first: the window the user sees in front wins.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
      ::Window w = *it;
      XWindowAttributes a;
      if (!XGetWindowAttributes(dpy_.get(), w, &a) || a.map_state != IsViewable) {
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

  Result<void> Focus(Window w) override {
    {
      std::lock_guard lock(mu_);
      Display* d = dpy_.get();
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
        XSendEvent(d, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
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

  Window Foreground() override {
    std::lock_guard lock(mu_);
    return ForegroundLocked();
  }

  bool KeysReach(Window w) override {
    std::lock_guard lock(mu_);
    Display* d = dpy_.get();
    auto target = static_cast<::Window>(w);
    long pid = Pid(target);
    // A window of the client's own process (a dialog it opened) counts as
    // the client.
    auto ours = [&](::Window x) { return x == target || (pid > 0 && Pid(x) == pid); };
    ::Window front = static_cast<::Window>(ForegroundLocked());
    if (front == 0 || !ours(front)) return false;
    // The window manager may still name the client while a menu or a screen
    // lock holds the keyboard focus: the focus must be in the client too.
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    if (focus == PointerRoot) return true;  // keys follow the pointer: nothing to tell
    if (focus == None) return false;
    for (::Window x = focus; x != 0 && x != root_; x = Parent(x)) {
      if (ours(x)) return true;
    }
    // Focus on the client's frame, an ancestor of its window.
    for (::Window x = Parent(target); x != 0 && x != root_; x = Parent(x)) {
      if (x == focus) return true;
    }
    return false;
  }

  bool ModifiersHeld() override {
    std::lock_guard lock(mu_);
    Display* d = dpy_.get();
    char keys[32] = {};
    XQueryKeymap(d, keys);
    for (KeySym ks : {XK_Shift_L, XK_Shift_R, XK_Control_L, XK_Control_R, XK_Alt_L, XK_Alt_R,
                      XK_Meta_L, XK_Meta_R}) {
      KeyCode kc = XKeysymToKeycode(d, ks);
      if (kc != 0 && (keys[kc / 8] & (1 << (kc % 8))) != 0) return true;
    }
    return false;
  }

  void EndTyping() override {
    // A remapped key the client has not read yet would come out as another
    // character: wait until the last of them has settled, then put every
    // one back, so nothing of the typed text stays in the keymap.
    Clock::time_point last{};
    {
      std::lock_guard lock(mu_);
      for (const auto& [kc, at] : used_) last = std::max(last, at);
    }
    if (last != Clock::time_point{}) std::this_thread::sleep_until(last + kKeymapSettle);
    std::lock_guard lock(mu_);
    RestoreKeymap(true);
  }

 private:
  ::Window Parent(::Window w) {
    ::Window root = 0, parent = 0, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy_.get(), w, &root, &parent, &kids, &n)) return 0;
    if (kids != nullptr) XFree(kids);
    return parent;
  }

  Window ForegroundLocked() {
    Display* d = dpy_.get();
    if (HasWindowManager()) {
      std::vector<long> v = CardinalProperty(root_, a_active_, XA_WINDOW);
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


 public:
  Result<void> Press(Key k) override {
    KeySym ks = 0;
    bool shift = false;
    switch (k) {
      case KeyTab:
        ks = XK_Tab;
        break;
      case KeyEnter:
        ks = XK_Return;
        break;
      case KeyDown:
        ks = XK_Down;
        break;
      case KeyShiftTab:
        ks = XK_Tab;
        shift = true;
        break;
      case KeyUp:
        ks = XK_Up;
        break;
      case KeyEnd:
        ks = XK_End;
        break;
      case KeyBackspace:
        ks = XK_BackSpace;
        break;
      default:
        return Errorf("unknown key %d", static_cast<int>(k));
    }
    std::lock_guard lock(mu_);
    std::vector<std::pair<KeySym, bool>> batch;
    if (shift) batch.push_back({XK_Shift_L, true});
    batch.push_back({ks, true});
    batch.push_back({ks, false});
    if (shift) batch.push_back({XK_Shift_L, false});
    return SendKeys(batch);
  }

  Result<void> Sleep(const Context& ctx, std::chrono::nanoseconds d) override {
    return ctx.Wait(d);
  }

  std::string Title(Window w) override {
    std::lock_guard lock(mu_);
    return TitleLocked(static_cast<::Window>(w));
  }

  Result<void> TypeText(std::string_view text) override {
    std::lock_guard lock(mu_);
    Display* d = dpy_.get();
    size_t i = 0;
    while (i < text.size()) {
      auto [r, n] = DecodeRune(text.substr(i));
      i += n;
      KeySym ks = r < 0x100 && r >= 0x20 && r != 0x7f ? r : 0x01000000 | r;
      if (auto k = keys_.find(ks); k != keys_.end()) {
        auto [kc, shift] = k->second;
        KeyCode shift_kc = XKeysymToKeycode(d, XK_Shift_L);
        bool ok = true;
        if (shift) ok = ok && XTestFakeKeyEvent(d, shift_kc, True, CurrentTime);
        ok = ok && XTestFakeKeyEvent(d, kc, True, CurrentTime) &&
             XTestFakeKeyEvent(d, kc, False, CurrentTime);
        if (shift) ok = ok && XTestFakeKeyEvent(d, shift_kc, False, CurrentTime);
        if (!ok) return Errorf("XTest refused a key event");
        XSync(d, False);
        std::this_thread::sleep_for(kKeyGap);
        continue;
      }
      // Rotate through the free keycodes so a client that reads the map late
      // still finds the character its key press meant.
      if (free_.empty()) return Errorf("no free keycode to type with");
      KeyCode kc = free_[next_free_];
      next_free_ = (next_free_ + 1) % free_.size();
      // The same keysym twice: a lone letter would be read as its lower
      // case without Shift.
      KeySym pair[2] = {ks, ks};
      XChangeKeyboardMapping(d, kc, 2, pair, 1);
      XSync(d, False);
      used_[kc] = Clock::now();
      if (!XTestFakeKeyEvent(d, kc, True, CurrentTime) ||
          !XTestFakeKeyEvent(d, kc, False, CurrentTime)) {
        return Errorf("XTest refused a key event");
      }
      XSync(d, False);
      std::this_thread::sleep_for(kKeyGap);
    }
    return Ok();
  }

  Result<std::string> ReadClipboard() override {
    std::lock_guard lock(clip_mu_);
    Display* c = clip_.get();
    if (XGetSelectionOwner(c, c_clipboard_) == c_win_) return std::string(owned_.str());
    if (XGetSelectionOwner(c, c_clipboard_) == None) return std::string();
    ASSIGN_OR_RETURN(std::optional<std::string> text, Convert(c_utf8_));
    return text ? std::move(*text) : std::string();  // no text on it: empty
  }

  Result<void> WriteClipboard(std::string_view text) override {
    std::lock_guard lock(clip_mu_);
    Display* c = clip_.get();
    owned_ = SecretText(text);
    if (text.empty()) {
      // Cleared: nobody owns it, so nothing of ours stays on it.
      XSetSelectionOwner(c, c_clipboard_, None, CurrentTime);
      XSync(c, False);
      return Ok();
    }
    XSetSelectionOwner(c, c_clipboard_, c_win_, CurrentTime);
    XSync(c, False);
    if (XGetSelectionOwner(c, c_clipboard_) != c_win_) return Errorf("clipboard write failed");
    return Ok();
  }

  bool ClipboardSecret() override {
    std::lock_guard lock(clip_mu_);
    Display* c = clip_.get();
    ::Window owner = XGetSelectionOwner(c, c_clipboard_);
    if (owner == c_win_) return !owned_.empty();  // ours are always marked
    if (owner == None) return false;
    auto targets = Convert(c_targets_);
    if (!targets || !*targets) return false;
    const std::string& list = **targets;
    bool marked = false;
    for (size_t i = 0; i + sizeof(Atom) <= list.size(); i += sizeof(Atom)) {
      Atom a = 0;
      std::memcpy(&a, list.data() + i, sizeof a);
      marked = marked || a == c_hint_;
    }
    if (!marked) return false;
    auto hint = Convert(c_hint_);
    return hint && *hint && **hint == "secret";
  }

  // --- OTDesktop ---

  Result<void> Click(int x, int y) override {
    std::lock_guard lock(mu_);
    Display* d = dpy_.get();
    XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
    XSync(d, False);
    std::this_thread::sleep_for(kMouseSettle);
    if (!XTestFakeButtonEvent(d, 1, True, CurrentTime)) return Errorf("XTest refused a click");
    XSync(d, False);
    std::this_thread::sleep_for(kMouseSettle);
    if (!XTestFakeButtonEvent(d, 1, False, CurrentTime)) return Errorf("XTest refused a click");
    XSync(d, False);
    std::this_thread::sleep_for(kKeyGap);
    return Ok();
  }

  Result<Rect> ClientRect(Window w) override {
    std::lock_guard lock(mu_);
    Display* d = dpy_.get();
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, static_cast<::Window>(w), &a)) return Errorf("client rect failed");
    int x = 0, y = 0;
    ::Window child = 0;
    if (!XTranslateCoordinates(d, static_cast<::Window>(w), root_, 0, 0, &x, &y, &child)) {
      return Errorf("client-to-screen failed");
    }
    return Rect{x, y, a.width, a.height};
  }

  // --- ClickWatcher ---

  Result<Point> WaitClick(const Context& ctx, std::chrono::milliseconds timeout) override {
    auto deadline = Clock::now() + timeout;
    Point at;
    auto wait = [&](bool down) -> Result<void> {
      for (;;) {
        unsigned mask = 0;
        {
          std::lock_guard lock(mu_);
          ::Window r = 0, c = 0;
          int rx = 0, ry = 0, wx = 0, wy = 0;
          XQueryPointer(dpy_.get(), root_, &r, &c, &rx, &ry, &wx, &wy, &mask);
          at = {rx, ry};
        }
        if (((mask & Button1Mask) != 0) == down) return Ok();
        if (auto err = ctx.Err()) return *err;
        if (Clock::now() >= deadline) return ErrNoClick;
        std::this_thread::sleep_for(kClickPoll);
      }
    };
    RETURN_IF_ERROR(wait(false));
    RETURN_IF_ERROR(wait(true));
    Point pressed = at;
    RETURN_IF_ERROR(wait(false));
    return pressed;
  }

  // --- ElevationChecker ---

  bool Elevated(Window w) override {
    if (geteuid() == 0) return false;
    long pid = 0;
    {
      std::lock_guard lock(mu_);
      pid = Pid(static_cast<::Window>(w));
    }
    bool ok = false;
    uid_t owner = ProcessOwner(pid, &ok);
    return ok && owner != geteuid();
  }

  // --- LayoutScaler ---

  double LayoutScale(Window) override {
    std::lock_guard lock(mu_);
    const char* rm = XResourceManagerString(dpy_.get());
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

 private:
  // --- input, under mu_ ---

  // The X server's current time, read off a property change on a window of
  // our own.
  Time ServerTime() {
    Display* d = dpy_.get();
    if (stamp_ == 0) {
      stamp_ = XCreateSimpleWindow(d, root_, -10, -10, 1, 1, 0, 0, 0);
      XSelectInput(d, stamp_, PropertyChangeMask);
    }
    unsigned char none = 0;
    XChangeProperty(d, stamp_, a_name_, a_utf8_, 8, PropModeAppend, &none, 0);
    XEvent ev;
    XWindowEvent(d, stamp_, PropertyChangeMask, &ev);
    return ev.xproperty.time;
  }

  // Where each keysym already sits on the keyboard (first group, with or
  // without Shift), so ordinary characters are typed on their own keys and
  // only the rest needs a remapped keycode.
  void MapKeys() {
    Display* d = dpy_.get();
    int lo = 0, hi = 0, per = 0;
    XDisplayKeycodes(d, &lo, &hi);
    KeySym* map = XGetKeyboardMapping(d, static_cast<KeyCode>(lo), hi - lo + 1, &per);
    if (map == nullptr) return;
    for (int kc = lo; kc <= hi; ++kc) {
      for (int col = 0; col < std::min(per, 2); ++col) {
        KeySym ks = map[(kc - lo) * per + col];
        if (ks != NoSymbol && !keys_.contains(ks)) keys_[ks] = {static_cast<KeyCode>(kc), col == 1};
      }
    }
    XFree(map);
  }

  void FindFreeKeycodes() {
    Display* d = dpy_.get();
    int lo = 0, hi = 0, per = 0;
    XDisplayKeycodes(d, &lo, &hi);
    KeySym* map = XGetKeyboardMapping(d, static_cast<KeyCode>(lo), hi - lo + 1, &per);
    if (map == nullptr) return;
    for (int kc = lo; kc <= hi; ++kc) {
      bool empty = true;
      for (int j = 0; j < per; ++j) empty = empty && map[(kc - lo) * per + j] == NoSymbol;
      if (empty) free_.push_back(static_cast<KeyCode>(kc));
    }
    XFree(map);
  }

  // Puts back the remapped keycodes whose last use has settled (all of them
  // when `all`).
  void RestoreKeymap(bool all) {
    Display* d = dpy_.get();
    auto now = Clock::now();
    for (auto it = used_.begin(); it != used_.end();) {
      if (all || now - it->second >= kKeymapSettle) {
        KeySym none = NoSymbol;
        XChangeKeyboardMapping(d, it->first, 1, &none, 1);
        it = used_.erase(it);
      } else {
        ++it;
      }
    }
    XSync(d, False);
  }

  Result<void> SendKeys(const std::vector<std::pair<KeySym, bool>>& batch) {
    Display* d = dpy_.get();
    RestoreKeymap(false);
    for (auto [ks, down] : batch) {
      KeyCode kc = XKeysymToKeycode(d, ks);
      if (kc == 0) return Errorf("no key for keysym 0x%lx", static_cast<unsigned long>(ks));
      if (!XTestFakeKeyEvent(d, kc, down, CurrentTime)) return Errorf("XTest refused a key event");
    }
    XSync(d, False);
    std::this_thread::sleep_for(kKeyGap);
    return Ok();
  }

  Result<void> Chord(KeySym letter) {
    std::lock_guard lock(mu_);
    return SendKeys({{XK_Control_L, true}, {letter, true}, {letter, false}, {XK_Control_L, false}});
  }

  // --- windows, under mu_ ---

  std::vector<long> CardinalProperty(::Window w, Atom prop, Atom type) {
    Atom actual = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<long> out;
    if (XGetWindowProperty(dpy_.get(), w, prop, 0, 1 << 16, False, type, &actual, &format, &n,
                           &after, &data) == Success &&
        data != nullptr) {
      if (actual == type && format == 32) {
        auto* v = reinterpret_cast<long*>(data);
        out.assign(v, v + n);
      }
      XFree(data);
    }
    return out;
  }

  bool HasWindowManager() {
    std::vector<long> check = CardinalProperty(root_, a_supporting_, XA_WINDOW);
    return !check.empty() && check[0] != 0;
  }

  // In a Wayland session we live on XWayland and see only its windows. A
  // client that runs but owns no X window at all shows its window directly
  // on Wayland (a Qt client does by default there), where no X program can
  // find, type into or capture it.
  bool OnWaylandOnly(const clients::Profile& profile) {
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
    std::vector<::Window> level{root_};
    for (int depth = 0; depth < 2; ++depth) {
      std::vector<::Window> next;
      for (::Window parent : level) {
        ::Window r = 0, p = 0, *kids = nullptr;
        unsigned n = 0;
        if (!XQueryTree(dpy_.get(), parent, &r, &p, &kids, &n)) continue;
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

  // Whether the process runs in this Wayland session: the same display in
  // the same runtime folder (processes of other sessions, other users or
  // other X displays are none of the login's business).
  static bool InSession(long pid, const char* wayland) {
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

  bool Iconic(::Window w) {
    std::vector<long> s = CardinalProperty(w, a_state_, a_state_);
    return !s.empty() && s[0] == IconicState;
  }

  // The top-level client windows, bottom first.
  std::vector<::Window> Stacking() {
    std::vector<::Window> out;
    if (HasWindowManager()) {
      for (long w : CardinalProperty(root_, a_stacking_, XA_WINDOW)) {
        out.push_back(static_cast<::Window>(w));
      }
      if (!out.empty()) return out;
    }
    // No list from a window manager (none runs, or one that keeps none, as
    // XWayland's in a Wayland session): the root's children, in stacking
    // order already. A window manager's frame among them stands for the
    // client window it holds, the one with WM_STATE.
    for (::Window top : Children(root_)) {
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

  std::vector<::Window> Children(::Window w) {
    std::vector<::Window> out;
    ::Window r = 0, parent = 0, *kids = nullptr;
    unsigned n = 0;
    if (XQueryTree(dpy_.get(), w, &r, &parent, &kids, &n) && kids != nullptr) {
      out.assign(kids, kids + n);
      XFree(kids);
    }
    return out;
  }

  bool HasState(::Window w) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool has = XGetWindowProperty(dpy_.get(), w, a_state_, 0, 2, False, a_state_, &type, &format,
                                  &count, &after, &data) == Success &&
               type == a_state_;
    if (data != nullptr) XFree(data);
    return has;
  }

  long Pid(::Window w) {
    std::vector<long> v = CardinalProperty(w, a_pid_, XA_CARDINAL);
    return v.empty() ? 0 : v[0];
  }

  std::string TitleLocked(::Window w) {
    Atom actual = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(dpy_.get(), w, a_name_, 0, 1024, False, a_utf8_, &actual, &format, &n,
                           &after, &data) == Success &&
        data != nullptr) {
      if (actual == a_utf8_ && format == 8) title.assign(reinterpret_cast<char*>(data), n);
      XFree(data);
    }
    if (!title.empty()) return title;
    XTextProperty tp{};
    if (XGetWMName(dpy_.get(), w, &tp) && tp.value != nullptr) {
      char** list = nullptr;
      int count = 0;
      if (Xutf8TextPropertyToTextList(dpy_.get(), &tp, &list, &count) >= Success && count > 0) {
        title = list[0];
      }
      if (list != nullptr) XFreeStringList(list);
      XFree(tp.value);
    }
    return title;
  }

  // --- clipboard, under clip_mu_ ---

  // The clipboard's owner's answer for one target: its bytes (as 32-bit
  // items for a list of atoms), nothing when it has none for that target,
  // or an error when it does not answer in time.
  Result<std::optional<std::string>> Convert(Atom target) {
    Display* c = clip_.get();
    XDeleteProperty(c, c_win_, c_prop_);
    XConvertSelection(c, c_clipboard_, target, c_prop_, c_win_, CurrentTime);
    XFlush(c);
    auto deadline = Clock::now() + kSelectionWait;
    while (Clock::now() < deadline) {
      while (XPending(c) > 0) {
        XEvent ev;
        XNextEvent(c, &ev);
        if (ev.type == SelectionNotify && ev.xselection.selection == c_clipboard_ &&
            ev.xselection.target == target) {
          if (ev.xselection.property == None) return std::optional<std::string>();
          return std::optional<std::string>(TakeProperty());
        }
        HandleClipEvent(ev);
      }
      pollfd p{ConnectionNumber(c), POLLIN, 0};
      poll(&p, 1, 20);
    }
    return Errorf("clipboard busy");
  }

  std::string TakeProperty() {
    Display* c = clip_.get();
    Atom actual = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    std::string out;
    if (XGetWindowProperty(c, c_win_, c_prop_, 0, 1 << 24, True, AnyPropertyType, &actual, &format,
                           &n, &after, &data) == Success &&
        data != nullptr) {
      // Lists of atoms come as longs, one per item.
      size_t bytes = format == 8 ? n : format == 32 ? n * sizeof(long) : 0;
      if (format == 32) {
        for (unsigned long i = 0; i < n; ++i) {
          Atom a = static_cast<Atom>(reinterpret_cast<long*>(data)[i]);
          out.append(reinterpret_cast<const char*>(&a), sizeof a);
        }
      } else if (format == 8) {
        out.assign(reinterpret_cast<char*>(data), n);
      }
      // A field's text may be the e-mail: no copy left in Xlib's block.
      SecureWipe(data, bytes);
      XFree(data);
    }
    return out;
  }

  void HandleClipEvent(XEvent& ev) {
    Display* c = clip_.get();
    if (ev.type == SelectionClear) {
      owned_ = SecretText();
      return;
    }
    if (ev.type != SelectionRequest) return;
    const XSelectionRequestEvent& r = ev.xselectionrequest;
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.requestor = r.requestor;
    reply.selection = r.selection;
    reply.target = r.target;
    reply.time = r.time;
    reply.property = None;
    Atom prop = r.property == None ? r.target : r.property;
    bool text = r.target == c_utf8_ || r.target == XA_STRING || r.target == c_text_;
    if (r.selection == c_clipboard_ && r.target == c_targets_) {
      Atom list[] = {c_targets_, c_utf8_, c_hint_};
      XChangeProperty(c, r.requestor, prop, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(list), owned_.empty() ? 1 : 3);
      reply.property = prop;
    } else if (r.selection == c_clipboard_ && text && !owned_.empty()) {
      XChangeProperty(c, r.requestor, prop, c_utf8_, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(owned_.str().data()),
                      static_cast<int>(owned_.size()));
      reply.property = prop;
    } else if (r.selection == c_clipboard_ && r.target == c_hint_ && !owned_.empty()) {
      static const char kSecret[] = "secret";
      XChangeProperty(c, r.requestor, prop, c_hint_, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(kSecret), sizeof kSecret - 1);
      reply.property = prop;
    }
    XSendEvent(c, r.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
    XFlush(c);
  }

  // Answers other programs' requests for our clipboard text for as long as
  // this desktop lives.
  void ServeClipboard() {
    for (;;) {
      {
        std::lock_guard lock(clip_mu_);
        if (stop_) return;
        Display* c = clip_.get();
        while (XPending(c) > 0) {
          XEvent ev;
          XNextEvent(c, &ev);
          HandleClipEvent(ev);
        }
      }
      pollfd p{ConnectionNumber(clip_.get()), POLLIN, 0};
      poll(&p, 1, 20);
    }
  }

  std::mutex mu_;  // guards dpy_ and the keymap state
  DisplayPtr dpy_;
  // Windows come and go while we look at them: a request about one that just
  // vanished fails, is seen by its answer, and must not end the program as
  // Xlib's default handler would. Only this desktop's own connections.
  x11::ErrorTrap dpy_trap_{dpy_.get()};
  ::Window root_ = 0;
  Atom a_active_ = 0, a_stacking_ = 0, a_pid_ = 0, a_name_ = 0, a_utf8_ = 0, a_state_ = 0,
       a_supporting_ = 0;
  std::vector<KeyCode> free_;
  size_t next_free_ = 0;
  std::map<KeyCode, Clock::time_point> used_;
  std::map<KeySym, std::pair<KeyCode, bool>> keys_;  // keysym: its key, whether with Shift
  ::Window stamp_ = 0;

  std::mutex clip_mu_;  // guards clip_, owned_ and stop_
  DisplayPtr clip_;
  x11::ErrorTrap clip_trap_{clip_.get()};
  ::Window c_win_ = 0;
  Atom c_clipboard_ = 0, c_utf8_ = 0, c_targets_ = 0, c_text_ = 0, c_prop_ = 0, c_hint_ = 0;
  SecretText owned_;  // what we serve: the user's restored text, or a field's
  bool stop_ = false;
  std::thread server_;
};

}  // namespace

namespace {

Result<std::unique_ptr<X11Desktop>> MakeX11Desktop() {
  // Two connections: the clipboard's answers to other programs must not wait
  // behind a login's typing.
  DisplayPtr input = desktop::x11::OpenDisplay(Role::kInput);
  DisplayPtr clip = desktop::x11::OpenDisplay(Role::kClipboard);
  if (!input || !clip) return Errorf("cannot open the X display");
  int ev = 0, err = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(input.get(), &ev, &err, &major, &minor)) {
    return Errorf("the X server lacks the XTEST extension");
  }
  return std::make_unique<X11Desktop>(std::move(input), std::move(clip));
}

}  // namespace

Result<std::unique_ptr<ClickWatcher>> NewSystemDesktop() {
  ASSIGN_OR_RETURN(std::unique_ptr<X11Desktop> made, MakeX11Desktop());
  return std::unique_ptr<ClickWatcher>(std::move(made));
}

Result<SystemDesktop> OpenSystemDesktop() {
  ASSIGN_OR_RETURN(std::unique_ptr<X11Desktop> made, MakeX11Desktop());
  std::shared_ptr<X11Desktop> system = std::move(made);
  return SystemDesktop{system, system, system};
}

}  // namespace vantor::typer
