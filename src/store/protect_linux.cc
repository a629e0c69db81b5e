// Packages: libssl-dev, libsecret-1-dev.
#include <libsecret/secret.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>

#include "base/base64.h"
#include "base/files.h"
#include "base/folders.h"
#include "base/openssl_ptr.h"
#include "base/strings.h"
#include "store/sealing_linux.h"

namespace vantor::store {
namespace {

constexpr uint8_t kFormat = 1;
constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
constexpr size_t kHeaderSize = 2;  // format, key store tag
constexpr char kLabel[] = "vantor device token";

constexpr uint8_t kSecretServiceTag = 'S';
constexpr uint8_t kFileTag = 'F';

Error SealError(const char* step) { return Errorf("token seal: %s failed", step); }

Bytes AssociatedData(uint8_t tag) {
  Bytes ad(kLabel, kLabel + sizeof kLabel - 1);
  ad.push_back(kFormat);
  ad.push_back(tag);
  return ad;
}

Result<Bytes> Seal(const SecretBytes& key, uint8_t tag, std::span<const uint8_t> clear) {
  Bytes out(kHeaderSize + kNonceSize + clear.size() + kTagSize);
  out[0] = kFormat;
  out[1] = tag;
  uint8_t* nonce = out.data() + kHeaderSize;
  if (RAND_bytes(nonce, kNonceSize) != 1) return SealError("random nonce");
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  Bytes ad = AssociatedData(tag);
  int len = 0;
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce) != 1 ||
      EVP_EncryptUpdate(ctx.get(), nullptr, &len, ad.data(), static_cast<int>(ad.size())) != 1 ||
      EVP_EncryptUpdate(ctx.get(), out.data() + kHeaderSize + kNonceSize, &len, clear.data(),
                        static_cast<int>(clear.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), nullptr, &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize,
                          out.data() + out.size() - kTagSize) != 1) {
    return SealError("encryption");
  }
  return out;
}

Result<SecretBytes> Open(const SecretBytes& key, std::span<const uint8_t> blob) {
  size_t body = blob.size() - kHeaderSize - kNonceSize - kTagSize;
  SecretBytes clear(body);
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  Bytes ad = AssociatedData(blob[1]);
  const uint8_t* nonce = blob.data() + kHeaderSize;
  Bytes tag(blob.end() - kTagSize, blob.end());
  int len = 0;
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce) != 1 ||
      EVP_DecryptUpdate(ctx.get(), nullptr, &len, ad.data(), static_cast<int>(ad.size())) != 1 ||
      EVP_DecryptUpdate(ctx.get(), clear.data(), &len, nonce + kNonceSize,
                        static_cast<int>(body)) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), nullptr, &len) != 1) {
    return Errorf("token: message authentication failed (sealed under another key, or damaged)");
  }
  return clear;
}

Result<SecretBytes> DecodeKey(std::string_view text, const char* where) {
  auto raw = Base64Decode(text);
  if (!raw) return Wrapf(raw.error(), "%s", where);
  SecretBytes key(*raw);
  SecureWipe(raw->data(), raw->size());
  if (key.size() != kKeySize)
    return Errorf("%s: key has %zu bytes, want %zu", where, key.size(), kKeySize);
  return key;
}

class SealingProtector final : public Protector {
 public:
  explicit SealingProtector(std::vector<std::unique_ptr<KeyStore>> stores)
      : stores_(std::move(stores)) {}

  Result<Bytes> Protect(std::span<const uint8_t> clear) override {
    std::optional<Error> first_err;
    for (auto& store : stores_) {
      auto loaded = store->Load();
      if (!loaded) {
        if (!first_err) first_err = loaded.error();
        continue;  // this store does not answer: try the next one
      }
      if (!*loaded) {
        SecretBytes key(kKeySize);
        if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) {
          return SealError("random key");
        }
        RETURN_IF_ERROR(store->Save(key));
        return Seal(key, store->Tag(), clear);
      }
      return Seal(**loaded, store->Tag(), clear);
    }
    if (first_err) return Wrap(*first_err, "token: no key store answers");
    return Errorf("token: no key store configured");
  }

  Result<SecretBytes> Unprotect(std::span<const uint8_t> blob) override {
    if (blob.size() < kHeaderSize + kNonceSize + kTagSize || blob[0] != kFormat) {
      return Errorf("token: not a sealed token");
    }
    for (auto& store : stores_) {
      if (store->Tag() != blob[1]) continue;
      ASSIGN_OR_RETURN(auto key, store->Load());
      if (!key) return Errorf("token: its sealing key is missing");
      return Open(*key, blob);
    }
    return Errorf("token: sealed by an unknown key store");
  }

 private:
  std::vector<std::unique_ptr<KeyStore>> stores_;
};

// --- Secret Service -------------------------------------------------------

const SecretSchema* TokenKeySchema() {
  static const SecretSchema kSchema = {
      "app.vantor.Login.TokenKey",
      SECRET_SCHEMA_NONE,
      {{"user", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return &kSchema;
}

Error GlibError(const char* what, GError* err) {
  Error out = Errorf("%s: %s", what, err != nullptr ? err->message : "unknown error");
  if (err != nullptr) g_error_free(err);
  return out;
}

class SecretServiceKeyStore final : public KeyStore {
 public:
  explicit SecretServiceKeyStore(std::string user) : user_(std::move(user)) {}

  Result<std::optional<SecretBytes>> Load() override {
    GError* err = nullptr;
    gchar* text = secret_password_lookup_sync(TokenKeySchema(), nullptr, &err, "user",
                                              user_.c_str(), nullptr);
    if (err != nullptr) return GlibError("secret service", err);
    if (text == nullptr) return std::optional<SecretBytes>();
    auto key = DecodeKey(text, "secret service key");
    secret_password_free(text);  // wipes before freeing
    if (!key) return key.error();
    return std::optional<SecretBytes>(std::move(*key));
  }

  Result<void> Save(const SecretBytes& key) override {
    std::string text = Base64Encode(key.Span());
    GError* err = nullptr;
    gboolean ok = secret_password_store_sync(TokenKeySchema(), SECRET_COLLECTION_DEFAULT,
                                             "Vantor App device token key", text.c_str(), nullptr,
                                             &err, "user", user_.c_str(), nullptr);
    WipeString(text);
    if (err != nullptr) return GlibError("secret service", err);
    if (!ok) return Errorf("secret service: the key was not stored");
    return Ok();
  }

  uint8_t Tag() const override { return kSecretServiceTag; }

 private:
  std::string user_;
};

// --- File -------------------------------------------------------------------

class FileKeyStore final : public KeyStore {
 public:
  explicit FileKeyStore(std::filesystem::path path) : path_(std::move(path)) {}

  Result<std::optional<SecretBytes>> Load() override {
    auto text = ReadFile(path_);
    if (!text) {
      if (Is(text.error(), ErrNotExist)) return std::optional<SecretBytes>();
      return text.error();
    }
    auto key = DecodeKey(TrimSpace(*text), PathText(path_).c_str());
    WipeString(*text);
    if (!key) return key.error();
    return std::optional<SecretBytes>(std::move(*key));
  }

  Result<void> Save(const SecretBytes& key) override {
    std::string text = Base64Encode(key.Span());
    auto written = WriteFileAtomic(path_, text);
    WipeString(text);
    return written;
  }

  uint8_t Tag() const override { return kFileTag; }

 private:
  std::filesystem::path path_;
};

std::string CurrentUser() {
  const char* user = g_get_user_name();
  return user != nullptr ? user : "";
}

}  // namespace

std::unique_ptr<KeyStore> NewSecretServiceKeyStore(std::string user) {
  return std::make_unique<SecretServiceKeyStore>(std::move(user));
}

std::unique_ptr<KeyStore> NewFileKeyStore(std::filesystem::path path) {
  return std::make_unique<FileKeyStore>(std::move(path));
}

std::unique_ptr<Protector> NewSealingProtector(std::vector<std::unique_ptr<KeyStore>> stores) {
  return std::make_unique<SealingProtector>(std::move(stores));
}

std::unique_ptr<Protector> NewUserProtector() {
  std::vector<std::unique_ptr<KeyStore>> stores;
  stores.push_back(NewSecretServiceKeyStore(CurrentUser()));
  if (auto data = DataFolder()) {
    stores.push_back(NewFileKeyStore(*data / kAppFolder / "token.key"));
  }
  return NewSealingProtector(std::move(stores));
}

}  // namespace vantor::store
