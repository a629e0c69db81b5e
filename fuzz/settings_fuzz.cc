// settings.json as found on disk: any text either fails to open or becomes a
// record that is written back in the canonical form and reads back the same.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "store/store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto d = vantor::store::DecodeSettings(text);
  if (!d) return 0;
  std::string once = vantor::store::EncodeSettings(*d);
  auto again = vantor::store::DecodeSettings(once);
  if (!again || vantor::store::EncodeSettings(*again) != once) std::abort();
  return 0;
}
