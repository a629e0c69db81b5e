// sign-release: writes the signed release manifest of a built executable.
//
//   sign-release --key FILE --version V --url URL [--notes TEXT] [--out FILE] EXECUTABLE
//   sign-release public-key --key FILE
//
// The key file holds the release-signing Ed25519 private key as PEM (PKCS#8,
// as `openssl genpkey -algorithm ed25519` writes it). It is only read: the
// key is never written anywhere, and nothing of it is printed. The second
// form prints the public key as the build setting takes it (standard Base64).
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/files.h"
#include "base/json.h"
#include "update/update.h"

namespace {

using vantor::Error;
using vantor::Result;

struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

int Usage() {
  std::fprintf(stderr,
               "usage: sign-release --key FILE --version V --url URL [--notes TEXT] [--out FILE] "
               "EXECUTABLE\n"
               "       sign-release public-key --key FILE\n");
  return 2;
}

int Fail(const std::string& text) {
  std::fprintf(stderr, "sign-release: %s\n", text.c_str());
  return 1;
}

Result<Key> ReadKey(const std::string& path) {
  struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
  };
  std::unique_ptr<BIO, BioFree> bio(BIO_new_file(path.c_str(), "r"));
  if (!bio) return vantor::Errorf("reading the key %s: cannot open it", path.c_str());
  Key key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  ERR_clear_error();
  if (!key) return vantor::Errorf("reading the key %s: not a PEM private key", path.c_str());
  if (EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) {
    return vantor::Errorf("reading the key %s: not an Ed25519 key", path.c_str());
  }
  return key;
}

Result<vantor::Bytes> PublicKey(EVP_PKEY* key) {
  vantor::Bytes pub(32);
  size_t n = pub.size();
  if (EVP_PKEY_get_raw_public_key(key, pub.data(), &n) != 1 || n != 32) {
    return vantor::Errorf("cannot take the public key");
  }
  return pub;
}

Result<std::string> Sign(EVP_PKEY* key, const std::string& message) {
  struct MdFree {
    void operator()(EVP_MD_CTX* m) const { EVP_MD_CTX_free(m); }
  };
  std::unique_ptr<EVP_MD_CTX, MdFree> md(EVP_MD_CTX_new());
  unsigned char sig[64];
  size_t n = sizeof sig;
  if (!md || EVP_DigestSignInit(md.get(), nullptr, nullptr, nullptr, key) != 1 ||
      EVP_DigestSign(md.get(), sig, &n, reinterpret_cast<const unsigned char*>(message.data()),
                     message.size()) != 1 ||
      n != sizeof sig) {
    return vantor::Errorf("signing failed");
  }
  return vantor::Base64Encode(std::span<const uint8_t>(sig, n));
}

// SHA-256 and size of the executable, read in pieces.
Result<std::pair<std::string, int64_t>> Measure(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return vantor::Errorf("opening %s: %s", path.c_str(), std::strerror(errno));
  struct MdFree {
    void operator()(EVP_MD_CTX* m) const { EVP_MD_CTX_free(m); }
  };
  std::unique_ptr<EVP_MD_CTX, MdFree> md(EVP_MD_CTX_new());
  EVP_DigestInit_ex(md.get(), EVP_sha256(), nullptr);
  std::vector<char> buf(1 << 20);
  int64_t size = 0;
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) {
    EVP_DigestUpdate(md.get(), buf.data(), n);
    size += static_cast<int64_t>(n);
  }
  bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return vantor::Errorf("reading %s failed", path.c_str());
  unsigned char digest[32];
  unsigned int len = 0;
  EVP_DigestFinal_ex(md.get(), digest, &len);
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < len; ++i) {
    hex.push_back(kHex[digest[i] >> 4]);
    hex.push_back(kHex[digest[i] & 15]);
  }
  return std::make_pair(hex, size);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  bool public_key_only = !args.empty() && args[0] == "public-key";
  if (public_key_only) args.erase(args.begin());
  std::map<std::string, std::string> opts;
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--key" || a == "--version" || a == "--url" || a == "--notes" || a == "--out") {
      if (i + 1 >= args.size()) return Usage();
      opts[a.substr(2)] = args[++i];
    } else if (a.starts_with("--")) {
      return Usage();
    } else {
      positional.push_back(a);
    }
  }
  if (!opts.count("key")) return Usage();
  auto key = ReadKey(opts["key"]);
  if (!key) return Fail(key.error().Message());
  auto pub = PublicKey(key->get());
  if (!pub) return Fail(pub.error().Message());
  if (public_key_only) {
    if (!positional.empty() || opts.size() != 1) return Usage();
    std::printf("%s\n", vantor::Base64Encode(*pub).c_str());
    return 0;
  }

  if (positional.size() != 1 || !opts.count("version") || !opts.count("url")) return Usage();
  const std::string& version = opts["version"];
  if (!vantor::update::ParseVersion(version)) {
    return Fail("the version \"" + version +
                "\" is not major.minor.patch (with an optional v and -suffix)");
  }
  if (!opts["url"].starts_with("https://")) return Fail("the url must be an https link");
  auto measured = Measure(positional[0]);
  if (!measured) return Fail(measured.error().Message());
  if (measured->second > vantor::update::kMaxSize) {
    return Fail("the executable is larger than the app accepts (64 MiB)");
  }

  vantor::update::Release release;
  release.version = version;
  release.url = opts["url"];
  release.sha256 = measured->first;
  release.size = measured->second;
  release.notes = opts["notes"];
  auto sig = Sign(key->get(), vantor::update::SignedMessage(release.version, release.sha256));
  if (!sig) return Fail(sig.error().Message());
  release.signature = *sig;
  // The app's own check, before anything is written.
  if (!release.Verify(*pub))
    return Fail("the signature does not verify with the key's public half");

  std::string manifest = vantor::WriteJsonIndented(vantor::update::ToJson(release)) + "\n";
  if (opts.count("out")) {
    if (auto w = vantor::WriteFileAtomic(opts["out"], manifest); !w)
      return Fail(w.error().Message());
  } else {
    std::fputs(manifest.c_str(), stdout);
  }
  return 0;
}
