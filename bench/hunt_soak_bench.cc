// Hours of one live hunt, tick by tick, against the substitute client: its
// analyser moves one game minute every `--minute-ms` of real time (1000 by
// default, the test build's clock) and the watcher ticks once per game
// minute, for `--hours` game hours (12 by default). Prints the growth of
// resident memory after the first hour, the open descriptors before and
// after, the journals' bytes per hunt hour and each tick's CPU time. Needs an
// X display with a window manager: bench/hunt_soak starts one.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "analyser/reading.h"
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

constexpr int kWidth = 1920, kHeight = 1080;

int64_t ThreadCpuNanos() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

// Resident memory in bytes, from the kernel's own count.
int64_t Resident() {
  std::ifstream statm("/proc/self/statm");
  int64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

int OpenDescriptors() {
  int n = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    ++n;
  }
  return n;
}

int64_t FolderBytes(const std::filesystem::path& dir) {
  int64_t total = 0;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file(ec)) total += static_cast<int64_t>(it->file_size(ec));
  }
  return total;
}

class WindowHud final : public hunt::HudDisplay {
 public:
  explicit WindowHud(std::unique_ptr<overlay::HudWindow> w) : w_(std::move(w)) {}
  Result<void> Show(vantor::Point at, const Image& panel) override { return w_->Show(at, panel); }
  void Raise() override { w_->Raise(); }
  void Hide() override { w_->Hide(); }

 private:
  std::unique_ptr<overlay::HudWindow> w_;
};

int Run(int hours, int minute_ms) {
  testing::TempDir dir;
  testing::FakeClient client(
      dir, "client",
      {"--in-game", "--panel", "--panel-minute", std::to_string(minute_ms), "--width",
       std::to_string(kWidth), "--height", std::to_string(kHeight)});
  auto system = desktop::OpenSystemDesktop();
  if (!system) return std::fprintf(stderr, "%s\n", system.error().Message().c_str()), 1;
  auto windows = hunt::SystemClientWindows(*system);
  auto hud = overlay::HudWindow::Open();
  if (!hud) return std::fprintf(stderr, "%s\n", hud.error().Message().c_str()), 1;
  auto settings = hunt::LoadSettings(dir / "hunt.json");
  if (!settings) return std::fprintf(stderr, "%s\n", settings.error().Message().c_str()), 1;
  const clients::Profile official = *clients::ForServer("");
  for (int i = 0; i < 3000 && !windows->FindWindow(official); ++i)
    std::this_thread::sleep_for(20ms);
  if (!windows->FindWindow(official)) return std::fprintf(stderr, "no client window\n"), 1;

  // The hunt's clock runs as the substitute's analyser does: a game minute
  // every `minute_ms`.
  const auto start = std::chrono::steady_clock::now();
  const auto wall = std::chrono::system_clock::now();
  auto now = [&] {
    auto real = std::chrono::steady_clock::now() - start;
    return wall + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                      real * (60000.0 / minute_ms));
  };
  Tasks tasks;
  hunt::Watcher watcher({.windows = windows,
                         .capturer = hunt::HuntCapturer(),
                         .hud = std::make_shared<WindowHud>(std::move(*hud)),
                         .journals = hunt::FileJournals(dir / "hunts"),
                         .push = [](const hunt::State&) {},
                         .now = now,
                         .every = 24h},
                        **settings, tasks);
  panelgen::Panel shape;
  shape.lines = panelgen::SoloLines(analyser::Reading{});
  Image sample = panelgen::Render(shape).picture;
  hunt::Box box{kWidth - sample.Width() - 8, 8, sample.Width(), sample.Height()};
  if (auto r = watcher.SetCrop(box, {kWidth, kHeight}, official); !r) {
    return std::fprintf(stderr, "%s\n", r.error().Message().c_str()), 1;
  }
  if (auto r = watcher.Start(official); !r) {
    return std::fprintf(stderr, "%s\n", r.error().Message().c_str()), 1;
  }

  const int ticks = hours * 60;
  std::vector<double> cpu_ms;
  int64_t resident_after_first_hour = 0, resident_end = 0;
  int descriptors_after_first_hour = 0, reading = 0;
  const int descriptors_start = OpenDescriptors();
  auto next = std::chrono::steady_clock::now();
  for (int i = 0; i < ticks; ++i) {
    int64_t before = ThreadCpuNanos();
    hunt::State s = watcher.Tick();
    cpu_ms.push_back(static_cast<double>(ThreadCpuNanos() - before) / 1e6);
    if (s.status == hunt::kStatusReading) ++reading;
    if (i == 59) {
      resident_after_first_hour = Resident();
      descriptors_after_first_hour = OpenDescriptors();
    }
    next += std::chrono::milliseconds(minute_ms);
    std::this_thread::sleep_until(next);
  }
  resident_end = Resident();
  const int descriptors_end = OpenDescriptors();
  (void)watcher.Stop();
  const int64_t journals = FolderBytes(dir / "hunts");

  std::vector<double> sorted = cpu_ms;
  std::sort(sorted.begin(), sorted.end());
  double sum = 0;
  for (double v : cpu_ms) sum += v;
  auto at = [&](double q) { return sorted[static_cast<size_t>(q * (sorted.size() - 1))]; };
  std::printf("%d hunt hours, %d ticks (%d read the analyser)\n", hours, ticks, reading);
  std::printf(
      "resident memory: %.2f MB after the first hour, %.2f MB at the end: %+.3f MB "
      "(goal at most +1)\n",
      resident_after_first_hour / 1e6, resident_end / 1e6,
      (resident_end - resident_after_first_hour) / 1e6);
  std::printf("open descriptors: %d at the start, %d after the first hour, %d at the end\n",
              descriptors_start, descriptors_after_first_hour, descriptors_end);
  std::printf("journals: %.1f KB per hunt hour\n", journals / 1e3 / hours);
  std::printf("tick CPU: mean %.3f ms, median %.3f, 99th percentile %.3f, most %.3f\n",
              sum / static_cast<double>(cpu_ms.size()), at(0.5), at(0.99), sorted.back());
  return 0;
}

}  // namespace
}  // namespace vantor

int main(int argc, char** argv) {
  int hours = 12, minute_ms = 1000;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--hours") hours = std::atoi(argv[i + 1]);
    if (a == "--minute-ms") minute_ms = std::atoi(argv[i + 1]);
  }
  if (hours <= 0 || minute_ms <= 0) {
    std::fprintf(stderr, "usage: hunt_soak_bench [--hours N] [--minute-ms MS]\n");
    return 2;
  }
  return vantor::Run(hours, minute_ms);
}
