// Standard Base64 with padding (RFC 4648 section 4).
#ifndef VANTOR_BASE_BASE64_H_
#define VANTOR_BASE_BASE64_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace vantor {

using Bytes = std::vector<uint8_t>;

std::string Base64Encode(std::span<const uint8_t> data);
std::string Base64Encode(std::string_view data);

// Decodes strictly: padding is required, and any byte outside the alphabet
// (line breaks included) fails with "illegal base64 data at input byte N".
Result<Bytes> Base64Decode(std::string_view text);

}  // namespace vantor

#endif  // VANTOR_BASE_BASE64_H_
