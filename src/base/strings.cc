#include "base/strings.h"

#include <algorithm>
#include <cstdio>

#include "base/utf.h"

namespace vantor {

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string out = VFormat(format, args);
  va_end(args);
  return out;
}

std::string VFormat(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  std::vsnprintf(out.data(), out.size() + 1, format, args);
  return out;
}

namespace {

bool IsSpaceRune(char32_t r) {
  switch (r) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

}  // namespace

std::string_view TrimSpace(std::string_view s) {
  while (!s.empty()) {
    auto [r, size] = DecodeRune(s);
    if (!IsSpaceRune(r)) break;
    s.remove_prefix(size);
  }
  while (!s.empty()) {
    auto [r, size] = DecodeLastRune(s);
    if (!IsSpaceRune(r)) break;
    s.remove_suffix(size);
  }
  return s;
}

std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

namespace {

struct Folding {
  char32_t from;
  char32_t to;
};

constexpr Folding kFoldings[] = {
#include "base/case_folding.inc"
};
static_assert(std::is_sorted(std::begin(kFoldings), std::end(kFoldings),
                             [](const Folding& a, const Folding& b) { return a.from < b.from; }),
              "the folding table is looked up by binary search");

}  // namespace

char32_t FoldRune(char32_t r) {
  if (r < 0x80) return r >= 'A' && r <= 'Z' ? r - 'A' + 'a' : r;
  auto it = std::lower_bound(std::begin(kFoldings), std::end(kFoldings), r,
                             [](const Folding& f, char32_t c) { return f.from < c; });
  return it != std::end(kFoldings) && it->from == r ? it->to : r;
}

bool EqualFolded(std::string_view a, std::string_view b) {
  while (!a.empty() && !b.empty()) {
    auto [ra, na] = DecodeRune(a);
    auto [rb, nb] = DecodeRune(b);
    // A byte that is not UTF-8 matches only the same byte.
    bool bad_a = ra == kReplacementChar && na == 1;
    bool bad_b = rb == kReplacementChar && nb == 1;
    if (bad_a || bad_b) {
      if (!(bad_a && bad_b && a.front() == b.front())) return false;
    } else if (FoldRune(ra) != FoldRune(rb)) {
      return false;
    }
    a.remove_prefix(na);
    b.remove_prefix(nb);
  }
  return a.empty() && b.empty();
}

std::string FoldCase(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    auto [r, size] = DecodeRune(s);
    if (r == kReplacementChar && size == 1) {
      out.push_back(s.front());  // not UTF-8: the byte as it is
    } else {
      AppendUtf8(out, FoldRune(r));
    }
    s.remove_prefix(size);
  }
  return out;
}

bool EndsWith(std::string_view s, std::string_view suffix) { return s.ends_with(suffix); }

}  // namespace vantor
