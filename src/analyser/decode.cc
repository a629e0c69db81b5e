#include "analyser/decode.h"

#include <algorithm>
#include <charconv>

#include <re2/re2.h>

namespace vantor::analyser {
namespace {

const RE2& sessionPattern() {
  static const RE2 re(R"(^(\d{1,3}):(\d{2})h?$)");
  return re;
}

const RE2& numberPattern() {
  static const RE2 re(R"(^-?\d{1,3}([,.]\d{3})*$)");
  return re;
}

// A session prints as at most seven characters ("999:59h"); every glyph but
// an unknown last one decodes to at least one.
constexpr size_t sessionMaxGlyphs = 8;

std::optional<int64_t> sessionOf(lineCutter& cut, const inverseTable& inv) {
  for (size_t i = 0; i < levelCount; ++i) {
    if (cut.repeatsEarlier(i) || cut.fewestGlyphs(i) > sessionMaxGlyphs) continue;
    auto d = decode(cut.level(i), inv);
    if (!d || d->tail == tail::tailSpaced) continue;
    int hours = 0, minutes = 0;
    if (RE2::FullMatch(d->text, sessionPattern(), &hours, &minutes)) {
      return int64_t{hours} * 3600 + int64_t{minutes} * 60;
    }
  }
  return std::nullopt;
}

std::optional<Value> numberOf(lineCutter& cut, const inverseTable& inv) {
  for (size_t i = 0; i < levelCount; ++i) {
    if (cut.repeatsEarlier(i)) continue;  // it failed there
    auto d = decode(cut.level(i), inv);
    if (!d || d->tail == tail::tailAttached) continue;
    if (!RE2::FullMatch(d->text, numberPattern())) continue;
    std::string digits;
    digits.reserve(d->text.size());
    for (char c : d->text) {
      if (c != ',' && c != '.') digits.push_back(c);
    }
    int64_t n = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (ec != std::errc() || end != digits.data() + digits.size()) continue;
    if (d->tail == tail::tailSpaced) {
      // The suffix stands for thousands; a product past 64 bits is as unreadable
      // as a number past 64 bits.
      if (__builtin_mul_overflow(n, int64_t{1000}, &n)) continue;
      return Value{n, true};
    }
    return Value{n, false};
  }
  return std::nullopt;
}

}  // namespace

inverseTable inverse(const Glyphs& table) {
  inverseTable inv;
  for (const auto& [ch, glyph] : table) inv.emplace(glyph.key(), ch);  // first char wins
  return inv;
}

bool isDash(std::string_view bitmap) {
  if (bitmap.empty() || bitmap.find('.') != std::string_view::npos) return false;
  size_t slash = bitmap.find('/');
  size_t width = slash == std::string_view::npos ? bitmap.size() : slash;
  size_t rows = std::count(bitmap.begin(), bitmap.end(), '/') + 1;
  return rows <= 2 && width >= 3;
}

std::optional<decoded> decode(const glyphList& glyphs, const inverseTable& inv) {
  decoded out;
  for (size_t i = 0; i < glyphs.size(); ++i) {
    const component& g = glyphs[i];
    if (auto it = inv.find(g.bitmap); it != inv.end()) {
      out.text += it->second;
    } else if (i == 0 && isDash(g.bitmap)) {
      out.text.push_back('-');
    } else if (i + 1 == glyphs.size() && i > 0) {
      out.tail = g.left - glyphs[i - 1].right < spaceGap ? tail::tailAttached : tail::tailSpaced;
      return out;
    } else {
      return std::nullopt;
    }
  }
  if (out.text.empty()) return std::nullopt;
  return out;
}

std::optional<int64_t> readSession(const ImageView& image, const textLine& line,
                                   const inverseTable& inv) {
  lineCutter cut(image, line);
  return sessionOf(cut, inv);
}

std::optional<Value> readNumber(const ImageView& image, const textLine& line,
                                const inverseTable& inv) {
  lineCutter cut(image, line);
  return numberOf(cut, inv);
}

}  // namespace vantor::analyser
