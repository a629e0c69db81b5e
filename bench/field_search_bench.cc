// The OTClient login's field check on a 1280x720 client capture: one
// comparison of the captures before and after typing (what every snapshot
// pair of a login costs beyond its capture), over the columns the login
// looks at and over the whole width, and a whole password search of twelve
// probed rows. Goal: at most 5 ms for a whole search.
#include <benchmark/benchmark.h>

#include <random>

#include "base/image.h"
#include "typer/otclient.h"

namespace vantor::typer {
namespace {

constexpr int kWidth = 1280, kHeight = 720;

// A login screen with texture everywhere (a game's artwork, not a flat
// colour), so every pixel's difference is computed in full.
Image Screen() {
  Image img(kWidth, kHeight);
  std::mt19937 rng(7);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      auto n = static_cast<uint8_t>(rng() % 24);
      img.Set(x, y,
              Pixel{static_cast<uint8_t>(40 + n), static_cast<uint8_t>(56 + n),
                    static_cast<uint8_t>(72 + n), 255});
    }
  }
  img.Fill({520, 290, 240, 24}, Pixel{230, 230, 230, 255});  // e-mail field
  img.Fill({520, 356, 240, 24}, Pixel{230, 230, 230, 255});  // password field
  return img;
}

// The same screen with an e-mail typed into its field.
Image Typed(const Image& before) {
  Image after = before;
  for (int i = 0; i < 24; ++i) after.Fill({524 + i * 7, 296, 5, 12}, Pixel{16, 16, 16, 255});
  return after;
}

void BM_ChangedBandAroundThePoint(benchmark::State& state) {
  Image before = Screen(), after = Typed(before);
  const int x = kWidth / 2;
  for (auto _ : state) {
    Band b = ChangedBand(before.View(), after.View(), x - kWidth / 4, x + kWidth / 4, 1);
    benchmark::DoNotOptimize(b);
  }
}
BENCHMARK(BM_ChangedBandAroundThePoint)->Unit(benchmark::kMillisecond);

void BM_ChangedBandWholeWidth(benchmark::State& state) {
  Image before = Screen(), after = Typed(before);
  for (auto _ : state) {
    Band b = ChangedBand(before.View(), after.View(), 0, kWidth, 1);
    benchmark::DoNotOptimize(b);
  }
}
BENCHMARK(BM_ChangedBandWholeWidth)->Unit(benchmark::kMillisecond);

// A password search that probes every candidate row and finds nothing: one
// comparison per row (the captures themselves not counted).
void BM_PasswordSearchAllRows(benchmark::State& state) {
  Image before = Screen(), after = before;
  const int x = kWidth / 2;
  for (auto _ : state) {
    for (int y : PasswordSearch(307, 368, kHeight, 1)) {
      Band b = ChangedBand(before.View(), after.View(), x - kWidth / 4, x + kWidth / 4, 1);
      benchmark::DoNotOptimize(b);
      benchmark::DoNotOptimize(y);
    }
  }
}
BENCHMARK(BM_PasswordSearchAllRows)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vantor::typer

BENCHMARK_MAIN();
