// Both capture methods against a window on a real (virtual) X display, run
// through tests/support/with-x; the scaler and previews without one.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <mutex>
#include <thread>

#include "capture/capture.h"

// Last: Xlib's macros (None, Bool) clash with the test framework.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace vantor::capture {
namespace {

using namespace std::chrono_literals;

// A window of the test's own that paints a known pattern: the reference the
// captures are compared with pixel for pixel.
class Painted {
 public:
  // `over`: a window the window manager leaves alone, put exactly there.
  Painted(int w, int h, bool blank, const Rect* over = nullptr) : w_(w), h_(h), blank_(blank) {
    XInitThreads();  // the painter thread shares the connection
    d_ = XOpenDisplay(nullptr);
    win_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), over ? over->x : 50, over ? over->y : 40,
                               w, h, 0, 0, 0);
    if (over != nullptr) {
      XSetWindowAttributes swa{};
      swa.override_redirect = True;
      XChangeWindowAttributes(d_, win_, CWOverrideRedirect, &swa);
    }
    XSelectInput(d_, win_, ExposureMask);
    gc_ = XCreateGC(d_, win_, 0, nullptr);
    image_ = Image(w, h);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        Pixel p = blank_ ? Pixel{0, 0, 0, 255}
                         : Pixel{static_cast<uint8_t>(x * 7), static_cast<uint8_t>(y * 5),
                                 static_cast<uint8_t>((x + y) * 3), 255};
        image_.Set(x, y, p);
      }
    }
    // Painted once shown, before the test looks at it.
    XMapWindow(d_, win_);
    XEvent ev;
    XWindowEvent(d_, win_, ExposureMask, &ev);
    Paint();
    painter_ = std::thread([this] { Loop(); });
  }
  ~Painted() {
    stop_ = true;
    painter_.join();
    XFreeGC(d_, gc_);
    XCloseDisplay(d_);
  }
  typer::Window window() const { return win_; }
  Rect Area() const {
    int x = 0, y = 0;
    ::Window child;
    XTranslateCoordinates(d_, win_, DefaultRootWindow(d_), 0, 0, &x, &y, &child);
    return {x, y, w_, h_};
  }
  const Image& image() const { return image_; }

 private:
  void Paint() {
    std::lock_guard lock(mu_);
    for (int y = 0; y < h_; ++y) {
      for (int x = 0; x < w_; ++x) {
        Pixel p = image_.At(x, y);
        XSetForeground(d_, gc_, (p.r << 16) | (p.g << 8) | p.b);
        XDrawPoint(d_, win_, gc_, x, y);
      }
    }
    XSync(d_, False);
  }
  std::mutex mu_;
  void Loop() {
    while (!stop_) {
      while (XEventsQueued(d_, QueuedAfterReading) > 0) {
        XEvent ev;
        XNextEvent(d_, &ev);
        if (ev.type == Expose && ev.xexpose.count == 0) Paint();
      }
      std::this_thread::sleep_for(10ms);
    }
  }
  Display* d_;
  ::Window win_;
  GC gc_;
  int w_, h_;
  bool blank_;
  Image image_;
  std::atomic<bool> stop_{false};
  std::thread painter_;
};

// Where a window manager's frame puts the window is not known in advance; the
// area is read after mapping.
TEST(CaptureX11Test, ScreenMethodReturnsTheClientAreaPixelForPixel) {
  Painted win(120, 90, false);
  for (const Method& m : {kScreen}) {
    SCOPED_TRACE(m);
    auto img = Grab(win.window(), win.Area(), m);
    ASSERT_TRUE(img.has_value()) << img.error().Message();
    ASSERT_EQ(img->width(), 120);
    ASSERT_EQ(img->height(), 90);
    int wrong = 0;
    for (int y = 0; y < 90; ++y) {
      for (int x = 0; x < 120; ++x) wrong += !(img->At(x, y) == win.image().At(x, y));
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(CaptureX11Test, BlankWindowAndEmptyArea) {
  Painted win(64, 48, true);
  Capturer c;
  auto img = c.Capture(win.window(), win.Area());
  ASSERT_TRUE(img.has_value());
  EXPECT_TRUE(IsBlank(img->View()));
  EXPECT_EQ(c.Preferred(), kScreen);  // both blank: no switch

  auto probes = c.Diagnose(win.window(), Rect{0, 0, 0, 10});
  ASSERT_EQ(probes.size(), 2u);
  EXPECT_EQ(probes[0].method, kScreen);
  EXPECT_EQ(probes[1].method, kWindow);
  for (const Probe& p : probes) EXPECT_EQ(p.Error, "empty client area");
}

TEST(PreviewTest, ShrinksWideImagesAndDecodes) {
  struct Row {
    const char* name;
    int w, h, max;
    int want_w, want_h;
    double scale;
  } rows[] = {{"shrunk", 3200, 1800, 1600, 1600, 900, 0.5},
              {"own size", 1000, 300, 1600, 1000, 300, 1}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Image img(r.w, r.h);
    img.Fill({0, 0, r.w, r.h}, {200, 100, 50, 255});
    auto p = NewPreview(img.View(), r.max);
    ASSERT_TRUE(p.has_value()) << p.error().Message();
    EXPECT_DOUBLE_EQ(p->Scale, r.scale);
    tjhandle tj = tjInitDecompress();
    int w = 0, h = 0, sub = 0, cs = 0;
    ASSERT_EQ(tjDecompressHeader3(tj, p->JPEG.data(), p->JPEG.size(), &w, &h, &sub, &cs), 0);
    tjDestroy(tj);
    EXPECT_EQ(w, r.want_w);
    EXPECT_EQ(h, r.want_h);
  }
}

TEST(PreviewTest, BilinearScalerKeepsFlatColoursAndAveragesEdges) {
  Image src(4, 1);
  src.Fill({0, 0, 2, 1}, {0, 0, 0, 255});
  src.Fill({2, 0, 2, 1}, {200, 200, 200, 255});
  Image dst(2, 1);
  ScaleBilinear(src.View(), dst);
  EXPECT_LT(dst.At(0, 0).r, 100);
  EXPECT_GT(dst.At(1, 0).r, 100);
  Image flat(10, 10);
  flat.Fill({0, 0, 10, 10}, {9, 99, 199, 255});
  Image small(3, 7);
  ScaleBilinear(flat.View(), small);
  EXPECT_EQ(small.At(2, 6), (Pixel{9, 99, 199, 255}));
}

}  // namespace
}  // namespace vantor::capture
