#include "base/utf.h"

#include <algorithm>

namespace vantor {

std::pair<char32_t, size_t> DecodeRune(std::string_view s) {
  if (s.empty()) return {kReplacementChar, 0};
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return {b0, 1};
  size_t need;
  char32_t r;
  char32_t min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 2, r = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 3, r = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 4, r = b0 & 0x07, min = 0x10000;
  } else {
    return {kReplacementChar, 1};
  }
  if (s.size() < need) return {kReplacementChar, 1};
  for (size_t i = 1; i < need; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return {kReplacementChar, 1};
    r = (r << 6) | (b & 0x3F);
  }
  if (r < min || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return {kReplacementChar, 1};
  return {r, need};
}

std::pair<char32_t, size_t> DecodeLastRune(std::string_view s) {
  if (s.empty()) return {kReplacementChar, 0};
  // Walk back over at most three continuation bytes to the sequence start.
  size_t start = s.size() - 1;
  size_t limit = s.size() >= 4 ? s.size() - 4 : 0;
  while (start > limit && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  auto [r, size] = DecodeRune(s.substr(start));
  if (start + size != s.size()) return {kReplacementChar, 1};
  return {r, size};
}

void AppendUtf8(std::string& out, char32_t r) {
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = kReplacementChar;
  if (r < 0x80) {
    out.push_back(static_cast<char>(r));
  } else if (r < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (r >> 6)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else if (r < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (r >> 12)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (r >> 18)));
    out.push_back(static_cast<char>(0x80 | ((r >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  }
}

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  while (!s.empty()) {
    auto [r, size] = DecodeRune(s);
    s.remove_prefix(size);
    if (r >= 0x10000) {
      r -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (r >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (r & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(r));
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view s) {
  // Two passes, the first only counting: the text is written into one
  // allocation of its final size, so that converting a secret leaves no
  // partial copy behind in memory given back while the string grew.
  auto each = [&s](auto&& fn) {
    for (size_t i = 0; i < s.size(); ++i) {
      char32_t u = s[i];
      if (u >= 0xD800 && u <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
          s[i + 1] <= 0xDFFF) {
        u = 0x10000 + ((u - 0xD800) << 10) + (s[i + 1] - 0xDC00);
        ++i;
      }
      fn(u);
    }
  };
  size_t bytes = 0;
  each([&bytes](char32_t u) {
    bool surrogate = u >= 0xD800 && u <= 0xDFFF;  // lone: U+FFFD, three bytes
    bytes += u < 0x80 ? 1 : u < 0x800 ? 2 : (u < 0x10000 || surrogate) ? 3 : 4;
  });
  std::string out;
  out.reserve(bytes);
  each([&out](char32_t u) { AppendUtf8(out, u); });  // lone surrogates become U+FFFD there
  return out;
}

bool ValidUtf8(std::string_view s) {
  while (!s.empty()) {
    auto [r, size] = DecodeRune(s);
    if (r == kReplacementChar && size == 1) return false;
    s.remove_prefix(size);
  }
  return true;
}

std::vector<std::string_view> SplitCharacters(std::string_view s) {
  std::vector<std::string_view> out;
  while (!s.empty()) {
    size_t size = std::max<size_t>(DecodeRune(s).second, 1);
    out.push_back(s.substr(0, size));
    s.remove_prefix(size);
  }
  return out;
}

}  // namespace vantor
