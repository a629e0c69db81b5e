#include "vault/vault.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <climits>

#include "base/base64.h"
#include "base/openssl_ptr.h"

namespace vantor::vault {
namespace {

constexpr size_t kTagBytes = 16;
constexpr size_t kPasswordKeyBytes = 32;
constexpr int kMinRsaBits = 1024;

// The newest OpenSSL error as text (and the queue emptied), for failures that
// have no better words of our own.
Error OpenSslError(const char* what) {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return Errorf("%s failed", what);
  char buf[256];
  ERR_error_string_n(code, buf, sizeof buf);
  return Errorf("%s: %s", what, buf);
}

Error DecryptionError() {
  ERR_clear_error();
  return Errorf("rsa: decryption error");
}

Result<void> CheckRsa(EVP_PKEY* key, const char* not_rsa) {
  if (EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) return Errorf("%s", not_rsa);
  if (EVP_PKEY_get_bits(key) < kMinRsaBits) {
    return Errorf("rsa: %d-bit key is too short (at least %d bits)", EVP_PKEY_get_bits(key),
                  kMinRsaBits);
  }
  return Ok();
}

// Sets RSA-OAEP with SHA-256 for both the hash and MGF1, and no label.
bool SetOaep(EVP_PKEY_CTX* ctx) {
  return EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING) == 1 &&
         EVP_PKEY_CTX_set_rsa_oaep_md(ctx, EVP_sha256()) == 1 &&
         EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_sha256()) == 1;
}

Result<SecretBytes> OaepDecrypt(EVP_PKEY* key, std::span<const uint8_t> wrapped) {
  RETURN_IF_ERROR(CheckRsa(key, "private key is not RSA"));
  PkeyCtx ctx(EVP_PKEY_CTX_new(key, nullptr));
  size_t len = 0;
  if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1 || !SetOaep(ctx.get()) ||
      EVP_PKEY_decrypt(ctx.get(), nullptr, &len, wrapped.data(), wrapped.size()) != 1) {
    return DecryptionError();
  }
  SecretBytes out(len);
  if (EVP_PKEY_decrypt(ctx.get(), out.data(), &len, wrapped.data(), wrapped.size()) != 1) {
    return DecryptionError();
  }
  SecretBytes exact(std::span<const uint8_t>(out.data(), len));
  return exact;
}

std::span<const uint8_t> AsBytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

}  // namespace

struct Unlocked::Key {
  Pkey pkey;
};

Unlocked::Unlocked(std::unique_ptr<Key> key) : key_(std::move(key)) {}
Unlocked::~Unlocked() = default;

Result<Bytes> B64(const char* field, std::string_view text) {
  auto out = Base64Decode(text);
  if (!out) return Wrapf(out.error(), "%s", field);
  return std::move(*out);
}

std::string FieldAssociatedData(std::string_view field) {
  return std::string(kCredentialLabel) + std::string(field);
}

namespace {

// Opens an AES-GCM sealed value straight into the secret that keeps it
// (SecretBytes, SecretText): the plain text is never in any other buffer, and a
// failed tag check leaves only the wiped secret behind.
template <typename Secret>
Result<Secret> GcmOpenInto(std::span<const uint8_t> key, std::span<const uint8_t> sealed,
                           std::span<const uint8_t> associated_data) {
  if (sealed.size() < kIvBytes + kTagBytes) return Errorf("sealed value too short");
  const EVP_CIPHER* cipher = nullptr;
  switch (key.size()) {
    case 16:
      cipher = EVP_aes_128_gcm();
      break;
    case 24:
      cipher = EVP_aes_192_gcm();
      break;
    case 32:
      cipher = EVP_aes_256_gcm();
      break;
    default:
      return Errorf("aes: invalid key size %zu", key.size());
  }
  const uint8_t* nonce = sealed.data();
  std::span<const uint8_t> body = sealed.subspan(kIvBytes, sealed.size() - kIvBytes - kTagBytes);
  Bytes tag(sealed.end() - kTagBytes, sealed.end());
  Secret plain(body.size());
  auto* plain_bytes = reinterpret_cast<uint8_t*>(plain.data());
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), cipher, nullptr, key.data(), nonce) != 1) {
    return OpenSslError("aes-gcm setup");
  }
  if ((!associated_data.empty() &&
       EVP_DecryptUpdate(ctx.get(), nullptr, &len, associated_data.data(),
                         static_cast<int>(associated_data.size())) != 1) ||
      EVP_DecryptUpdate(ctx.get(), plain_bytes, &len, body.data(), static_cast<int>(body.size())) !=
          1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), nullptr, &len) != 1) {
    ERR_clear_error();
    return Errorf("cipher: message authentication failed");
  }
  return plain;
}

}  // namespace

Result<SecretBytes> GcmOpen(std::span<const uint8_t> key, std::span<const uint8_t> sealed,
                            std::span<const uint8_t> associated_data) {
  return GcmOpenInto<SecretBytes>(key, sealed, associated_data);
}

Result<std::unique_ptr<Unlocked>> Unlock(std::string_view password, const Keys& keys) {
  if (keys.kdf_iterations < kMinIterations) return Errorf("key material below the minimum rounds");
  if (keys.kdf_iterations > INT_MAX) return Errorf("key material has too many rounds");
  ASSIGN_OR_RETURN(Bytes salt, B64("kdf_salt", keys.kdf_salt));
  ASSIGN_OR_RETURN(Bytes wrapped_vault_key, B64("wrapped_vault_key", keys.wrapped_vault_key));

  SecretBytes password_key(kPasswordKeyBytes);
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                        static_cast<int>(salt.size()), static_cast<int>(keys.kdf_iterations),
                        EVP_sha256(), static_cast<int>(password_key.size()),
                        password_key.data()) != 1) {
    return OpenSslError("pbkdf2");
  }
  // Whatever goes wrong opening the vault key, the user can only act on
  // "wrong password".
  auto vault_key = GcmOpen(password_key.Span(), wrapped_vault_key, {});
  password_key.Wipe();
  if (!vault_key) return ErrWrongPassword;

  ASSIGN_OR_RETURN(Bytes wrapped_private, B64("wrapped_private_key", keys.wrapped_private_key));
  auto der = GcmOpen(vault_key->Span(), wrapped_private, {});
  vault_key->Wipe();
  if (!der) return Wrap(der.error(), "opening the private key");

  const unsigned char* p = der->data();
  Pkcs8Info p8(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(der->size())));
  if (!p8 || p != der->data() + der->size()) {
    return Wrap(OpenSslError("pkcs8"), "parsing the private key");
  }
  Pkey pkey(EVP_PKCS82PKEY(p8.get()));
  if (!pkey) return Wrap(OpenSslError("pkcs8"), "parsing the private key");
  if (EVP_PKEY_get_base_id(pkey.get()) != EVP_PKEY_RSA) return Errorf("private key is not RSA");
  return std::unique_ptr<Unlocked>(
      new Unlocked(std::make_unique<Unlocked::Key>(Unlocked::Key{std::move(pkey)})));
}

Result<SecretBytes> Unlocked::AccountKey(std::string_view wrapped) const {
  ASSIGN_OR_RETURN(Bytes raw, B64("account_key", wrapped));
  return OaepDecrypt(key_->pkey.get(), raw);
}

Result<Credentials> Unlocked::Open(const Sealed& s) const {
  ASSIGN_OR_RETURN(Bytes wrapped, B64("account_key", s.account_key));
  auto account_key = OaepDecrypt(key_->pkey.get(), wrapped);
  if (!account_key) return Wrap(account_key.error(), "opening the account key");

  Credentials opened;
  const struct {
    const char* name;
    const std::string* sealed;
    SecretText* out;
  } fields[] = {{"email", &s.email_ct, &opened.email},
                {"password", &s.password_ct, &opened.password},
                {"notes", &s.notes_ct, &opened.notes}};
  for (const auto& f : fields) {
    if (f.sealed->empty()) continue;
    ASSIGN_OR_RETURN(Bytes sealed, B64(f.name, *f.sealed));
    auto plain =
        GcmOpenInto<SecretText>(account_key->Span(), sealed, AsBytes(FieldAssociatedData(f.name)));
    if (!plain) return Wrapf(plain.error(), "opening %s", f.name);
    *f.out = std::move(*plain);
  }
  return opened;
}

Result<Bytes> Unlocked::Sign(std::span<const uint8_t> message) const {
  EVP_PKEY* key = key_->pkey.get();
  RETURN_IF_ERROR(CheckRsa(key, "private key is not RSA"));
  MdCtx md(EVP_MD_CTX_new());
  EVP_PKEY_CTX* pctx = nullptr;  // owned by md
  size_t len = 0;
  if (!md || EVP_DigestSignInit(md.get(), &pctx, EVP_sha256(), nullptr, key) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING) != 1 ||
      EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, RSA_PSS_SALTLEN_MAX) != 1 ||
      EVP_PKEY_CTX_set_rsa_mgf1_md(pctx, EVP_sha256()) != 1 ||
      EVP_DigestSign(md.get(), nullptr, &len, message.data(), message.size()) != 1) {
    return OpenSslError("rsa-pss sign");
  }
  Bytes sig(len);
  if (EVP_DigestSign(md.get(), sig.data(), &len, message.data(), message.size()) != 1) {
    return OpenSslError("rsa-pss sign");
  }
  sig.resize(len);
  return sig;
}

Result<std::string> WrapFor(std::span<const uint8_t> account_key, std::string_view public_key) {
  ASSIGN_OR_RETURN(Bytes der, B64("public_key", public_key));
  const unsigned char* p = der.data();
  Pkey pkey(d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size())));
  if (!pkey || p != der.data() + der.size()) {
    return Wrap(OpenSslError("x509"), "parsing the public key");
  }
  RETURN_IF_ERROR(CheckRsa(pkey.get(), "public key is not RSA"));
  PkeyCtx ctx(EVP_PKEY_CTX_new(pkey.get(), nullptr));
  size_t len = 0;
  if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 || !SetOaep(ctx.get()) ||
      EVP_PKEY_encrypt(ctx.get(), nullptr, &len, account_key.data(), account_key.size()) != 1) {
    return OpenSslError("rsa-oaep encrypt");
  }
  Bytes out(len);
  if (EVP_PKEY_encrypt(ctx.get(), out.data(), &len, account_key.data(), account_key.size()) != 1) {
    return OpenSslError("rsa-oaep encrypt");
  }
  out.resize(len);
  return Base64Encode(out);
}

}  // namespace vantor::vault
