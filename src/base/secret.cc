#include "base/secret.h"

namespace vantor {

void SecureWipe(void* data, size_t n) {
  volatile auto* p = static_cast<volatile uint8_t*>(data);
  for (size_t i = 0; i < n; ++i) p[i] = 0;
}

void WipeString(std::string& s) {
  s.resize(s.capacity());
  SecureWipe(s.data(), s.size());
  s.clear();
}

}  // namespace vantor
