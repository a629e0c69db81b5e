// One HUD frame as the watcher draws it every second, with the faces (and
// their glyphs) already built: a full panel with four rows and a two-line
// tip. Reported as the median of repeated runs.
#include <benchmark/benchmark.h>

#include "overlay/render.h"

namespace {

using namespace vantor::overlay;

HUD FullPanel() {
  return HUD{"Vantor \u00b7 ao vivo",
             "02:41h",
             {{"XP/h", "~2,35kk", "10 min: 1,98kk", Tone::kNeutral},
              {"Lucro/h", "-150k", "10 min: ~-99,99kk", Tone::kBad},
              {"Gasto/h", "~9.999", "10 min: 999k", Tone::kNeutral},
              {"Saldo", "~-99,99kk", "", Tone::kBad}},
             "XP/h dos \u00faltimos 10 min est\u00e1 45% abaixo da m\u00e9dia da hunt. A respawn "
             "pode estar disputada ou vazia.",
             Tone::kBad};
}

void BM_RenderFrame(benchmark::State& state) {
  double scale = static_cast<double>(state.range(0)) / 100;
  HUD hud = FullPanel();
  if (!Render(hud, scale)) {
    state.SkipWithError("the panel does not render");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(Render(hud, scale));
}
BENCHMARK(BM_RenderFrame)
    ->Arg(100)
    ->Arg(150)
    ->Arg(200)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

// The frame and its conversion for the layered window.
void BM_RenderFrameBGRA(benchmark::State& state) {
  HUD hud = FullPanel();
  (void)Render(hud, 1);
  for (auto _ : state) benchmark::DoNotOptimize(BGRA(Render(hud, 1).value()));
}
BENCHMARK(BM_RenderFrameBGRA)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
