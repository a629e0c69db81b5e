// The tracker's work per reading, journal writes excluded (the journal here
// takes entries and drops them): a long hunt read once a second, its values
// changing on every reading so that every rate is computed, with a full
// ten-minute pace window. Also a snapshot of the hunt, taken once per tick.
#include <benchmark/benchmark.h>

#include "hunt/tracker.h"
#include "moving_reading.h"

namespace {

using namespace vantor;
using namespace std::chrono;

class DropJournal final : public hunt::Journal {
 public:
  Result<void> Write(const hunt::Entry&) override { return Ok(); }
  Result<void> Close() override { return Ok(); }
};

hunt::OpenJournal Dropping() {
  return [](std::string_view) -> Result<std::unique_ptr<hunt::Journal>> {
    return std::unique_ptr<hunt::Journal>(std::make_unique<DropJournal>());
  };
}

void BM_ObservePerReading(benchmark::State& state) {
  hunt::Tracker tracker("rubinot", Dropping());
  WallTime t0 = system_clock::now();
  // Readings prepared up front: building them is the analyser's cost.
  std::vector<analyser::Reading> readings;
  for (int64_t s = 0; s < 4000; ++s) readings.push_back(bench::MovingReading(s, 3600));
  for (int64_t s = 0; s < 700; ++s) (void)tracker.Observe(t0 + seconds(s), readings[s]);
  int64_t s = 700;
  for (auto _ : state) {
    auto out = tracker.Observe(t0 + seconds(s), readings[s % 4000]);
    benchmark::DoNotOptimize(out);
    ++s;
    if (s % 4000 == 0) {
      // Keep the session growing: a wrapped index would read as a reset.
      state.PauseTiming();
      tracker = hunt::Tracker("rubinot", Dropping());
      for (int64_t k = 0; k < 700; ++k) (void)tracker.Observe(t0 + seconds(s + k), readings[k]);
      s += 700;
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_ObservePerReading)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

void BM_HuntSnapshot(benchmark::State& state) {
  hunt::Tracker tracker("rubinot", Dropping());
  WallTime t0 = system_clock::now();
  for (int64_t s = 0; s < 700; ++s)
    (void)tracker.Observe(t0 + seconds(s), bench::MovingReading(s, 3600));
  for (auto _ : state) benchmark::DoNotOptimize(tracker.Hunt(t0 + seconds(700)));
}
BENCHMARK(BM_HuntSnapshot)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
