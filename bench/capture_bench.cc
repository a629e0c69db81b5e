// A full-HD capture by the screen method beside a plain copy of the same
// number of bytes (the floor any capture has to pay once) and the pixel
// conversion it ends with, and the time a login run spends beyond its fixed
// waits. Needs an X display of at least
// 1920x1080 with a window manager: bench/capture_and_login starts one.
#include <benchmark/benchmark.h>

#include <cstring>
#include <thread>
#include <vector>

#include "capture/capture.h"
#include "capture/pixels.h"
#include "desktop/desktop.h"
#include "support/borrow.h"
#include "support/fake_client.h"
#include "support/temp_dir.h"
#include "typer/run.h"

namespace vantor {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1920, kHeight = 1080;

void BM_ScreenCapture1080(benchmark::State& state) {
  const Rect area{0, 0, kWidth, kHeight};
  for (auto _ : state) {
    auto img = capture::Grab(0, area, capture::kScreen);
    if (!img) {
      state.SkipWithError(img.error().Message().c_str());
      return;
    }
    benchmark::DoNotOptimize(img->Row(0));
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kWidth} * kHeight * 4);
}
BENCHMARK(BM_ScreenCapture1080)->Unit(benchmark::kMillisecond)->MinTime(2);

// The same bytes into a fresh buffer each time, as a capture makes a fresh
// image each time.
void BM_Memcpy1080(benchmark::State& state) {
  std::vector<uint8_t> src(size_t{kWidth} * kHeight * 4, 7);
  for (auto _ : state) {
    std::vector<uint8_t> dst(src.size());
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(state.iterations() * int64_t(src.size()));
}
BENCHMARK(BM_Memcpy1080)->Unit(benchmark::kMillisecond)->MinTime(2);

// What a live-hunt tick captures: the analyser with its margin, a part of
// the client, beside a plain copy of as many bytes.
constexpr Rect kPart{1920 - 230, 0, 230, 260};

void BM_ScreenCapturePart(benchmark::State& state) {
  const Rect area{0, 0, kWidth, kHeight};
  for (auto _ : state) {
    auto img = capture::GrabPart(0, area, kPart, capture::kScreen);
    if (!img) {
      state.SkipWithError(img.error().Message().c_str());
      return;
    }
    benchmark::DoNotOptimize(img->Row(0));
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kPart.width} * kPart.height * 4);
}
BENCHMARK(BM_ScreenCapturePart)->Unit(benchmark::kMicrosecond)->MinTime(2);

void BM_MemcpyPart(benchmark::State& state) {
  std::vector<uint8_t> src(size_t{kPart.width} * kPart.height * 4, 7);
  for (auto _ : state) {
    std::vector<uint8_t> dst(src.size());
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(state.iterations() * int64_t(src.size()));
}
BENCHMARK(BM_MemcpyPart)->Unit(benchmark::kMicrosecond)->MinTime(2);

// The conversion every capture ends with, alone: a full-HD frame of 32-bit
// BGRX pixels into a fresh RGBA image.
void BM_Convert1080(benchmark::State& state) {
  std::vector<uint8_t> src(size_t{kWidth} * kHeight * 4);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 31);
  for (auto _ : state) {
    Image out(kWidth, kHeight);
    capture::BgrxToRgba(src.data(), out.Row(0), size_t{kWidth} * kHeight);
    benchmark::DoNotOptimize(out.Row(0));
  }
  state.SetBytesProcessed(state.iterations() * int64_t(src.size()));
}
BENCHMARK(BM_Convert1080)->Unit(benchmark::kMillisecond)->MinTime(2);

// The system desktop with the time spent in its pauses and the input
// batches counted: each batch is followed by the fixed key gap.
class Timed final : public desktop::Desktop {
 public:
  explicit Timed(desktop::Desktop& d) : d_(d) {}
  Result<void> Copy() override {
    return Batch([&] { return d_.Copy(); });
  }
  Result<desktop::Window> FindWindow(const clients::Profile& p) override {
    return d_.FindWindow(p);
  }
  Result<void> Focus(desktop::Window w) override { return d_.Focus(w); }
  desktop::Window Foreground() override { return d_.Foreground(); }
  Result<void> Press(desktop::Key k) override {
    return Batch([&] { return d_.Press(k); });
  }
  Result<std::string> ReadClipboard() override { return d_.ReadClipboard(); }
  Result<void> SelectAll() override {
    return Batch([&] { return d_.SelectAll(); });
  }
  Result<void> Sleep(const Context& ctx, std::chrono::nanoseconds d) override {
    slept += d;
    return d_.Sleep(ctx, d);
  }
  std::string Title(desktop::Window w) override { return d_.Title(w); }
  Result<void> TypeText(std::string_view text) override {
    return Batch([&] { return d_.TypeText(text); });  // one character a step
  }
  Result<void> WriteClipboard(std::string_view text) override { return d_.WriteClipboard(text); }
  bool ClipboardSecret() override { return d_.ClipboardSecret(); }
  bool KeysReach(desktop::Window w) override { return d_.KeysReach(w); }
  bool ModifiersHeld() override { return d_.ModifiersHeld(); }
  // Its wait for the last remapped key to settle is a fixed pause too.
  void EndTyping() override {
    auto start = std::chrono::steady_clock::now();
    d_.EndTyping();
    slept += std::chrono::steady_clock::now() - start;
  }

  std::chrono::nanoseconds slept{0};
  int batches = 0;

 private:
  Result<void> Batch(const std::function<Result<void>()>& fn) {
    ++batches;
    return fn();
  }
  desktop::Desktop& d_;
};

// A 30-character e-mail and password into a fresh substitute official client
// each time; the manual time is what remains after the profile's pause after
// focusing, the clipboard settles and the key gaps.
void BM_LoginRunBeyondFixedWaits(benchmark::State& state) {
  auto system = desktop::OpenSystemDesktop();
  if (!system) {
    state.SkipWithError(system.error().Message().c_str());
    return;
  }
  typer::Request r;
  r.profile = *clients::ForServer("");
  r.email = SecretText("thirty.chars.email@example.com");
  r.password = SecretText("Pa55-word_with*thirty+chars!ok");
  double total_ms = 0, waits_ms = 0;
  for (auto _ : state) {
    testing::TempDir dir;
    testing::FakeClient client(dir, "client", {});
    for (int i = 0; i < 250 && !system->desktop->FindWindow(r.profile); ++i) {
      std::this_thread::sleep_for(20ms);
    }
    std::this_thread::sleep_for(200ms);  // shown, managed and focused by the window manager
    Timed timed(*system->desktop);
    desktop::Parts parts = *system;
    parts.desktop = testing::Borrow<desktop::Desktop>(timed);
    auto start = Clock::now();
    auto res = typer::RunLogin(Context::Background(), parts, r);
    std::chrono::duration<double> took = Clock::now() - start;
    if (!res) {
      state.SkipWithError(res.error().Message().c_str());
      return;
    }
    std::chrono::duration<double> waits = timed.slept + timed.batches * desktop::kKeyGap;
    total_ms += took.count() * 1000;
    waits_ms += waits.count() * 1000;
    state.SetIterationTime(took.count() - waits.count());
  }
  state.counters["run_ms"] = total_ms / static_cast<double>(state.iterations());
  state.counters["fixed_waits_ms"] = waits_ms / static_cast<double>(state.iterations());
}
BENCHMARK(BM_LoginRunBeyondFixedWaits)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

}  // namespace
}  // namespace vantor

BENCHMARK_MAIN();
