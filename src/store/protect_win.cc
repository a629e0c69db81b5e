// Packages: none beyond the system (crypt32.dll, bound at run time).
#include <windows.h>
// After windows.h, whose types it uses.
#include <wincrypt.h>

#include "base/win32.h"
#include "store/protector.h"

namespace vantor::store {
namespace {

using CryptProtectDataFn = BOOL(WINAPI*)(DATA_BLOB*, LPCWSTR, DATA_BLOB*, PVOID,
                                         CRYPTPROTECT_PROMPTSTRUCT*, DWORD, DATA_BLOB*);
using CryptUnprotectDataFn = BOOL(WINAPI*)(DATA_BLOB*, LPWSTR*, DATA_BLOB*, PVOID,
                                           CRYPTPROTECT_PROMPTSTRUCT*, DWORD, DATA_BLOB*);

// Frees a buffer that the system allocated for us, on every path.
struct LocalBuffer {
  DATA_BLOB blob{};
  ~LocalBuffer() {
    if (blob.pbData != nullptr) LocalFree(blob.pbData);
  }
};

DATA_BLOB In(std::span<const uint8_t> data) {
  return DATA_BLOB{static_cast<DWORD>(data.size()), const_cast<BYTE*>(data.data())};
}

// Bound to the current user (no CRYPTPROTECT_LOCAL_MACHINE), never prompting.
class DpapiProtector final : public Protector {
 public:
  Result<Bytes> Protect(std::span<const uint8_t> clear) override {
    auto protect =
        reinterpret_cast<CryptProtectDataFn>(SystemProc(L"crypt32.dll", "CryptProtectData"));
    if (protect == nullptr) return WinError("CryptProtectData", ERROR_PROC_NOT_FOUND);
    DATA_BLOB in = In(clear);
    LocalBuffer out;
    if (!protect(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out.blob)) {
      return WinError("CryptProtectData", GetLastError());
    }
    return Bytes(out.blob.pbData, out.blob.pbData + out.blob.cbData);
  }

  Result<SecretBytes> Unprotect(std::span<const uint8_t> blob) override {
    auto unprotect =
        reinterpret_cast<CryptUnprotectDataFn>(SystemProc(L"crypt32.dll", "CryptUnprotectData"));
    if (unprotect == nullptr) return WinError("CryptUnprotectData", ERROR_PROC_NOT_FOUND);
    DATA_BLOB in = In(blob);
    LocalBuffer out;
    if (!unprotect(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out.blob)) {
      return WinError("CryptUnprotectData", GetLastError());
    }
    SecretBytes clear(std::span<const uint8_t>(out.blob.pbData, out.blob.cbData));
    SecureWipe(out.blob.pbData, out.blob.cbData);
    return clear;
  }
};

}  // namespace

std::unique_ptr<Protector> NewUserProtector() { return std::make_unique<DpapiProtector>(); }

}  // namespace vantor::store
