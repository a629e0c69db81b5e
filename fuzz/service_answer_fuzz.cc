// Answers of the service: whatever arrives is parsed into the wire records
// without crashing, whatever its shape. The durations in them (the pairing's
// interval and expiry, a code's remaining seconds) come out within their
// bounds and are turned into time points as the app does, so an answer that
// could overflow the clock arithmetic is caught here.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "api/wire.h"

namespace {

volatile int64_t sink;

void Within(int64_t v, int64_t max) {
  if (v < 0 || v > max) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vantor::api;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto j = vantor::ParseJson(text);
  if (!j) return 0;
  VaultRecord vault;
  if (Decode(*j, vault)) {
    for (const auto& a : vault.accounts) {
      if (a.code) Within(a.code->seconds_remaining, kMaxCodeSeconds);
    }
  }
  std::vector<Team> teams;
  (void)Decode(*j, teams);
  Sealed sealed;
  (void)Decode(*j, sealed);

  auto now = std::chrono::steady_clock::now();
  DeviceStart start;
  if (Decode(*j, start)) {
    Within(start.interval, kMaxPollIntervalSeconds);
    Within(start.expires_in, kMaxPairingSeconds);
    // The pairing waiter's deadline and the pause between polls.
    sink = (now + std::chrono::seconds(start.expires_in)).time_since_epoch().count();
    sink = std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::seconds(std::max<int64_t>(start.interval, 2)))
               .count();
  }
  Code code;
  if (Decode(*j, code)) {
    Within(code.seconds_remaining, kMaxCodeSeconds);
    // The wait for the next code period.
    sink = (now + std::chrono::seconds(code.seconds_remaining + 1)).time_since_epoch().count();
  }
  return 0;
}
