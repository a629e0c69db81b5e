// The small text parsers: times, Base64, UTF-8/UTF-16 and the JSON writer.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/base64.h"
#include "base/json.h"
#include "base/time_format.h"
#include "base/utf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto t = vantor::ParseTime(text)) {
    // A time we read is one we can write and read back to the same instant.
    auto back = vantor::ParseTime(vantor::FormatTimeAt(*t, 0));
    if (!back || *back != *t) std::abort();
  }
  (void)vantor::Base64Decode(text);
  if (vantor::ValidUtf8(text) && vantor::Utf16ToUtf8(vantor::Utf8ToUtf16(text)) != text) {
    std::abort();
  }
  if (auto j = vantor::ParseJson(text)) {
    // What we write is JSON that reads back to the same value.
    auto back = vantor::ParseJson(vantor::WriteJson(*j));
    if (!back) std::abort();
    if (vantor::WriteJson(*back) != vantor::WriteJson(*j)) std::abort();
  }
  return 0;
}
