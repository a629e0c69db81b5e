// Both capture methods against a window on a real (virtual) X display, run
// through tests/support/with-x; the scaler and previews without one.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "analyser/calibrate.h"
#include "analyser/copy.h"
#include "analyser/frame.h"
#include "capture/capture.h"
#include "capture/pixels.h"
#include "clients/clients.h"
#include "desktop/desktop.h"
#include "support/capture_pattern.h"
#include "support/fake_client.h"
#include "support/managed_windows_linux.h"
#include "support/substitute_login.h"
#include "tools/panelgen/panelgen.h"

// Last: Xlib's macros (None, Bool) clash with the test framework.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace vantor::capture {
namespace {

using namespace std::chrono_literals;
using testing::Mismatches;

// A window of the test's own that paints a known pattern: the reference the
// captures are compared with pixel for pixel.
class Painted {
 public:
  // `over`: a window the window manager leaves alone, put exactly there.
  // `depth`: 24 (the screen's) or 32 (a window with an alpha channel).
  Painted(int w, int h, bool blank, const Rect* over = nullptr, int depth = 24)
      : w_(w), h_(h), blank_(blank) {
    XInitThreads();  // the painter thread shares the connection
    d_ = XOpenDisplay(nullptr);
    XVisualInfo vi{};
    if (depth != 24 && XMatchVisualInfo(d_, DefaultScreen(d_), depth, TrueColor, &vi)) {
      colormap_ = XCreateColormap(d_, DefaultRootWindow(d_), vi.visual, AllocNone);
      XSetWindowAttributes swa{};
      swa.colormap = colormap_;
      swa.border_pixel = 0;
      swa.background_pixel = 0xff000000;
      win_ = XCreateWindow(d_, DefaultRootWindow(d_), over ? over->x : 50, over ? over->y : 40,
                           static_cast<unsigned>(w), static_cast<unsigned>(h), 0, depth,
                           InputOutput, vi.visual, CWColormap | CWBorderPixel | CWBackPixel, &swa);
      alpha_ = 0xff000000;
    } else {
      win_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), over ? over->x : 50,
                                 over ? over->y : 40, w, h, 0, 0, 0);
    }
    XWindowAttributes wa;
    XGetWindowAttributes(d_, win_, &wa);
    depth_ = wa.depth;
    if (over != nullptr) {
      XSetWindowAttributes swa{};
      swa.override_redirect = True;
      XChangeWindowAttributes(d_, win_, CWOverrideRedirect, &swa);
    }
    XSelectInput(d_, win_, ExposureMask);
    gc_ = XCreateGC(d_, win_, 0, nullptr);
    image_ = testing::CapturePattern(w, h, blank_);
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
    XDestroyWindow(d_, win_);
    if (colormap_ != 0) XFreeColormap(d_, colormap_);
    XCloseDisplay(d_);
    // The next window made here gets this one's id.
    testing::WaitUnmanaged({win_});
  }
  desktop::Window Window() const { return win_; }
  Rect Area() const {
    int x = 0, y = 0;
    ::Window child;
    XTranslateCoordinates(d_, win_, DefaultRootWindow(d_), 0, 0, &x, &y, &child);
    return {x, y, w_, h_};
  }
  const Image& Picture() const { return image_; }
  int Depth() const { return depth_; }

  // Another picture, the gradient moved by `shift` pixels, drawn at the
  // size given (width, height) when one is; shown again first when hidden.
  void Redraw(int shift, std::optional<std::pair<int, int>> size = std::nullopt) {
    {
      std::lock_guard lock(mu_);
      if (size) {
        w_ = size->first;
        h_ = size->second;
        XResizeWindow(d_, win_, static_cast<unsigned>(w_), static_cast<unsigned>(h_));
      }
      image_ =
          Image::From(testing::CapturePattern(w_ + shift, h_, blank_).Crop({shift, 0, w_, h_}));
      XMapWindow(d_, win_);
      XSync(d_, False);
    }
    // A window manager maps it in its own time: drawn once it is shown.
    EXPECT_TRUE(vantor::testing::Until([&] {
      std::lock_guard lock(mu_);
      XWindowAttributes wa;
      return XGetWindowAttributes(d_, win_, &wa) && wa.map_state == IsViewable && wa.width == w_ &&
             wa.height == h_;
    }));
    Paint();
  }
  void Hide() {
    std::lock_guard lock(mu_);
    XUnmapWindow(d_, win_);
    XSync(d_, False);
  }

 private:
  void Paint() {
    std::lock_guard lock(mu_);
    for (int y = 0; y < h_; ++y) {
      for (int x = 0; x < w_; ++x) {
        Pixel p = image_.At(x, y);
        XSetForeground(d_, gc_, alpha_ | (p.r << 16) | (p.g << 8) | p.b);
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
  Colormap colormap_ = 0;
  unsigned long alpha_ = 0;
  int depth_ = 0;
  GC gc_;
  int w_, h_;
  bool blank_;
  Image image_;
  std::atomic<bool> stop_{false};
  std::thread painter_;
};

// Where a window manager's frame puts the window is not known in advance; the
// area is read after mapping.
TEST(CaptureX11Test, BothMethodsReturnTheClientAreaPixelForPixel) {
  struct Row {
    const char* name;
    int depth;
  } rows[] = {{"screen depth", 24}, {"with alpha channel", 32}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Painted win(120, 90, false, nullptr, r.depth);
    ASSERT_EQ(win.Depth(), r.depth);
    for (const Method& m : {kScreen, kWindow}) {
      SCOPED_TRACE(m);
      auto img = Grab(win.Window(), win.Area(), m);
      ASSERT_TRUE(img.has_value()) << img.error().Message();
      ASSERT_EQ(img->Width(), 120);
      ASSERT_EQ(img->Height(), 90);
      EXPECT_EQ(Mismatches(*img, win.Picture()), 0);
    }
  }
}

// The parts a tick captures, against the same parts cut from a whole capture
// and from what was painted, pixel for pixel.
TEST(CaptureX11Test, PartOfTheAreaIsThatPartOfTheWhole) {
  for (int depth : {24, 32}) {
    Painted win(120, 90, false, nullptr, depth);
    for (const Method& m : {kScreen, kWindow}) {
      auto whole = Grab(win.Window(), win.Area(), m);
      ASSERT_TRUE(whole.has_value()) << whole.error().Message();
      for (const testing::PartRow& row : testing::PartRows(120, 90)) {
        SCOPED_TRACE(std::string(row.name) + ", " + m + ", depth " + std::to_string(depth));
        auto part = GrabPart(win.Window(), win.Area(), row.part, m);
        if (row.want.Empty()) {
          EXPECT_FALSE(part.has_value());
          continue;
        }
        ASSERT_TRUE(part.has_value()) << part.error().Message();
        ASSERT_EQ(part->Width(), row.want.width);
        ASSERT_EQ(part->Height(), row.want.height);
        EXPECT_EQ(Mismatches(*part, Image::From(whole->Crop(row.want))), 0);
        EXPECT_EQ(Mismatches(*part, Image::From(win.Picture().Crop(row.want))), 0);
      }
    }
  }
}

// The window method reads the pixmap it named for the window as long as the
// window keeps its size and stays shown: later drawing shows, and a window
// resized, or hidden and shown again (each gives it a new pixmap), shows its
// new picture rather than the one from before.
TEST(CaptureX11Test, WindowMethodFollowsTheWindowThroughChanges) {
  Painted win(120, 90, false);
  auto first = GrabPart(win.Window(), win.Area(), {0, 0, 120, 90}, kWindow);
  ASSERT_TRUE(first.has_value()) << first.error().Message();
  EXPECT_EQ(Mismatches(*first, win.Picture()), 0);
  struct Row {
    const char* name;
    std::function<void()> change;
  } rows[] = {
      {"drawn anew", [&] { win.Redraw(1); }},
      {"resized", [&] { win.Redraw(2, std::pair{140, 100}); }},
      {"hidden and shown again", [&] { win.Hide(), win.Redraw(3); }},
      {"resized back", [&] { win.Redraw(4, std::pair{120, 90}); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.change();
    Rect area = win.Area();
    auto got = GrabPart(win.Window(), area, {0, 0, area.width, area.height}, kWindow);
    ASSERT_TRUE(got.has_value()) << got.error().Message();
    EXPECT_EQ(Mismatches(*got, win.Picture()), 0);
  }
}

// The substitute official client on the display, found and in front.
class CaptureX11ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto d = desktop::OpenSystemDesktop();
    ASSERT_TRUE(d.has_value()) << d.error().Message();
    desktop_ = std::move(*d);
  }

  desktop::Window Start() {
    desktop::Window w = 0;
    for (int i = 0; i < 400 && w == 0; ++i) {
      if (auto found = desktop_.desktop->FindWindow(*clients::ForServer(""))) {
        w = *found;
      } else {
        std::this_thread::sleep_for(25ms);
      }
    }
    if (w != 0 && !desktop_.desktop->Focus(w)) return 0;
    return w;
  }

  vantor::testing::TempDir dir_;
  desktop::Parts desktop_;
};

// The substitute game client's login screen (text, fields, background),
// against the pixels it drew, with both methods.
TEST_F(CaptureX11ClientTest, BothMethodsReturnItsDrawing) {
  vantor::testing::FakeClient c(dir_, "client",
                                {"--width", "420", "--height", "300", "--email", "bob@example.com"},
                                vantor::testing::FakeClient::kDumpPixels);
  desktop::Window w = Start();
  ASSERT_NE(w, 0u);
  for (int i = 0; i < 200 && c.Drawn().empty(); ++i) std::this_thread::sleep_for(25ms);
  std::this_thread::sleep_for(200ms);  // the window manager's last moves
  auto area = desktop_.pointer->ClientRect(w);
  ASSERT_TRUE(area.has_value()) << area.error().Message();
  Image drawn = c.Drawn();
  ASSERT_EQ(drawn.Width(), 420);
  ASSERT_EQ(drawn.Height(), 300);
  for (const Method& m : {kScreen, kWindow}) {
    SCOPED_TRACE(m);
    auto img = Grab(w, *area, m);
    ASSERT_TRUE(img.has_value()) << img.error().Message();
    ASSERT_EQ(img->Width(), 420);
    ASSERT_EQ(img->Height(), 300);
    EXPECT_EQ(Mismatches(*img, drawn), 0);
  }
}

// In game, the substitute client shows a Hunt Analyser panel that grows by a
// hunting minute every 1.5 s: captured and read, it says what the client
// recorded; its copied text (Ctrl+C) and the same capture teach the reader
// its glyphs, as the live hunt's set-up does with the real game.
TEST_F(CaptureX11ClientTest, AnalyserPanelReadsAsItsRecord) {
  vantor::testing::FakeClient c(
      dir_, "client",
      {"--in-game", "--panel", "--panel-minute", "1500", "--width", "520", "--height", "400"});
  desktop::Window w = Start();
  ASSERT_NE(w, 0u);
  auto minutes = [](const Json& r) -> int64_t {
    return r.contains("panel") ? r["panel"].value("session_seconds", int64_t(-1)) / 60 : -1;
  };
  c.WaitFor([&](const Json& r) { return minutes(r) >= 2; });
  std::this_thread::sleep_for(200ms);  // the paint that goes with the record
  auto area = desktop_.pointer->ClientRect(w);
  ASSERT_TRUE(area.has_value()) << area.error().Message();

  // The panel sits at the top right, 8 pixels in, as panelgen draws it.
  panelgen::Panel shape;
  shape.lines = panelgen::SoloLines(analyser::Reading{});
  Image sample = panelgen::Render(shape).picture;
  Rect crop{area->width - sample.Width() - 8, 8, sample.Width(), sample.Height()};

  // A minute may turn between two looks: take the capture and the record
  // again until both sides of the capture agree on the minute.
  std::optional<analyser::Reading> read;
  Json before, after;
  Image shot;
  for (int attempt = 0; attempt < 5; ++attempt) {
    before = c.Record();
    auto img = Grab(w, *area, kScreen);
    ASSERT_TRUE(img.has_value()) << img.error().Message();
    after = c.Record();
    if (minutes(before) == minutes(after)) {
      shot = std::move(*img);
      read = analyser::Read(shot.View().Crop(crop), analyser::DefaultGlyphs());
      break;
    }
  }
  ASSERT_TRUE(read.has_value());
  auto recorded = analyser::ReadingFromJson(after["panel"]);
  ASSERT_TRUE(recorded.has_value()) << recorded.error().Message();
  EXPECT_GE(recorded->session_seconds, 120);
  EXPECT_EQ(read->session_seconds, recorded->session_seconds);
  EXPECT_EQ(read->values, recorded->values);

  // Ctrl+C copies the panel's text; with a capture of the same minute it
  // teaches the reader the value font.
  for (int attempt = 0; attempt < 5; ++attempt) {
    before = c.Record();
    int copies = vantor::testing::CountEvents(before, "copy_panel");
    auto img = Grab(w, *area, kScreen);
    ASSERT_TRUE(img.has_value());
    ASSERT_TRUE(desktop_.desktop->Copy().has_value());
    Json copied = c.WaitFor(
        [&](const Json& r) { return vantor::testing::CountEvents(r, "copy_panel") > copies; });
    ASSERT_GT(vantor::testing::CountEvents(copied, "copy_panel"), copies);
    int64_t copied_minute = copied["events"].back().value("minutes", int64_t(-1));
    auto text = desktop_.desktop->ReadClipboard();
    ASSERT_TRUE(text.has_value()) << text.error().Message();
    ASSERT_TRUE(analyser::IsSoloCopy(*text)) << *text;
    if (copied_minute != minutes(before)) continue;  // the minute turned: again
    auto taught = analyser::Calibrate(img->View().Crop(crop), *text, analyser::Glyphs{});
    ASSERT_TRUE(taught.has_value()) << taught.error().Message();
    auto reread = analyser::Read(img->View().Crop(crop), taught->glyphs);
    ASSERT_TRUE(reread.has_value());
    EXPECT_EQ(reread->values,
              analyser::Read(img->View().Crop(crop), analyser::DefaultGlyphs())->values);
    return;
  }
  FAIL() << "the panel's minute turned at every copy";
}

// The window method reads the window's own painting: another window on top
// of it shows in the screen copy, not in the window's.
TEST(CaptureX11Test, WindowMethodSeesACoveredWindow) {
  Painted win(100, 80, false);
  Rect area = win.Area();
  Painted cover(60, 40, true, &area);
  auto screen = Grab(win.Window(), area, kScreen);
  auto own = Grab(win.Window(), area, kWindow);
  ASSERT_TRUE(screen.has_value()) << screen.error().Message();
  ASSERT_TRUE(own.has_value()) << own.error().Message();
  EXPECT_EQ(Mismatches(*own, win.Picture()), 0);
  // Same size, so the difference can only be the cover.
  ASSERT_EQ(screen->Width(), 100);
  ASSERT_EQ(screen->Height(), 80);
  EXPECT_GT(Mismatches(*screen, win.Picture()), 0) << "the cover is not on the screen";
}

TEST(CaptureX11Test, CaptureFallsBackToTheWindowWhenTheScreenIsBlank) {
  Painted win(100, 80, false);
  Rect area = win.Area();
  Painted cover(100, 80, true, &area);  // the screen shows black there
  Capturer c;
  auto img = c.Capture(win.Window(), area);
  ASSERT_TRUE(img.has_value()) << img.error().Message();
  EXPECT_EQ(Mismatches(*img, win.Picture()), 0);
  EXPECT_EQ(c.Preferred(), kWindow);
  // And starts with the window from then on.
  auto again = c.Capture(win.Window(), area);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(c.Preferred(), kWindow);
}

TEST(CaptureX11Test, DiagnosisPreviewsDecodeAsJPEG) {
  Painted win(400, 300, false);
  Capturer c;
  auto probes = c.Diagnose(win.Window(), win.Area());
  ASSERT_EQ(probes.size(), 2u);
  for (const Probe& p : probes) {
    SCOPED_TRACE(p.method);
    ASSERT_EQ(p.error, "");
    EXPECT_FALSE(p.blank);
    EXPECT_GT(p.took.count(), 0);
    auto preview = NewPreview(p.snapshot.View(), 360);
    ASSERT_TRUE(preview.has_value()) << preview.error().Message();
    EXPECT_DOUBLE_EQ(preview->scale, 0.9);
    tjhandle tj = tjInitDecompress();
    int w = 0, h = 0, sub = 0, cs = 0;
    ASSERT_EQ(
        tjDecompressHeader3(tj, preview->jpeg.data(), preview->jpeg.size(), &w, &h, &sub, &cs), 0);
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    EXPECT_EQ(tjDecompress2(tj, preview->jpeg.data(), preview->jpeg.size(), rgb.data(), w, 0, h,
                            TJPF_RGB, 0),
              0);
    tjDestroy(tj);
    EXPECT_EQ(w, 360);
    EXPECT_EQ(h, 270);
  }
  EXPECT_EQ(c.Preferred(), kScreen);  // the diagnosis leaves the preference alone
}

TEST(CaptureX11Test, BlankWindowAndEmptyArea) {
  Painted win(64, 48, true);
  Capturer c;
  auto img = c.Capture(win.Window(), win.Area());
  ASSERT_TRUE(img.has_value());
  EXPECT_TRUE(IsBlank(img->View()));
  EXPECT_EQ(c.Preferred(), kScreen);  // both blank: no switch

  auto probes = c.Diagnose(win.Window(), Rect{0, 0, 0, 10});
  ASSERT_EQ(probes.size(), 2u);
  EXPECT_EQ(probes[0].method, kScreen);
  EXPECT_EQ(probes[1].method, kWindow);
  for (const Probe& p : probes) EXPECT_EQ(p.error, "empty client area");
}

// Every length up to three turns of the sixteen-at-a-time body, so it, the
// four-at-a-time rest and the single pixels at the end are all checked, each
// alone and after the others.
TEST(PixelsTest, BgrxToRgbaSwapsRedAndBlueAndSetsAlpha) {
  for (size_t n = 0; n <= 51; ++n) {
    SCOPED_TRACE(n);
    std::vector<uint8_t> src(4 * n), dst(4 * n + 4, 0xee);
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 37 + 5);
    BgrxToRgba(src.data(), dst.data(), n);
    for (size_t i = 0; i < n; ++i) {
      EXPECT_EQ(dst[4 * i], src[4 * i + 2]);
      EXPECT_EQ(dst[4 * i + 1], src[4 * i + 1]);
      EXPECT_EQ(dst[4 * i + 2], src[4 * i]);
      EXPECT_EQ(dst[4 * i + 3], 255);
    }
    EXPECT_EQ(dst[4 * n], 0xee);  // nothing written past the end
  }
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
    EXPECT_DOUBLE_EQ(p->scale, r.scale);
    tjhandle tj = tjInitDecompress();
    int w = 0, h = 0, sub = 0, cs = 0;
    ASSERT_EQ(tjDecompressHeader3(tj, p->jpeg.data(), p->jpeg.size(), &w, &h, &sub, &cs), 0);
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
