// The program's X connections catch their own errors without taking the
// process's error handler from its owner (GTK, in the app): a request of
// ours about a window that is gone fails quietly, and an error on the
// owner's connection still reaches the owner's handler, during the work and
// after it. Run on a virtual display.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

#include "capture/capture.h"
#include "desktop/desktop.h"
#include "overlay/hud_window.h"

// After the others: Xlib defines names (None, Status, Window) as macros.
#include <X11/Xlib.h>

namespace vantor {
namespace {

// The owner's handler, as GTK's would be.
std::atomic<int> owner_saw{0};
int OwnerHandler(Display*, XErrorEvent*) {
  ++owner_saw;
  return 0;
}

struct DisplayClose {
  void operator()(Display* d) const { XCloseDisplay(d); }
};

class XErrorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    owner_.reset(XOpenDisplay(nullptr));
    ASSERT_NE(owner_, nullptr) << "no X display";
    // A window id the server no longer knows.
    gone_ =
        XCreateSimpleWindow(owner_.get(), DefaultRootWindow(owner_.get()), 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow(owner_.get(), gone_);
    XSync(owner_.get(), False);
    XSetErrorHandler(OwnerHandler);
    owner_saw = 0;
  }
  // One error on the owner's connection.
  void OwnerError() {
    XMapWindow(owner_.get(), gone_);
    XSync(owner_.get(), False);
  }

  std::unique_ptr<Display, DisplayClose> owner_;
  ::Window gone_ = 0;
};

TEST_F(XErrorsTest, OursAreCaughtTheOwnersStillReachIt) {
  Image panel(40, 20);
  panel.Fill({0, 0, 40, 20}, {200, 150, 40, 255});
  struct Row {
    const char* name;
    // Works on a connection of ours, a window that is gone among what it
    // asks about; `during` runs while that work still holds its connection.
    std::function<void(desktop::Window gone, const std::function<void()>& during)> work;
  } rows[] = {
      {"a capture of a window that is gone",
       [](desktop::Window gone, const std::function<void()>& during) {
         EXPECT_FALSE(capture::Grab(gone, {0, 0, 10, 10}, capture::kWindow));
         EXPECT_TRUE(capture::Grab(gone, {0, 0, 10, 10}, capture::kScreen));
         during();
       }},
      {"the HUD window shown, hidden and closed",
       [&panel](desktop::Window, const std::function<void()>& during) {
         auto w = overlay::HudWindow::Open();
         ASSERT_TRUE(w) << w.error().Message();
         ASSERT_TRUE((*w)->Show({10, 10}, panel));
         (*w)->Hide();
         during();
         (*w)->Close();
       }},
      {"the login desktop asking about a window that is gone",
       [](desktop::Window gone, const std::function<void()>& during) {
         auto d = desktop::OpenSystemDesktop();
         ASSERT_TRUE(d) << d.error().Message();
         EXPECT_FALSE(d->pointer->ClientRect(gone));
         EXPECT_EQ(d->desktop->Title(gone), "");
         during();
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    XSetErrorHandler(OwnerHandler);
    owner_saw = 0;
    row.work(static_cast<desktop::Window>(gone_), [&] {
      EXPECT_EQ(owner_saw, 0) << "our own errors went to the owner";
      OwnerError();
      EXPECT_EQ(owner_saw, 1) << "the owner's error did not reach it while we worked";
    });
    EXPECT_EQ(owner_saw, 1) << "our own errors went to the owner";
    OwnerError();
    EXPECT_EQ(owner_saw, 2) << "the owner's handler was not given back";
  }
}

}  // namespace
}  // namespace vantor
