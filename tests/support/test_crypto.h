// Test material made at test time: RSA and EC keys, sealed values, a whole
// vault key chain. It plays the sealing side so the vault's opening side can
// be tried on damaged and unusual inputs. Nothing here is a real secret.
#ifndef VANTOR_TESTS_SUPPORT_TEST_CRYPTO_H_
#define VANTOR_TESTS_SUPPORT_TEST_CRYPTO_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vault/vault.h"

namespace vantor::testing {

using Bytes = std::vector<uint8_t>;

Bytes RandomBytes(size_t n);
Bytes AsBytes(std::string_view s);

// An RSA key pair: PKCS#8 DER of the private key, Base64 of the public
// SubjectPublicKeyInfo DER. Keys of the same size are made once per process.
struct RsaPair {
  Bytes private_pkcs8;
  std::string public_b64;
};
const RsaPair& TestRsa(int bits = 2048, int which = 0);
// A PKCS#8 P-256 key, for "not RSA".
Bytes TestEcPkcs8();
std::string TestEcPublicB64();

// AES-GCM sealed value: nonce || ciphertext || tag.
Bytes Seal(std::span<const uint8_t> key, std::span<const uint8_t> plain,
           std::span<const uint8_t> associated_data = {});

// A vault whose key chain opens with `password`.
struct TestVault {
  std::string password;
  vault::Keys keys;
  Bytes vault_key;
};
TestVault MakeVault(std::string_view password, const Bytes& private_pkcs8,
                    int64_t iterations = vault::kMinIterations);

// Credentials sealed for the holder of `public_b64`.
vault::Sealed SealCredentials(std::string_view public_b64, std::string_view email,
                              std::string_view password, std::string_view notes,
                              Bytes account_key = RandomBytes(32));

// Verifies an RSASSA-PSS SHA-256 signature with the salt length detected.
bool VerifyPss(std::string_view public_b64, std::span<const uint8_t> message,
               std::span<const uint8_t> signature);
// The PSS salt length a signature used (recovered with the public key).
int PssSaltLength(std::string_view public_b64, std::span<const uint8_t> message,
                  std::span<const uint8_t> signature);

}  // namespace vantor::testing

#endif  // VANTOR_TESTS_SUPPORT_TEST_CRYPTO_H_
