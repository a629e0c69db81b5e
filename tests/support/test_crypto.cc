#include "support/test_crypto.h"

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <map>
#include <mutex>
#include <stdexcept>

#include "base/base64.h"

namespace vantor::testing {
namespace {

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test crypto: ") + what);
}

EVP_PKEY* FromPublic(std::string_view public_b64) {
  Bytes der = Base64Decode(public_b64).value();
  const unsigned char* p = der.data();
  EVP_PKEY* k = d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size()));
  Check(k != nullptr, "public key");
  return k;
}

Bytes Pkcs8Of(EVP_PKEY* k) {
  PKCS8_PRIV_KEY_INFO* p8 = EVP_PKEY2PKCS8(k);
  Check(p8 != nullptr, "pkcs8");
  unsigned char* der = nullptr;
  int n = i2d_PKCS8_PRIV_KEY_INFO(p8, &der);
  Bytes out(der, der + n);
  OPENSSL_free(der);
  PKCS8_PRIV_KEY_INFO_free(p8);
  return out;
}

std::string PublicOf(EVP_PKEY* k) {
  unsigned char* der = nullptr;
  int n = i2d_PUBKEY(k, &der);
  Check(n > 0, "spki");
  Bytes out(der, der + n);
  OPENSSL_free(der);
  return Base64Encode(out);
}

}  // namespace

Bytes RandomBytes(size_t n) {
  Bytes out(n);
  Check(RAND_bytes(out.data(), static_cast<int>(n)) == 1, "random");
  return out;
}

Bytes AsBytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

const RsaPair& TestRsa(int bits, int which) {
  static std::mutex mu;
  static std::map<std::pair<int, int>, RsaPair> made;
  std::lock_guard lock(mu);
  auto& slot = made[{bits, which}];
  if (slot.private_pkcs8.empty()) {
    EVP_PKEY* k = EVP_RSA_gen(static_cast<unsigned>(bits));
    Check(k != nullptr, "rsa keygen");
    slot.private_pkcs8 = Pkcs8Of(k);
    slot.public_b64 = PublicOf(k);
    EVP_PKEY_free(k);
  }
  return slot;
}

namespace {
EVP_PKEY* EcKey() {
  static EVP_PKEY* k = EVP_EC_gen("P-256");
  Check(k != nullptr, "ec keygen");
  return k;
}
}  // namespace

Bytes TestEcPkcs8() { return Pkcs8Of(EcKey()); }
std::string TestEcPublicB64() { return PublicOf(EcKey()); }

Bytes Seal(std::span<const uint8_t> key, std::span<const uint8_t> plain,
           std::span<const uint8_t> ad) {
  const EVP_CIPHER* cipher = key.size() == 16   ? EVP_aes_128_gcm()
                             : key.size() == 24 ? EVP_aes_192_gcm()
                                                : EVP_aes_256_gcm();
  Bytes out = RandomBytes(vault::kIvBytes);
  out.resize(vault::kIvBytes + plain.size() + 16);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int len = 0;
  Check(EVP_EncryptInit_ex(ctx, cipher, nullptr, key.data(), out.data()) == 1, "gcm init");
  if (!ad.empty()) {
    Check(EVP_EncryptUpdate(ctx, nullptr, &len, ad.data(), static_cast<int>(ad.size())) == 1,
          "gcm ad");
  }
  Check(EVP_EncryptUpdate(ctx, out.data() + vault::kIvBytes, &len, plain.data(),
                          static_cast<int>(plain.size())) == 1,
        "gcm");
  Check(EVP_EncryptFinal_ex(ctx, nullptr, &len) == 1, "gcm final");
  Check(EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, out.data() + out.size() - 16) == 1,
        "gcm tag");
  EVP_CIPHER_CTX_free(ctx);
  return out;
}

TestVault MakeVault(std::string_view password, const Bytes& private_pkcs8, int64_t iterations) {
  TestVault v;
  v.password = std::string(password);
  Bytes salt = RandomBytes(16);
  Bytes password_key(32);
  Check(PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                          static_cast<int>(salt.size()), static_cast<int>(iterations), EVP_sha256(),
                          32, password_key.data()) == 1,
        "pbkdf2");
  v.vault_key = RandomBytes(32);
  v.keys.kdf_salt = Base64Encode(salt);
  v.keys.kdf_iterations = iterations;
  v.keys.wrapped_vault_key = Base64Encode(Seal(password_key, v.vault_key));
  v.keys.wrapped_private_key = Base64Encode(Seal(v.vault_key, private_pkcs8));
  return v;
}

vault::Sealed SealCredentials(std::string_view public_b64, std::string_view email,
                              std::string_view password, std::string_view notes,
                              Bytes account_key) {
  vault::Sealed s;
  auto seal = [&](std::string_view field, std::string_view text) -> std::string {
    if (text.empty()) return "";
    return Base64Encode(
        Seal(account_key, AsBytes(text), AsBytes(vault::FieldAssociatedData(field))));
  };
  s.email_ct = seal("email", email);
  s.password_ct = seal("password", password);
  s.notes_ct = seal("notes", notes);
  s.account_key = vault::WrapFor(account_key, public_b64).value();
  return s;
}

bool VerifyPss(std::string_view public_b64, std::span<const uint8_t> message,
               std::span<const uint8_t> signature) {
  EVP_PKEY* k = FromPublic(public_b64);
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  EVP_PKEY_CTX* pctx = nullptr;
  bool ok =
      EVP_DigestVerifyInit(md, &pctx, EVP_sha256(), nullptr, k) == 1 &&
      EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING) == 1 &&
      EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, RSA_PSS_SALTLEN_AUTO) == 1 &&
      EVP_DigestVerify(md, signature.data(), signature.size(), message.data(), message.size()) == 1;
  EVP_MD_CTX_free(md);
  EVP_PKEY_free(k);
  return ok;
}

int PssSaltLength(std::string_view public_b64, std::span<const uint8_t> message,
                  std::span<const uint8_t> signature) {
  // Try each salt length with a verifier fixed to it: the one that verifies
  // is the length used.
  EVP_PKEY* k = FromPublic(public_b64);
  int found = -1;
  for (int salt = 0; salt <= EVP_PKEY_get_size(k) && found < 0; ++salt) {
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    EVP_PKEY_CTX* pctx = nullptr;
    if (EVP_DigestVerifyInit(md, &pctx, EVP_sha256(), nullptr, k) == 1 &&
        EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING) == 1 &&
        EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, salt) == 1 &&
        EVP_DigestVerify(md, signature.data(), signature.size(), message.data(), message.size()) ==
            1) {
      found = salt;
    }
    EVP_MD_CTX_free(md);
  }
  EVP_PKEY_free(k);
  return found;
}

}  // namespace vantor::testing
