// The live hunt's view of client windows on the system's desktop, on real
// Win32 windows (under Wine in CI): the window's client area and scale, and
// its display affinity, whose failure the diagnosis reports rather than
// hides.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>

#include "hunt/hunting.h"
#include "support/hidden_window_win.h"

namespace vantor::hunt {
namespace {

TEST(ClientWindowsWinTest, ReadsTheWindow) {
  auto system = desktop::OpenSystemDesktop();
  ASSERT_TRUE(system.has_value()) << system.error().Message();
  auto windows = SystemClientWindows(*system);

  vantor::testing::HiddenWindow window;
  auto w = reinterpret_cast<desktop::Window>(window.hwnd());
  auto area = windows->ClientRect(w);
  ASSERT_TRUE(area.has_value()) << area.error().Message();
  EXPECT_GT(area->width, 0);
  EXPECT_GT(area->height, 0);
  EXPECT_GE(windows->Scale(w), 1.0);

  auto affinity = windows->Affinity(w);
  ASSERT_TRUE(affinity.has_value()) << affinity.error().Message();
  EXPECT_EQ(*affinity, 0u) << "a window that asked nothing";

  auto none = windows->Affinity(0);
  ASSERT_FALSE(none.has_value());
  EXPECT_NE(none.error().Message().find("GetWindowDisplayAffinity"), std::string::npos)
      << none.error().Message();
}

}  // namespace
}  // namespace vantor::hunt
