// The login guard when the keyboard focus follows the pointer (PointerRoot),
// on a virtual X display whose window manager names the active window but
// leaves the keyboard to the pointer, as window managers set to focus
// follows mouse may: keys go to whatever window is under the pointer while
// the client stays the active window. A window manager that takes the focus
// back at once (the tests' openbox does) would hide this, so the root's
// announcements are made here by the test itself; run under plain xvfb-run.
#include <gtest/gtest.h>

#include <thread>

#include "base/json.h"
#include "desktop/desktop.h"
#include "support/fake_client.h"
#include "support/substitute_login.h"
#include "support/temp_dir.h"
#include "typer/run.h"

// Last: Xlib's macros (None, Bool) clash with the test framework.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace vantor::typer {
namespace {

using namespace std::chrono_literals;

using testing::CountEvents;
using testing::FakeClient;

// What an EWMH window manager announces on the root window: itself (a check
// window), the stacking order and the active window.
class Announced {
 public:
  explicit Announced(Display* d) : d_(d), root_(DefaultRootWindow(d)) {
    check_ = XCreateSimpleWindow(d, root_, -10, -10, 1, 1, 0, 0, 0);
    Set(root_, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, {check_});
    Set(check_, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, {check_});
  }
  ~Announced() {
    for (const char* name :
         {"_NET_SUPPORTING_WM_CHECK", "_NET_CLIENT_LIST_STACKING", "_NET_ACTIVE_WINDOW"}) {
      XDeleteProperty(d_, root_, XInternAtom(d_, name, False));
    }
    XDestroyWindow(d_, check_);
    XSync(d_, False);
  }
  // Bottom first.
  void Stack(std::vector<::Window> order) {
    Set(root_, "_NET_CLIENT_LIST_STACKING", XA_WINDOW, order);
  }
  void Activate(::Window w) { Set(root_, "_NET_ACTIVE_WINDOW", XA_WINDOW, {w}); }

 private:
  void Set(::Window on, const char* name, Atom type, std::vector<::Window> v) {
    std::vector<long> data(v.begin(), v.end());
    XChangeProperty(d_, on, XInternAtom(d_, name, False), type, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(data.data()), static_cast<int>(data.size()));
    XSync(d_, False);
  }
  Display* d_;
  ::Window root_, check_ = 0;
};

// The mapped top-level window of the process, or 0.
::Window WindowOf(Display* d, long pid) {
  ::Window r = 0, parent = 0, *kids = nullptr;
  unsigned n = 0;
  ::Window found = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &r, &parent, &kids, &n)) return 0;
  Atom a = XInternAtom(d, "_NET_WM_PID", False);
  for (unsigned i = 0; i < n && found == 0; ++i) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XWindowAttributes at;
    if (XGetWindowProperty(d, kids[i], a, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data != nullptr) {
      if (count == 1 && *reinterpret_cast<long*>(data) == pid &&
          XGetWindowAttributes(d, kids[i], &at) && at.map_state == IsViewable) {
        found = kids[i];
      }
      XFree(data);
    }
  }
  if (kids != nullptr) XFree(kids);
  return found;
}

::Window WaitWindowOf(Display* d, const FakeClient& c) {
  long pid = c.WaitFor([](const Json& j) { return j.contains("pid"); })["pid"].get<long>();
  ::Window w = 0;
  testing::Until([&] { return (w = WindowOf(d, pid)) != 0; });
  return w;
}

TEST(PointerRootTest, KeysGoOnlyWhileThePointerIsOnTheClient) {
  struct Row {
    const char* name;
    bool pointer_leaves;  // moved onto the other window in the middle of the password
  } rows[] = {
      {"the pointer stays on the client", false},
      {"the pointer moves onto another window", true},
  };
  auto parts = desktop::OpenSystemDesktop();
  ASSERT_TRUE(parts.has_value()) << parts.error().Message();
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  ::Window root = DefaultRootWindow(d);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    testing::TempDir dir;
    FakeClient other(dir, "deusot", {"--title", "DeusOT"});
    FakeClient c(dir, "client", {});
    ::Window other_window = WaitWindowOf(d, other), client = WaitWindowOf(d, c);
    ASSERT_NE(other_window, 0u);
    ASSERT_NE(client, 0u);
    XMoveWindow(d, other_window, 900, 0);
    Announced wm(d);
    wm.Stack({other_window, client});
    wm.Activate(client);
    XWarpPointer(d, None, root, 0, 0, 0, 0, 400, 300);
    XSetInputFocus(d, PointerRoot, RevertToPointerRoot, CurrentTime);
    XSync(d, False);

    Request r = testing::FastRequest("bob@example.com", "a-rather-long-password-of-forty-letters");
    Result<void> res;
    std::thread run([&] { res = typer::RunLogin(Context::Background(), *parts, r); });
    if (row.pointer_leaves) {
      c.WaitFor([](const Json& j) { return j["password"].get<std::string>().size() >= 5; });
      XWarpPointer(d, None, root, 0, 0, 0, 0, 1300, 300);
      XSync(d, False);
    }
    run.join();
    // A marker typed with the pointer on the other window comes after
    // anything the run sent there.
    XWarpPointer(d, None, root, 0, 0, 0, 0, 1300, 300);
    XSync(d, False);
    ASSERT_TRUE(parts->desktop->TypeText("~").has_value());
    parts->desktop->EndTyping();
    Json taken;
    EXPECT_TRUE(testing::Until([&] {
      taken = other.Record();
      return taken["email"].is_string() &&
             taken["email"].get<std::string>().find('~') != std::string::npos;
    }));
    Json rec = c.Record();
    if (row.pointer_leaves) {
      ASSERT_FALSE(res.has_value());
      EXPECT_TRUE(Is(res.error(), ErrFocusLost)) << res.error().Message();
      EXPECT_TRUE(rec["submitted"].is_null());
    } else {
      ASSERT_TRUE(res.has_value()) << res.error().Message();
      EXPECT_EQ(rec["submitted"]["email"], "bob@example.com");
      EXPECT_EQ(rec["submitted"]["password"], r.password.str());
    }
    for (const char* ev : {"select_all", "copy", "field", "submit"}) {
      EXPECT_EQ(CountEvents(taken, ev), 0) << ev << " reached the window under the pointer";
    }
    EXPECT_EQ(CountEvents(taken, "char"), 1) << "a character reached the window under the pointer";
  }
  XCloseDisplay(d);
}

}  // namespace
}  // namespace vantor::typer
