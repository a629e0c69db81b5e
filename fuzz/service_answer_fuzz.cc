// Answers of the service: whatever arrives is parsed into the wire records
// without crashing, whatever its shape.
#include <cstdint>
#include <string_view>

#include "api/records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto j = vantor::ParseJson(text);
  if (!j) return 0;
  vantor::api::Vault vault;
  (void)vantor::api::Decode(*j, vault);
  std::vector<vantor::api::Team> teams;
  (void)vantor::api::Decode(*j, teams);
  vantor::api::Sealed sealed;
  (void)vantor::api::Decode(*j, sealed);
  vantor::api::DeviceStart start;
  (void)vantor::api::Decode(*j, start);
  return 0;
}
