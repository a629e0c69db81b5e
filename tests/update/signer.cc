#include "update/signer.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <stdexcept>

#include "update/writer.h"

namespace vantor::testing {

struct TestSigner::Key {
  EVP_PKEY* pkey = nullptr;
  ~Key() { EVP_PKEY_free(pkey); }
};

TestSigner::TestSigner() : key_(std::make_unique<Key>()) {
  key_->pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  if (key_->pkey == nullptr) throw std::runtime_error("ed25519 keygen failed");
  public_key_.resize(32);
  size_t n = 32;
  EVP_PKEY_get_raw_public_key(key_->pkey, public_key_.data(), &n);
}

TestSigner::~TestSigner() = default;

std::string TestSigner::Sign(std::string_view message) const {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  unsigned char sig[64];
  size_t n = sizeof sig;
  EVP_DigestSignInit(md, nullptr, nullptr, nullptr, key_->pkey);
  EVP_DigestSign(md, sig, &n, reinterpret_cast<const unsigned char*>(message.data()),
                 message.size());
  EVP_MD_CTX_free(md);
  return Base64Encode(std::span<const uint8_t>(sig, n));
}

update::Release TestSigner::Release(std::string version, std::string_view content,
                                    std::string url) const {
  update::Release r;
  r.version = std::move(version);
  r.url = std::move(url);
  r.sha256 = Sha256Hex(content);
  r.size = static_cast<int64_t>(content.size());
  r.signature = Sign(update::SignedMessage(r.version, r.sha256));
  return r;
}

void TestSigner::WritePem(const std::filesystem::path& path) const {
  BIO* bio = BIO_new_file(path.string().c_str(), "w");
  if (bio == nullptr) throw std::runtime_error("cannot write the test key");
  PEM_write_bio_PrivateKey(bio, key_->pkey, nullptr, nullptr, 0, nullptr, nullptr);
  BIO_free(bio);
}

std::string Sha256Hex(std::string_view data) {
  update::Sha256 hash;
  hash.Add(data);
  return hash.Hex();
}

}  // namespace vantor::testing
