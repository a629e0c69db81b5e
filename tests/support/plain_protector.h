// A protector that keeps bytes as they are, for tests of logic around the
// store that have nothing to protect. Never used outside tests.
#ifndef VANTOR_TESTS_SUPPORT_PLAIN_PROTECTOR_H_
#define VANTOR_TESTS_SUPPORT_PLAIN_PROTECTOR_H_

#include "store/protector.h"

namespace vantor::testing {

class PlainProtector final : public store::Protector {
 public:
  Result<Bytes> Protect(std::span<const uint8_t> clear) override {
    return Bytes(clear.begin(), clear.end());
  }
  Result<SecretBytes> Unprotect(std::span<const uint8_t> blob) override {
    return SecretBytes(blob);
  }
};

}  // namespace vantor::testing

#endif  // VANTOR_TESTS_SUPPORT_PLAIN_PROTECTOR_H_
