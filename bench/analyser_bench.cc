// The frame reader on a whole generated panel, as the watcher runs it every
// second: at the game's native size and at 2x, the solo analyser and the
// party one of eight members (its reader's goal: at most three times the solo
// read). Reported as the median of repeated runs.
#include <benchmark/benchmark.h>

#include "analyser/calibrate.h"
#include "analyser/frame.h"
#include "tools/panelgen/panelgen.h"

namespace {

using namespace vantor;

struct Fixture {
  Image image;
  analyser::Glyphs table;
  std::string copy;
};

Fixture Panel(int scale) {
  panelgen::Panel p;
  analyser::Reading r = panelgen::RandomReading(1);
  p.lines = panelgen::SoloLines(r);
  p.scale = scale;
  p.anti_alias = true;
  p.scroll_bar = true;
  return {panelgen::Render(p).picture, panelgen::TableOf(p.value_font, scale),
          panelgen::SoloCopy(r)};
}

void BM_Read(benchmark::State& state) {
  Fixture f = Panel(static_cast<int>(state.range(0)));
  if (!analyser::Read(f.image.View(), f.table)) {
    state.SkipWithError("the panel does not read");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(analyser::Read(f.image.View(), f.table));
  state.SetLabel(std::to_string(f.image.Width()) + "x" + std::to_string(f.image.Height()));
}
BENCHMARK(BM_Read)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

// The party analyser of eight members, drawn as the solo panel above is.
void BM_ReadParty(benchmark::State& state) {
  const int scale = static_cast<int>(state.range(0));
  panelgen::Panel p;
  p.scale = scale;
  p.anti_alias = true;
  p.scroll_bar = true;
  Image image = panelgen::DrawParty(panelgen::RandomParty(1, 8), p).picture;
  analyser::Glyphs table = panelgen::TableOf(p.value_font, scale);
  auto first = analyser::ReadParty(image.View(), table);
  if (!first || !first->reading.consistent) {
    state.SkipWithError("the panel does not read");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(analyser::ReadParty(image.View(), table));
  state.SetLabel(std::to_string(image.Width()) + "x" + std::to_string(image.Height()));
}
BENCHMARK(BM_ReadParty)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

// A blank test of a whole 1920x1080 capture, done before every read.
void BM_IsBlankFullHd(benchmark::State& state) {
  Image img(1920, 1080);
  for (auto _ : state) benchmark::DoNotOptimize(IsBlank(img.View()));
}
BENCHMARK(BM_IsBlankFullHd)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

void BM_Calibrate(benchmark::State& state) {
  Fixture f = Panel(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        analyser::Calibrate(f.image.View(), f.copy, analyser::DefaultGlyphs()));
  }
}
BENCHMARK(BM_Calibrate)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
