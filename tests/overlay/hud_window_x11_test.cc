// The HUD window on a real (virtual) X display with a window manager, over
// the substitute game client; run through tests/support/with-x.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "capture/capture.h"
#include "clients/clients.h"
#include "desktop/desktop.h"
#include "overlay/hud_window.h"
#include "support/fake_client.h"
#include "support/substitute_login.h"
#include "support/temp_dir.h"

// Last: Xlib's macros (None, Bool) clash with the test framework.
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

namespace vantor::overlay {
namespace {

using namespace std::chrono_literals;
using testing::CountEvents;
using testing::FakeClient;

// Polls `ok` for up to 3 s.
bool Eventually(const std::function<bool()>& ok) {
  for (int i = 0; i < 150; ++i) {
    if (ok()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return ok();
}

// The test's own connection asks about the HUD window after it is gone:
// those requests fail, and the answer says so. The window catches only its
// own connection's errors, so this one's are ignored here.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

class OverlayWindowX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    XSetErrorHandler(IgnoreXError);
    dpy_ = XOpenDisplay(nullptr);
    ASSERT_NE(dpy_, nullptr);
    auto w = HudWindow::Open();
    ASSERT_TRUE(w.has_value()) << w.error().Message();
    hud_ = std::move(*w);
    win_ = static_cast<::Window>(hud_->Handle());
    ASSERT_NE(win_, 0u);
  }
  void TearDown() override {
    hud_.reset();
    if (dpy_ != nullptr) XCloseDisplay(dpy_);
  }

  bool Viewable() {
    XWindowAttributes a;
    return XGetWindowAttributes(dpy_, win_, &a) && a.map_state == IsViewable;
  }
  Rect Geometry() {
    XWindowAttributes a{};
    XGetWindowAttributes(dpy_, win_, &a);
    return {a.x, a.y, a.width, a.height};
  }
  // The top-level windows in stacking order, bottom first.
  std::vector<::Window> Stack() {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    XQueryTree(dpy_, DefaultRootWindow(dpy_), &root, &parent, &children, &n);
    std::vector<::Window> out(children, children + n);
    if (children != nullptr) XFree(children);
    return out;
  }
  // The top-level window (a window manager's frame, say) holding `w`.
  ::Window TopLevel(::Window w) {
    for (;;) {
      ::Window root = 0, parent = 0, *children = nullptr;
      unsigned n = 0;
      if (!XQueryTree(dpy_, w, &root, &parent, &children, &n)) return 0;
      if (children != nullptr) XFree(children);
      if (parent == root) return w;
      w = parent;
    }
  }

  Display* dpy_ = nullptr;
  std::unique_ptr<HudWindow> hud_;
  ::Window win_ = 0;
};

// An opaque block on the left, a half-transparent one on the right
// (premultiplied, as the HUD renderer gives it).
Image Panel(int w, int h) {
  Image img(w, h);
  img.Fill({0, 0, w / 2, h}, {200, 40, 30, 255});
  img.Fill({w / 2, 0, w - w / 2, h}, {50, 60, 70, 128});
  return img;
}

TEST_F(OverlayWindowX11Test, ShowsTheFrameWhereAskedAndNeverTakesInput) {
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(dpy_, win_, &a));
  EXPECT_TRUE(a.override_redirect) << "a window manager would frame, focus and list it";
  EXPECT_FALSE(Viewable()) << "hidden until the first frame";
  int count = -1, ordering = 0;
  XRectangle* input = XShapeGetRectangles(dpy_, win_, ShapeInput, &count, &ordering);
  if (input != nullptr) XFree(input);
  EXPECT_EQ(count, 0) << "an input region would catch the game's clicks";

  ASSERT_TRUE(hud_->Show({100, 80}, Panel(60, 40)));
  ASSERT_TRUE(Eventually([&] { return Viewable(); }));
  EXPECT_EQ(Geometry(), (Rect{100, 80, 60, 40}));
  // The opaque half shows exactly; the other half's colour depends on
  // whether a compositor blends it.
  auto shot = capture::Grab(0, {100, 80, 60, 40}, capture::kScreen);
  ASSERT_TRUE(shot.has_value()) << shot.error().Message();
  EXPECT_EQ(shot->At(5, 5), (Pixel{200, 40, 30, 255}));
  EXPECT_EQ(shot->At(29, 39), (Pixel{200, 40, 30, 255}));

  // A new frame moves and resizes it; Hide hides it; Show brings it back.
  ASSERT_TRUE(hud_->Show({300, 200}, Panel(80, 30)));
  ASSERT_TRUE(Eventually([&] { return Geometry() == Rect{300, 200, 80, 30}; }));
  hud_->Hide();
  ASSERT_TRUE(Eventually([&] { return !Viewable(); }));
  hud_->Hide();  // twice: nothing more to do
  ASSERT_TRUE(hud_->Show({300, 200}, Panel(80, 30)));
  ASSERT_TRUE(Eventually([&] { return Viewable(); }));

  hud_->Close();
  EXPECT_FALSE(hud_->Show({0, 0}, Panel(10, 10))) << "a closed window takes no frame";
  EXPECT_TRUE(Eventually([&] {
    XWindowAttributes gone;
    return !XGetWindowAttributes(dpy_, win_, &gone);
  })) << "Close destroys the window";
}

// Over the OTClient-style substitute, whose fields take clicks: the panel
// lies over the e-mail field, above the client, and a click on it lands in
// the field; the client keeps the focus throughout.
TEST_F(OverlayWindowX11Test, ClicksOnThePanelReachTheClientBelow) {
  auto system = desktop::OpenSystemDesktop();
  ASSERT_TRUE(system.has_value()) << system.error().Message();
  vantor::testing::TempDir dir;
  FakeClient client(dir, "rubinot_gl",
                    {"--engine", "otclient", "--width", "500", "--height", "400"});
  clients::Profile profile = *clients::ForServer("rubinot");
  desktop::Window w = 0;
  ASSERT_TRUE(Eventually([&] {
    auto found = system->desktop->FindWindow(profile);
    if (found) w = *found;
    return found.has_value();
  }));
  ASSERT_TRUE(system->desktop->Focus(w).has_value());
  auto area = system->pointer->ClientRect(w);
  ASSERT_TRUE(area.has_value()) << area.error().Message();
  // The e-mail field's box starts at 35 % of the width and 40 % of the
  // height (the substitute's default layout) and is 240 x 24.
  int fx = area->x + 500 * 35 / 100, fy = area->y + 400 * 40 / 100;
  ASSERT_TRUE(hud_->Show({fx - 10, fy - 10}, Panel(120, 60)));
  ASSERT_TRUE(Eventually([&] { return Viewable(); }));
  std::this_thread::sleep_for(100ms);
  auto stack = Stack();
  auto above = std::find(stack.begin(), stack.end(), win_);
  auto below = std::find(stack.begin(), stack.end(), TopLevel(static_cast<::Window>(w)));
  ASSERT_NE(above, stack.end());
  ASSERT_NE(below, stack.end());
  EXPECT_GT(above - stack.begin(), below - stack.begin()) << "the panel is under the client";

  ASSERT_TRUE(system->pointer->Click(fx + 20, fy + 12).has_value());
  Json record = client.WaitFor([](const Json& r) {
    for (const Json& e : r.value("events", Json::array())) {
      if (e.value("ev", "") == "field" && e.value("by", "") == "click") return true;
    }
    return false;
  });
  bool clicked = false;
  for (const Json& e : record.value("events", Json::array())) {
    clicked |= e.value("ev", "") == "field" && e.value("field", "") == "email" &&
               e.value("by", "") == "click";
  }
  EXPECT_TRUE(clicked) << "the click stopped at the panel: " << WriteJson(record);
  EXPECT_EQ(system->desktop->Foreground(), w) << "the panel took the focus";
  EXPECT_EQ(CountEvents(record, "focus_out"), 0);

  // A window put over the panel (as a window manager raising the game's
  // frame does): Raise puts the unchanged panel back on top.
  XSetWindowAttributes swa{};
  swa.override_redirect = True;
  ::Window cover =
      XCreateWindow(dpy_, DefaultRootWindow(dpy_), fx - 20, fy - 20, 200, 100, 0, CopyFromParent,
                    InputOutput, CopyFromParent, CWOverrideRedirect, &swa);
  XMapRaised(dpy_, cover);
  XSync(dpy_, False);
  auto over = [&] {
    auto now = Stack();
    return std::find(now.begin(), now.end(), win_) - std::find(now.begin(), now.end(), cover);
  };
  ASSERT_LT(over(), 0) << "the cover is not over the panel";
  hud_->Raise();
  EXPECT_TRUE(Eventually([&] { return over() > 0; })) << "the panel stays under the cover";
  EXPECT_EQ(Geometry(), (Rect{fx - 10, fy - 10, 120, 60})) << "raised as it was";
  XDestroyWindow(dpy_, cover);
}

}  // namespace
}  // namespace vantor::overlay
