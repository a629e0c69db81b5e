// Both capture methods against the Windows build of the substitute game
// client under Wine: the pictures must be exactly what the client drew.
#include <windows.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "analyser/frame.h"
#include "capture/capture.h"
#include "desktop/desktop.h"
#include "support/capture_pattern.h"
#include "support/fakeclient_win.h"
#include "tools/panelgen/panelgen.h"

namespace vantor::capture {
namespace {

using namespace std::chrono_literals;
using testing::FakeClient;
using testing::Mismatches;

bool UnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Lets this thread's windows paint.
void Pump(std::chrono::milliseconds d) {
  auto end = std::chrono::steady_clock::now() + d;
  while (std::chrono::steady_clock::now() < end) {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    std::this_thread::sleep_for(10ms);
  }
}

// A window of the test's own, so its painting can be asked for in this
// process: a known pattern, or plain black. It answers PrintWindow's
// WM_PRINTCLIENT as well as WM_PAINT.
class OwnWindow {
 public:
  OwnWindow(int x, int y, int w, int h, bool black) : image_(testing::CapturePattern(w, h, black)) {
    static const ATOM cls = [] {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = Proc;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.lpszClassName = L"VantorCaptureTestWindow";
      return RegisterClassExW(&wc);
    }();
    EXPECT_NE(cls, 0);
    // A popup has no frame: its client area is the window.
    hwnd_ = CreateWindowExW(WS_EX_TOPMOST, L"VantorCaptureTestWindow", L"capture test",
                            WS_POPUP | WS_VISIBLE, x, y, w, h, nullptr, nullptr,
                            GetModuleHandleW(nullptr), this);
    Pump(300ms);
  }
  ~OwnWindow() { DestroyWindow(hwnd_); }
  desktop::Window window() const { return reinterpret_cast<desktop::Window>(hwnd_); }
  Rect Area() const {
    RECT rc;
    GetClientRect(hwnd_, &rc);
    POINT p{0, 0};
    ClientToScreen(hwnd_, &p);
    return {p.x, p.y, rc.right, rc.bottom};
  }
  const Image& image() const { return image_; }

 private:
  static LRESULT CALLBACK Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
      SetWindowLongPtrW(
          h, GWLP_USERDATA,
          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams));
    }
    auto* self = reinterpret_cast<OwnWindow*>(GetWindowLongPtrW(h, GWLP_USERDATA));
    if (self != nullptr && msg == WM_PAINT) {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      self->Draw(dc);
      EndPaint(h, &ps);
      return 0;
    }
    if (self != nullptr && msg == WM_PRINTCLIENT) {
      self->Draw(reinterpret_cast<HDC>(wp));
      return 0;
    }
    if (msg == WM_ERASEBKGND) return 1;
    return DefWindowProcW(h, msg, wp, lp);
  }
  void Draw(HDC dc) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = image_.Width();
    bi.bmiHeader.biHeight = -image_.Height();
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    std::vector<uint8_t> bgra(static_cast<size_t>(image_.Width()) * image_.Height() * 4);
    for (int y = 0; y < image_.Height(); ++y) {
      for (int x = 0; x < image_.Width(); ++x) {
        Pixel p = image_.At(x, y);
        uint8_t* d = &bgra[(static_cast<size_t>(y) * image_.Width() + x) * 4];
        d[0] = p.b;
        d[1] = p.g;
        d[2] = p.r;
        d[3] = 0;
      }
    }
    SetDIBitsToDevice(dc, 0, 0, image_.Width(), image_.Height(), 0, 0, 0, image_.Height(),
                      bgra.data(), &bi, DIB_RGB_COLORS);
  }

  HWND hwnd_ = nullptr;
  Image image_;
};

class CaptureWinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto d = desktop::OpenSystemDesktop();
    ASSERT_TRUE(d.has_value()) << d.error().Message();
    desktop_ = std::move(*d);
  }

  // The client in front, with its client area and its first painting done.
  desktop::Window Start(FakeClient& c, const clients::Profile& p) {
    desktop::Window w = 0;
    for (int i = 0; i < 400 && w == 0; ++i) {
      if (auto found = desktop_.desktop->FindWindow(p)) {
        w = *found;
      } else {
        std::this_thread::sleep_for(25ms);
      }
    }
    if (w == 0) return 0;
    (void)desktop_.desktop->Focus(w);
    for (int i = 0; i < 200 && c.Drawn().empty(); ++i) std::this_thread::sleep_for(25ms);
    std::this_thread::sleep_for(200ms);  // the window manager's last moves
    return w;
  }

  vantor::testing::TempDir dir_;
  desktop::Parts desktop_;
};

TEST_F(CaptureWinTest, ScreenMethodReturnsTheClientsAreaPixelForPixel) {
  FakeClient c(dir_, "client", {"--width", "420", "--height", "300", "--email", "bob@example.com"},
               FakeClient::kDumpPixels);
  desktop::Window w = Start(c, *clients::ForServer(""));
  ASSERT_NE(w, 0u);
  auto area = desktop_.pointer->ClientRect(w);
  ASSERT_TRUE(area.has_value()) << area.error().Message();
  ASSERT_EQ(area->width, 420);
  ASSERT_EQ(area->height, 300);
  Image drawn = c.Drawn();
  ASSERT_EQ(drawn.Width(), 420);
  ASSERT_EQ(drawn.Height(), 300);
  auto img = Grab(w, *area, kScreen);
  ASSERT_TRUE(img.has_value()) << img.error().Message();
  ASSERT_EQ(img->Width(), 420);
  ASSERT_EQ(img->Height(), 300);
  EXPECT_EQ(Mismatches(*img, drawn), 0);
}

TEST_F(CaptureWinTest, WindowMethodReturnsTheClientsAreaPixelForPixel) {
  if (UnderWine()) {
    GTEST_SKIP() << "Wine's PrintWindow asks the window to paint itself into our device "
                    "context (WM_PRINT), which is not valid in another process: a client's "
                    "picture comes back black. Windows reads its own copy of the window. The "
                    "window method is checked on a window of this process below.";
  }
  FakeClient c(dir_, "client", {"--width", "420", "--height", "300", "--email", "bob@example.com"},
               FakeClient::kDumpPixels);
  desktop::Window w = Start(c, *clients::ForServer(""));
  ASSERT_NE(w, 0u);
  auto area = desktop_.pointer->ClientRect(w);
  ASSERT_TRUE(area.has_value()) << area.error().Message();
  auto img = Grab(w, *area, kWindow);
  ASSERT_TRUE(img.has_value()) << img.error().Message();
  EXPECT_EQ(Mismatches(*img, c.Drawn()), 0);
}

// The Win32 front end draws the in-game analyser panel too: captured from
// the screen and read, it says what the client recorded.
TEST_F(CaptureWinTest, SubstituteClientsAnalyserPanelReadsAsItsRecord) {
  FakeClient c(
      dir_, "client",
      {"--in-game", "--panel", "--panel-minute", "1500", "--width", "520", "--height", "400"},
      FakeClient::kDumpPixels);
  desktop::Window w = Start(c, *clients::ForServer(""));
  ASSERT_NE(w, 0u);
  auto area = desktop_.pointer->ClientRect(w);
  ASSERT_TRUE(area.has_value()) << area.error().Message();
  auto minutes = [](const Json& r) -> int64_t {
    return r.contains("panel") ? r["panel"].value("session_seconds", int64_t(-1)) / 60 : -1;
  };
  c.WaitFor([&](const Json& r) { return minutes(r) >= 1; });
  std::this_thread::sleep_for(200ms);  // the paint that goes with the record
  panelgen::Panel shape;
  shape.lines = panelgen::SoloLines(analyser::Reading{});
  Image sample = panelgen::Render(shape).picture;
  Rect crop{area->width - sample.Width() - 8, 8, sample.Width(), sample.Height()};
  for (int attempt = 0; attempt < 5; ++attempt) {
    Json before = c.Record();
    auto img = Grab(w, *area, kScreen);
    ASSERT_TRUE(img.has_value()) << img.error().Message();
    Json after = c.Record();
    if (minutes(before) != minutes(after)) continue;  // the minute turned: again
    auto read = analyser::Read(img->View().Crop(crop), analyser::DefaultGlyphs());
    ASSERT_TRUE(read.has_value());
    auto recorded = analyser::ReadingFromJson(after["panel"]);
    ASSERT_TRUE(recorded.has_value()) << recorded.error().Message();
    EXPECT_GE(recorded->session_seconds, 60);
    EXPECT_EQ(read->session_seconds, recorded->session_seconds);
    EXPECT_EQ(read->values, recorded->values);
    return;
  }
  FAIL() << "the panel's minute turned at every capture";
}

// The parts a tick captures, against the same parts cut from a whole capture
// and from what was painted, pixel for pixel. The screen's part is a BitBlt of that rectangle
// alone; the window's own painting is drawn whole and cut. Wine's PrintWindow paints what the
// window draws when asked, which this window does (it paints its own pattern).
TEST_F(CaptureWinTest, PartOfTheAreaIsThatPartOfTheWhole) {
  OwnWindow painted(60, 50, 160, 120, false);
  Rect area = painted.Area();
  ASSERT_EQ(area.width, 160);
  ASSERT_EQ(area.height, 120);
  for (const Method& m : {kScreen, kWindow}) {
    auto whole = Grab(painted.window(), area, m);
    ASSERT_TRUE(whole.has_value()) << whole.error().Message();
    for (const testing::PartRow& row : testing::PartRows(160, 120)) {
      SCOPED_TRACE(std::string(row.name) + ", " + m);
      auto part = GrabPart(painted.window(), area, row.part, m);
      if (row.want.Empty()) {
        EXPECT_FALSE(part.has_value());
        continue;
      }
      ASSERT_TRUE(part.has_value()) << part.error().Message();
      ASSERT_EQ(part->Width(), row.want.width);
      ASSERT_EQ(part->Height(), row.want.height);
      EXPECT_EQ(Mismatches(*part, Image::From(whole->Crop(row.want))), 0);
      EXPECT_EQ(Mismatches(*part, Image::From(painted.image().Crop(row.want))), 0);
    }
  }
}

TEST_F(CaptureWinTest, WindowMethodSeesACoveredWindowAndTheCapturerSwitchesToIt) {
  OwnWindow painted(60, 50, 160, 120, false);
  Rect area = painted.Area();
  ASSERT_EQ(area.width, 160);
  auto seen = Grab(painted.window(), area, kScreen);
  ASSERT_TRUE(seen.has_value()) << seen.error().Message();
  EXPECT_EQ(Mismatches(*seen, painted.image()), 0);

  // A black window over it: the screen shows black, the window's own
  // painting is still the pattern.
  OwnWindow cover(40, 30, 240, 200, true);
  auto by_window = Grab(painted.window(), area, kWindow);
  ASSERT_TRUE(by_window.has_value()) << by_window.error().Message();
  EXPECT_EQ(Mismatches(*by_window, painted.image()), 0);
  auto by_screen = Grab(painted.window(), area, kScreen);
  ASSERT_TRUE(by_screen.has_value());
  EXPECT_TRUE(IsBlank(by_screen->View()));

  Capturer capturer;
  auto first = capturer.Capture(painted.window(), area);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(Mismatches(*first, painted.image()), 0);
  EXPECT_EQ(capturer.Preferred(), kWindow);
  auto again = capturer.Capture(painted.window(), area);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(capturer.Preferred(), kWindow);
}

TEST_F(CaptureWinTest, BlankWindowIsReportedBlankWithoutError) {
  OwnWindow black(80, 60, 64, 48, true);
  Capturer capturer;
  auto img = capturer.Capture(black.window(), black.Area());
  ASSERT_TRUE(img.has_value()) << img.error().Message();
  EXPECT_TRUE(IsBlank(img->View()));
  EXPECT_EQ(capturer.Preferred(), kScreen);  // both blank: no switch
  auto probes = capturer.Diagnose(black.window(), black.Area());
  ASSERT_EQ(probes.size(), 2u);
  for (const Probe& p : probes) {
    SCOPED_TRACE(p.method);
    EXPECT_EQ(p.error, "");
    EXPECT_TRUE(p.blank);
  }
}

TEST_F(CaptureWinTest, DiagnosisAndErrors) {
  FakeClient c(dir_, "client", {"--width", "200", "--height", "150"}, FakeClient::kDumpPixels);
  desktop::Window w = Start(c, *clients::ForServer(""));
  ASSERT_NE(w, 0u);
  auto area = desktop_.pointer->ClientRect(w);
  ASSERT_TRUE(area.has_value());
  Capturer capturer;
  auto probes = capturer.Diagnose(w, *area);
  ASSERT_EQ(probes.size(), 2u);
  EXPECT_EQ(probes[0].method, kScreen);
  EXPECT_EQ(probes[1].method, kWindow);
  for (const Probe& p : probes) {
    SCOPED_TRACE(p.method);
    EXPECT_EQ(p.error, "");
    // Under Wine the window method's picture of another process is black
    // (see above).
    if (p.method == kScreen || !UnderWine()) {
      EXPECT_FALSE(p.blank);
    }
    EXPECT_EQ(p.snapshot.Width(), 200);
    auto preview = NewPreview(p.snapshot.View(), 100);
    ASSERT_TRUE(preview.has_value());
    EXPECT_DOUBLE_EQ(preview->scale, 0.5);
  }
  auto img = capturer.Capture(w, *area);
  ASSERT_TRUE(img.has_value());
  EXPECT_EQ(capturer.Preferred(), kScreen);

  struct Row {
    const char* name;
    Rect area;
    Method method;
    std::string error;
  } rows[] = {{"minimised (no area)", Rect{area->x, area->y, 0, 0}, kScreen, "empty client area"},
              {"no height", Rect{area->x, area->y, 10, 0}, kWindow, "empty client area"},
              {"unknown method", *area, "camera", "unknown capture method"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    auto g = Grab(w, r.area, r.method);
    ASSERT_FALSE(g.has_value());
    EXPECT_EQ(g.error().Message(), r.error);
  }
  // A minimised client really has no client area.
  ShowWindow(reinterpret_cast<HWND>(w), SW_MINIMIZE);
  std::this_thread::sleep_for(200ms);
  auto gone = desktop_.pointer->ClientRect(w);
  ASSERT_TRUE(gone.has_value());
  EXPECT_TRUE(gone->Empty());
  auto g = capturer.Capture(w, *gone);
  ASSERT_FALSE(g.has_value());
  EXPECT_EQ(g.error().Message(), "empty client area");
}

}  // namespace
}  // namespace vantor::capture
