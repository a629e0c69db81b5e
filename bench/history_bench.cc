// The hunt history's two costs a player waits for, beside the plain way of
// reading the same files whole (every line parsed as JSON):
//   - the list of 1,000 journals of two-hour hunts (goal: 300 ms);
//   - one twelve-hour journal opened and made into its chart (goal: 200 ms).
// The journals are written by the tracker itself through the journal files
// the app writes, a reading every ten seconds of a hunt whose values move on
// every reading, as a real hunt's journal grows. Run it as:
//   build/linux/bench/history_bench
// and read "ratio" beside each plain figure (plain time / history time).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/json.h"
#include "hunt/history.h"
#include "hunt/journal.h"
#include "hunt/tracker.h"
#include "moving_reading.h"
#include "support/temp_dir.h"

namespace {

using namespace vantor;
using namespace std::chrono;

// One hunt of `hours`, a reading a second fed to the tracker (which writes
// one every ten seconds), starting `start`.
void Hunt(const std::filesystem::path& folder, WallTime start, int hours) {
  hunt::Tracker tracker("official", hunt::FileJournals(folder));
  for (int64_t s = 60; s <= hours * 3600; ++s) {
    (void)tracker.Observe(start + seconds(s), bench::MovingReading(s));
  }
  (void)tracker.Finish();
}

struct Folders {
  vantor::testing::TempDir list;  // 1,000 two-hour hunts
  vantor::testing::TempDir one;   // one twelve-hour hunt
  std::string long_id;
  Folders() {
    WallTime t = system_clock::now() - hours(24 * 400);
    for (int i = 0; i < 1000; ++i) Hunt(list.Path(), t + hours(3 * i), 2);
    Hunt(one.Path(), t, 12);
    for (const auto& e : std::filesystem::directory_iterator(one.Path())) {
      long_id = e.path().stem().string();
    }
  }
};

Folders& Data() {
  static Folders folders;
  return folders;
}

// Every line of every journal in the folder parsed: what reading the files
// whole with a plain JSON-lines reader costs.
size_t PlainRead(const std::filesystem::path& folder) {
  size_t lines = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    if (!e.is_regular_file()) continue;
    std::ifstream f(e.path(), std::ios::binary);
    std::string line;
    while (std::getline(f, line)) {
      if (ParseJson(line)) ++lines;
    }
  }
  return lines;
}

void BM_ListThousandHunts(benchmark::State& state) {
  Folders& d = Data();
  for (auto _ : state) {
    auto list = hunt::ListHunts(d.list.Path());
    if (!list || list->size() != 1000) return state.SkipWithError("the list is not 1000 hunts");
    benchmark::DoNotOptimize(list);
  }
}
BENCHMARK(BM_ListThousandHunts)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_PlainReadThousandHunts(benchmark::State& state) {
  Folders& d = Data();
  for (auto _ : state) benchmark::DoNotOptimize(PlainRead(d.list.Path()));
}
BENCHMARK(BM_PlainReadThousandHunts)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_OpenTwelveHourHunt(benchmark::State& state) {
  Folders& d = Data();
  for (auto _ : state) {
    auto view = hunt::OpenHunt(d.one.Path(), d.long_id);
    if (!view) return state.SkipWithError(view.error().Message().c_str());
    // The page's chart: what the call answers, written as JSON.
    benchmark::DoNotOptimize(WriteJson(hunt::ToJson(*view)));
  }
}
BENCHMARK(BM_OpenTwelveHourHunt)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_PlainReadTwelveHourHunt(benchmark::State& state) {
  Folders& d = Data();
  for (auto _ : state) benchmark::DoNotOptimize(PlainRead(d.one.Path()));
}
BENCHMARK(BM_PlainReadTwelveHourHunt)->Unit(benchmark::kMillisecond)->MinTime(3);

}  // namespace

BENCHMARK_MAIN();
