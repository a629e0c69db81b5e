// The system's hunt desktop on real Win32 windows (under Wine in CI): the
// window's client area and scale, and its display affinity, whose failure
// the diagnosis reports rather than hides.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>

#include "shell/hunt_calls.h"
#include "support/hidden_window_win.h"

namespace vantor::shell {
namespace {

TEST(HuntSystemWinTest, DesktopReadsTheWindow) {
  auto system = desktop::OpenSystemDesktop();
  ASSERT_TRUE(system.has_value()) << system.error().Message();
  auto parts = std::make_optional(SystemHuntParts(*system));
  ASSERT_TRUE(parts->desktop);
  ASSERT_TRUE(parts->capturer);
  EXPECT_FALSE(parts->hud) << "the HUD window is the hunting object's, opened on first show";

  vantor::testing::HiddenWindow window;
  auto w = reinterpret_cast<desktop::Window>(window.hwnd());
  auto area = parts->desktop->ClientRect(w);
  ASSERT_TRUE(area.has_value()) << area.error().Message();
  EXPECT_GT(area->width, 0);
  EXPECT_GT(area->height, 0);
  EXPECT_GE(parts->desktop->Scale(w), 1.0);

  auto affinity = parts->desktop->Affinity(w);
  ASSERT_TRUE(affinity.has_value()) << affinity.error().Message();
  EXPECT_EQ(*affinity, 0u) << "a window that asked nothing";

  auto none = parts->desktop->Affinity(0);
  ASSERT_FALSE(none.has_value());
  EXPECT_NE(none.error().Message().find("GetWindowDisplayAffinity"), std::string::npos)
      << none.error().Message();
}

}  // namespace
}  // namespace vantor::shell
