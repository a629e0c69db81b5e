// UTF-8 decoding and UTF-8 <-> UTF-16 conversion.
//
// Invalid input never fails: each byte that does not start a valid sequence
// (or a lone surrogate in UTF-16) becomes U+FFFD, so text from outside always
// converts to something printable.
#ifndef VANTOR_BASE_UTF_H_
#define VANTOR_BASE_UTF_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantor {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// The first code point of s and its length in bytes; (U+FFFD, 1) for an
// invalid sequence; (U+FFFD, 0) for empty input.
std::pair<char32_t, size_t> DecodeRune(std::string_view s);
// The last code point of s and its length in bytes, with the same rules.
std::pair<char32_t, size_t> DecodeLastRune(std::string_view s);

// Appends the UTF-8 form of r (U+FFFD for surrogates and values past U+10FFFF).
void AppendUtf8(std::string& out, char32_t r);

std::u16string Utf8ToUtf16(std::string_view s);
// Written into one allocation of the result's exact size (no partial copies
// left in freed memory: the text may be a secret).
std::string Utf16ToUtf8(std::u16string_view s);

// s cut into its characters, one UTF-8 sequence each (an invalid byte is a
// character of its own). The views point into s.
std::vector<std::string_view> SplitCharacters(std::string_view s);

// True when s is entirely valid UTF-8.
bool ValidUtf8(std::string_view s);

}  // namespace vantor

#endif  // VANTOR_BASE_UTF_H_
