// A journal file as found on disk, torn or tampered with: reading it never
// fails, accounts for every line, and every entry it yields writes back as
// one line that reads back the same.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "hunt/journal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto got = vantor::hunt::ReadJournal(text);
  auto lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
  if (got.entries.size() + got.bad_lines.size() != lines) std::abort();
  if (got.torn_tail != (!text.empty() && text.back() != '\n')) std::abort();
  for (const auto& e : got.entries) {
    std::string line = vantor::hunt::EncodeEntry(e);
    if (line.find('\n') != std::string::npos) std::abort();
    auto back = vantor::hunt::DecodeEntry(line);
    if (!back || !(*back == e)) std::abort();
  }
  return 0;
}
