// Verifying a download: the 50 MB executable arrives in the pieces the
// transport hands on (16 KiB, curl's default) and is written and hashed in
// one pass. The second figure is the whole download from the local HTTPS
// file host, TLS and the host's own speed included.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "base/files.h"
#include "support/filehost.h"
#include "support/temp_dir.h"
#include "update/update.h"
#include "update/writer.h"

namespace {

constexpr size_t kSize = 50'000'000;
constexpr size_t kPiece = 16 * 1024;

std::string Build() {
  std::string b(kSize, '\0');
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>(i * 131 % 251);
  return b;
}

void BM_HashWhileWriting(benchmark::State& state) {
  const std::string build = Build();
  vantor::testing::TempDir dir;
  for (auto _ : state) {
    auto w = vantor::update::HashingWriter::Create(dir / "VantorApp.exe.new");
    if (!w) return state.SkipWithError(w.error().Message().c_str());
    for (size_t at = 0; at < build.size(); at += kPiece) {
      size_t written = 0;
      if (!w->Write(std::string_view(build).substr(at, kPiece), written)) {
        return state.SkipWithError("write failed");
      }
    }
    if (!w->Close()) return state.SkipWithError("close failed");
    benchmark::DoNotOptimize(w->HexDigest());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}
BENCHMARK(BM_HashWhileWriting)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

void BM_DownloadFromLocalHost(benchmark::State& state) {
  vantor::testing::FileHost host;
  const std::string build = Build();
  vantor::update::Release release;
  release.url = host.Put("build.bin", build);
  release.size = static_cast<int64_t>(build.size());
  {
    vantor::testing::TempDir tmp;
    auto h = vantor::update::HashingWriter::Create(tmp / "x");
    size_t n = 0;
    (void)h->Write(build, n);
    (void)h->Close();
    release.sha256 = h->HexDigest();
  }
  auto http = vantor::http::NewHttpClient(
      {.timeout = vantor::update::kRequestLimit, .extra_ca_file = host.CaFile()});
  vantor::update::ReleaseSource source("unused", {}, std::move(http));
  vantor::testing::TempDir dir;
  for (auto _ : state) {
    auto r =
        source.Download(vantor::Context::Background(), release, dir / "VantorApp.exe.new", nullptr);
    if (!r) return state.SkipWithError(r.error().Message().c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}
BENCHMARK(BM_DownloadFromLocalHost)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
