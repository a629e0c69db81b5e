#include "base/base64.h"

#include <array>

namespace vantor {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int8_t, 256> MakeReverse() {
  std::array<int8_t, 256> rev{};
  for (auto& v : rev) v = -1;
  for (int i = 0; i < 64; ++i)
    rev[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  return rev;
}
constexpr auto kReverse = MakeReverse();

Error Illegal(size_t at) { return Errorf("illegal base64 data at input byte %zu", at); }

}  // namespace

std::string Base64Encode(std::span<const uint8_t> data) {
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    uint32_t v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  size_t rest = data.size() - i;
  if (rest > 0) {
    uint32_t v = data[i] << 16;
    if (rest == 2) v |= data[i + 1] << 8;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

std::string Base64Encode(std::string_view data) {
  return Base64Encode(std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
}

Result<Bytes> Base64Decode(std::string_view text) {
  Bytes out;
  out.reserve(text.size() / 4 * 3);
  size_t i = 0;
  while (i < text.size()) {
    int vals[4];
    int have = 0;
    for (; have < 4; ++have) {
      if (i + have >= text.size()) return Illegal(i + have);
      char c = text[i + have];
      if (c == '=') break;
      int v = kReverse[static_cast<unsigned char>(c)];
      if (v < 0) return Illegal(i + have);
      vals[have] = v;
    }
    if (have < 2) return Illegal(i + have);
    if (have < 4) {
      // Padding: "xx==" or "xxx=", and only at the very end.
      size_t pad_at = i + have;
      size_t pads = 4 - have;
      for (size_t p = 0; p < pads; ++p) {
        if (pad_at + p >= text.size() || text[pad_at + p] != '=') return Illegal(pad_at + p);
      }
      if (pad_at + pads != text.size()) return Illegal(pad_at + pads);
    }
    uint32_t v = (vals[0] << 18) | (vals[1] << 12);
    if (have > 2) v |= vals[2] << 6;
    if (have > 3) v |= vals[3];
    out.push_back(static_cast<uint8_t>(v >> 16));
    if (have > 2) out.push_back(static_cast<uint8_t>(v >> 8));
    if (have > 3) out.push_back(static_cast<uint8_t>(v));
    i += 4;
  }
  return out;
}

}  // namespace vantor
