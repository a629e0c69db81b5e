// Helper for the settings tests that need another process: keeps changing a
// large settings file until killed, or, given a count, saves that many
// times and ends (code 1 at the first save that fails).
// Usage: settings_writer PATH [SAVES]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "store/store.h"
#include "support/plain_protector.h"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) return 2;
  const long saves = argc == 3 ? std::strtol(argv[2], nullptr, 10) : -1;
  auto store =
      vantor::store::Store::Open(argv[1], std::make_shared<vantor::testing::PlainProtector>());
  if (!store) {
    std::fprintf(stderr, "%s\n", store.error().Message().c_str());
    return 1;
  }
  auto& s = **store;
  long saved = 0;
  for (int round = 0;; ++round) {
    // Every record holds all 400 characters: only the values change, so a
    // complete file always has exactly 400 positions.
    for (int i = 0; i < 400; ++i) {
      if (saves >= 0 && saved == saves) return 0;
      auto r =
          s.SetPosition("account-with-a-long-identifier", "Character " + std::to_string(i), round);
      if (!r) {
        std::fprintf(stderr, "save %ld: %s\n", saved, r.error().Message().c_str());
        return 1;
      }
      ++saved;
    }
  }
}
