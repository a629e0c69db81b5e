// One tick of the live hunt on a game client of 1920x1080 and of 3840x2160,
// as the watcher runs it every second: find the window, capture the marked
// analyser, read it, feed the tracker, build the HUD and hand it to the HUD
// window when it changed. Reported as CPU time of the whole process (the HUD
// window's own thread included), with the capture's share apart and its
// bytes, beside the reader's Read of the same crop alone. Needs an X display
// of at least 4000x2300 with a window manager: bench/hunt_tick starts one.
#include <time.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <optional>
#include <thread>

#include "analyser/frame.h"
#include "analyser/glyphs.h"
#include "base/tasks.h"
#include "clients/clients.h"
#include "desktop/desktop.h"
#include "hunt/hunting.h"
#include "hunt/journal.h"
#include "hunt/settings.h"
#include "hunt/watcher.h"
#include "overlay/hud_window.h"
#include "support/fake_client.h"
#include "support/temp_dir.h"
#include "tools/panelgen/panelgen.h"

namespace vantor {
namespace {

using namespace std::chrono_literals;

int64_t CpuNanos(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

// The system's capturer, with the CPU time this process spends in it.
class TimedCapturer final : public hunt::ClientCapturer {
 public:
  explicit TimedCapturer(std::shared_ptr<hunt::ClientCapturer> c) : c_(std::move(c)) {}
  Result<Image> Capture(desktop::Window w, const Rect& area) override {
    int64_t start = CpuNanos(CLOCK_THREAD_CPUTIME_ID);
    auto img = c_->Capture(w, area);
    spent += CpuNanos(CLOCK_THREAD_CPUTIME_ID) - start;
    if (img) bytes += static_cast<int64_t>(img->Pixels().size());
    return img;
  }
  Result<Image> CapturePart(desktop::Window w, const Rect& area, const Rect& part) override {
    int64_t start = CpuNanos(CLOCK_THREAD_CPUTIME_ID);
    auto img = c_->CapturePart(w, area, part);
    spent += CpuNanos(CLOCK_THREAD_CPUTIME_ID) - start;
    if (img) bytes += static_cast<int64_t>(img->Pixels().size());
    return img;
  }
  std::vector<capture::Probe> Diagnose(desktop::Window w, const Rect& area) override {
    return c_->Diagnose(w, area);
  }
  std::atomic<int64_t> spent{0};
  std::atomic<int64_t> bytes{0};  // of the captures made

 private:
  std::shared_ptr<hunt::ClientCapturer> c_;
};

// The HUD window itself, opened once.
class WindowOverlay final : public hunt::HudDisplay {
 public:
  explicit WindowOverlay(std::unique_ptr<overlay::HudWindow> w) : w_(std::move(w)) {}
  Result<void> Show(vantor::Point at, const Image& panel) override { return w_->Show(at, panel); }
  void Raise() override { w_->Raise(); }
  void Hide() override { w_->Hide(); }

 private:
  std::unique_ptr<overlay::HudWindow> w_;
};

// The analyser's place on the client: the substitute draws it at the top
// right, 8 pixels in.
hunt::Box PanelBox(int width) {
  panelgen::Panel shape;
  shape.lines = panelgen::SoloLines(analyser::Reading{});
  Image sample = panelgen::Render(shape).picture;
  return {width - sample.Width() - 8, 8, sample.Width(), sample.Height()};
}

struct Scene {
  int width, height;
  testing::TempDir dir;
  std::unique_ptr<testing::FakeClient> client;
  std::shared_ptr<hunt::ClientWindows> desktop;
  std::shared_ptr<TimedCapturer> capturer;
  std::unique_ptr<hunt::Settings> settings;
  Tasks tasks;
  std::unique_ptr<hunt::Watcher> watcher;
  clients::Profile official = *clients::ForServer("");
  std::string error;

  Scene(int client_width, int client_height) : width(client_width), height(client_height) {
    client = std::make_unique<testing::FakeClient>(
        dir, "client",
        std::vector<std::string>{"--in-game", "--panel", "--width", std::to_string(width),
                                 "--height", std::to_string(height)});
    auto system = desktop::OpenSystemDesktop();
    if (!system) {
      error = system.error().Message();
      return;
    }
    desktop = hunt::SystemClientWindows(*system);
    capturer = std::make_shared<TimedCapturer>(hunt::HuntCapturer());
    auto hud = overlay::HudWindow::Open();
    if (!hud) {
      error = hud.error().Message();
      return;
    }
    auto loaded = hunt::LoadSettings(dir / "hunt.json");
    if (!loaded) {
      error = loaded.error().Message();
      return;
    }
    settings = std::move(*loaded);
    watcher = std::make_unique<hunt::Watcher>(
        hunt::WatchSetup{.windows = desktop,
                         .capturer = capturer,
                         .hud = std::make_shared<WindowOverlay>(std::move(*hud)),
                         .journals = hunt::FileJournals(dir / "hunts"),
                         .push = [](const hunt::State&) {},
                         .every = 1h},
        *settings, tasks);
    desktop::Window w = 0;
    for (int i = 0; i < 500 && w == 0; ++i) {
      if (auto found = desktop->FindWindow(official)) w = *found;
      std::this_thread::sleep_for(20ms);
    }
    if (w == 0) {
      error = "the substitute client did not show";
      return;
    }
    std::this_thread::sleep_for(500ms);  // mapped, placed and painted
    if (auto r = watcher->SetCrop(PanelBox(width), {width, height}, official); !r) {
      error = r.error().Message();
      return;
    }
    (void)watcher->SetCorner(official, "top-right");
    // The loop's own first tick runs at once; later ones are the benchmark's.
    if (auto r = watcher->Start(official); !r) error = r.error().Message();
    std::this_thread::sleep_for(300ms);
  }
  ~Scene() {
    if (watcher) (void)watcher->Stop();
  }
};

// Made by the first benchmark that needs it and ended by main once every
// benchmark has run, so the substitute client and the watcher's thread stop
// with the bench instead of outliving it.
std::unique_ptr<Scene> the_scene;

// One client at a time: the scene of another size replaces the last one.
Scene& TheScene(int width, int height) {
  if (!the_scene || the_scene->width != width || the_scene->height != height) {
    the_scene.reset();
    the_scene = std::make_unique<Scene>(width, height);
  }
  return *the_scene;
}

void WholeTick(benchmark::State& state, int width, int height) {
  Scene& s = TheScene(width, height);
  if (!s.error.empty()) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  int64_t capture_before = s.capturer->spent, bytes_before = s.capturer->bytes;
  int64_t cpu_before = CpuNanos(CLOCK_PROCESS_CPUTIME_ID);
  std::string status;
  for (auto _ : state) {
    hunt::State st = s.watcher->Tick();
    status = st.status;
  }
  double n = static_cast<double>(state.iterations());
  double cpu_ms = (CpuNanos(CLOCK_PROCESS_CPUTIME_ID) - cpu_before) / 1e6 / n;
  double capture_ms = (s.capturer->spent - capture_before) / 1e6 / n;
  state.counters["process_cpu_ms"] = cpu_ms;
  state.counters["capture_cpu_ms"] = capture_ms;
  state.counters["outside_capture_cpu_ms"] = cpu_ms - capture_ms;
  state.counters["captured_bytes"] = static_cast<double>(s.capturer->bytes - bytes_before) / n;
  if (status != hunt::kStatusReading) state.SkipWithError(("status " + status).c_str());
}

void BM_WholeTick1080(benchmark::State& state) { WholeTick(state, 1920, 1080); }
BENCHMARK(BM_WholeTick1080)->Unit(benchmark::kMillisecond)->MinTime(3);
void BM_WholeTick2160(benchmark::State& state) { WholeTick(state, 3840, 2160); }
BENCHMARK(BM_WholeTick2160)->Unit(benchmark::kMillisecond)->MinTime(3);

// The reader alone on the analyser cut from a capture of the same client.
void BM_ReadCrop(benchmark::State& state) {
  Scene& s = TheScene(1920, 1080);
  if (!s.error.empty()) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  auto w = s.desktop->FindWindow(s.official);
  auto area = w ? s.desktop->ClientRect(*w) : Result<Rect>(Errorf("no client"));
  auto shot = area ? s.capturer->Capture(*w, *area) : Result<Image>(area.error());
  if (!shot) {
    state.SkipWithError(shot.error().Message().c_str());
    return;
  }
  ImageView crop = shot->View().Crop(PanelBox(s.width).Rect());
  const analyser::Glyphs glyphs = analyser::DefaultGlyphs();
  for (auto _ : state) benchmark::DoNotOptimize(analyser::Read(crop, glyphs));
}
BENCHMARK(BM_ReadCrop)->Unit(benchmark::kMicrosecond)->MinTime(2);

}  // namespace
}  // namespace vantor

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  vantor::the_scene.reset();
  return 0;
}
