// Unlocking the vault: PBKDF2 at 600000 rounds, then two AES-GCM opens and a
// PKCS#8 parse. The key derivation is nearly all of it.
#include <benchmark/benchmark.h>

#include "support/test_crypto.h"
#include "vault/vault.h"

namespace {

void BM_Unlock(benchmark::State& state) {
  auto vault =
      vantor::testing::MakeVault("benchmark password", vantor::testing::TestRsa().private_pkcs8);
  for (auto _ : state) {
    auto u = vantor::vault::Unlock(vault.password, vault.keys);
    if (!u) state.SkipWithError(u.error().Message().c_str());
    benchmark::DoNotOptimize(u);
  }
}
BENCHMARK(BM_Unlock)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
