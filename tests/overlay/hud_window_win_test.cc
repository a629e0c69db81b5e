// The HUD window under Wine: its styles, its place and size per frame, the
// hit test that lets clicks through, hiding and closing.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <thread>

#include "overlay/hud_window.h"

namespace vantor::overlay {
namespace {

using namespace std::chrono_literals;

bool Eventually(const std::function<bool()>& ok) {
  for (int i = 0; i < 150; ++i) {
    if (ok()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return ok();
}

Image Panel(int w, int h) {
  Image img(w, h);
  img.Fill({0, 0, w, h}, {200, 40, 30, 255});
  return img;
}

TEST(OverlayWindowWinTest, LayeredClickThroughWindowFollowsItsFrames) {
  auto opened = HudWindow::Open();
  ASSERT_TRUE(opened.has_value()) << opened.error().Message();
  std::unique_ptr<HudWindow> hud = std::move(*opened);
  HWND h = reinterpret_cast<HWND>(hud->Handle());
  ASSERT_TRUE(IsWindow(h));

  LONG_PTR ex = GetWindowLongPtrW(h, GWL_EXSTYLE);
  for (LONG_PTR bit : std::initializer_list<LONG_PTR>{
           WS_EX_NOACTIVATE, WS_EX_LAYERED, WS_EX_TOOLWINDOW, WS_EX_TRANSPARENT, WS_EX_TOPMOST}) {
    EXPECT_EQ(ex & bit, bit) << std::hex << bit;
  }
  EXPECT_EQ(GetWindowLongPtrW(h, GWL_STYLE) & WS_POPUP, WS_POPUP);
  EXPECT_FALSE(IsWindowVisible(h)) << "hidden until the first frame";
  // The window procedure sends every click to the window below and refuses
  // to be activated by one.
  EXPECT_EQ(SendMessageW(h, WM_NCHITTEST, 0, MAKELPARAM(5, 5)), HTTRANSPARENT);
  EXPECT_EQ(SendMessageW(h, WM_MOUSEACTIVATE, 0, 0), MA_NOACTIVATE);

  ASSERT_TRUE(hud->Show({120, 90}, Panel(64, 32)));
  ASSERT_TRUE(Eventually([&] { return IsWindowVisible(h) != FALSE; }));
  RECT r{};
  ASSERT_TRUE(Eventually([&] {
    GetWindowRect(h, &r);
    return r.left == 120 && r.top == 90 && r.right == 184 && r.bottom == 122;
  })) << r.left
      << "," << r.top << " " << r.right << "," << r.bottom;
  EXPECT_NE(GetForegroundWindow(), h) << "showing the panel activated it";

  hud->Hide();
  EXPECT_TRUE(Eventually([&] { return IsWindowVisible(h) == FALSE; }));
  ASSERT_TRUE(hud->Show({10, 20}, Panel(30, 30)));
  EXPECT_TRUE(Eventually([&] { return IsWindowVisible(h) != FALSE; }));

  hud->Close();
  EXPECT_FALSE(hud->Show({0, 0}, Panel(4, 4)));
  EXPECT_TRUE(Eventually([&] { return IsWindow(h) == FALSE; }));
}

}  // namespace
}  // namespace vantor::overlay
