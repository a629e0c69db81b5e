// OpenSSL's objects as owned pointers, for the modules that link OpenSSL
// (the vault, the token protection, the update's checks): each is freed by
// its own OpenSSL function on every path.
#ifndef VANTOR_BASE_OPENSSL_PTR_H_
#define VANTOR_BASE_OPENSSL_PTR_H_

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

namespace vantor {

template <class T, void (*Free)(T*)>
struct OpenSslFree {
  void operator()(T* p) const { Free(p); }
};

using Pkey = std::unique_ptr<EVP_PKEY, OpenSslFree<EVP_PKEY, EVP_PKEY_free>>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, OpenSslFree<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, OpenSslFree<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, OpenSslFree<EVP_MD_CTX, EVP_MD_CTX_free>>;
using Pkcs8Info = std::unique_ptr<PKCS8_PRIV_KEY_INFO,
                                  OpenSslFree<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free>>;

}  // namespace vantor

#endif  // VANTOR_BASE_OPENSSL_PTR_H_
