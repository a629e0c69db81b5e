// A release-signing key pair made at test time, and releases signed with it.
// Nothing here is a real key.
#ifndef VANTOR_TESTS_UPDATE_SIGNER_H_
#define VANTOR_TESTS_UPDATE_SIGNER_H_

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/base64.h"
#include "update/update.h"

namespace vantor::testing {

class TestSigner {
 public:
  TestSigner();
  ~TestSigner();
  TestSigner(const TestSigner&) = delete;
  TestSigner& operator=(const TestSigner&) = delete;

  const Bytes& PublicKey() const { return public_key_; }
  std::string PublicKeyBase64() const { return Base64Encode(public_key_); }
  // Base64 of the Ed25519 signature of `message`.
  std::string Sign(std::string_view message) const;
  // A release for `content`, signed over its version and hash.
  update::Release Release(std::string version, std::string_view content, std::string url) const;
  // The private key as PEM (PKCS#8), for the signing tool's tests.
  void WritePem(const std::filesystem::path& path) const;

 private:
  struct Key;
  std::unique_ptr<Key> key_;
  Bytes public_key_;
};

// SHA-256 of `data` as lower-case hex.
std::string Sha256Hex(std::string_view data);

}  // namespace vantor::testing

#endif  // VANTOR_TESTS_UPDATE_SIGNER_H_
