// The system's desktop made once per process: the login and the live hunt
// share it, so each thread role keeps exactly one connection to the X server.
#include <gtest/gtest.h>

#include <memory>

#include "desktop/desktop.h"
#include "hunt/hunting.h"
#include "overlay/hud_window.h"
#include "typer/run.h"

// Last: Xlib's macros (None, Status) clash with names in the headers above.
#include <X11/Xlib.h>

#include "desktop/x11_linux.h"

namespace vantor::shell {
namespace {

using desktop::x11::OpenConnections;
using desktop::x11::Role;

TEST(SystemDesktopTest, OneConnectionPerThreadRole) {
  // A window to capture, on the test's own connection (not one of ours).
  Display* own = XOpenDisplay(nullptr);
  ASSERT_NE(own, nullptr);
  ::Window win = XCreateSimpleWindow(own, DefaultRootWindow(own), 10, 10, 200, 100, 0, 0, 0xffffff);
  XMapWindow(own, win);
  XSync(own, False);
  const auto w = static_cast<desktop::Window>(win);

  {
    auto system = desktop::OpenSystemDesktop();
    ASSERT_TRUE(system.has_value()) << system.error().Message();
    // As the program puts them together: the login and the live hunt.
    desktop::Parts login = typer::LoginParts(*system);
    std::shared_ptr<typer::Runner> runner =
        std::make_shared<typer::Typer>(typer::LoginParts(*system));
    auto windows = hunt::SystemClientWindows(*system);
    auto capturer = hunt::HuntCapturer();
    EXPECT_EQ(OpenConnections(Role::kInput), 1);
    EXPECT_EQ(OpenConnections(Role::kClipboard), 1);
    EXPECT_EQ(OpenConnections(Role::kCapture), 0) << "opened by the first capture";
    EXPECT_EQ(OpenConnections(Role::kHud), 0) << "opened with the HUD window";

    // The login's look and the hunt's capture share the capture's one.
    auto area = windows->ClientRect(w);
    ASSERT_TRUE(area.has_value()) << area.error().Message();
    (void)capturer->Capture(w, *area);
    (void)login.looker->Look(w);
    EXPECT_EQ(OpenConnections(Role::kCapture), 1);

    // The HUD window's thread has its own while the window is open.
    auto hud = overlay::HudWindow::Open();
    ASSERT_TRUE(hud.has_value()) << hud.error().Message();
    EXPECT_EQ(OpenConnections(Role::kHud), 1);
    hud->reset();  // closed, and its thread ended
    EXPECT_EQ(OpenConnections(Role::kHud), 0);
    EXPECT_EQ(OpenConnections(Role::kInput), 1);
  }
  // The desktop goes with the last of its users; the capture's stays.
  EXPECT_EQ(OpenConnections(Role::kInput), 0);
  EXPECT_EQ(OpenConnections(Role::kClipboard), 0);
  EXPECT_EQ(OpenConnections(Role::kCapture), 1);

  XDestroyWindow(own, win);
  XCloseDisplay(own);
}

}  // namespace
}  // namespace vantor::shell
