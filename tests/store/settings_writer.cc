// Helper for the kill test: keeps changing a large settings file until killed.
// Usage: settings_writer PATH
#include <cstdio>

#include "store/store.h"
#include "support/plain_protector.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  auto store =
      vantor::store::Store::Open(argv[1], std::make_shared<vantor::testing::PlainProtector>());
  if (!store) {
    std::fprintf(stderr, "%s\n", store.error().Message().c_str());
    return 1;
  }
  auto& s = **store;
  for (int round = 0;; ++round) {
    // Every record holds all 400 characters: only the values change, so a
    // complete file always has exactly 400 positions.
    for (int i = 0; i < 400; ++i) {
      if (!s.SetPosition("account-with-a-long-identifier", "Character " + std::to_string(i),
                         round)) {
        return 1;
      }
    }
  }
}
