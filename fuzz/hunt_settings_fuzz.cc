// hunt.json as found on disk: any text either is refused or becomes settings
// that are written back in the canonical form and read back the same.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "hunt/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto d = vantor::hunt::DecodeHuntSettings(text);
  if (!d) return 0;
  std::string once = vantor::hunt::EncodeHuntSettings(*d);
  auto again = vantor::hunt::DecodeHuntSettings(once);
  if (!again || *again != *d || vantor::hunt::EncodeHuntSettings(*again) != once) std::abort();
  return 0;
}
