#include "analyser/decode.h"

#include <algorithm>
#include <charconv>

#include <re2/re2.h>

namespace vantor::analyser {
namespace {

const RE2& SessionPattern() {
  static const RE2 kRe(R"(^(\d{1,3}):(\d{2})h?$)");
  return kRe;
}

const RE2& NumberPattern() {
  static const RE2 kRe(R"(^-?\d{1,3}([,.]\d{3})*$)");
  return kRe;
}

// A session prints as at most seven characters ("999:59h"); every glyph but
// an unknown last one decodes to at least one.
constexpr size_t kSessionMaxGlyphs = 8;

std::optional<int64_t> SessionOf(LineCutter& cut, const InverseTable& inv) {
  for (size_t i = 0; i < kLevelCount; ++i) {
    if (cut.RepeatsEarlier(i) || cut.FewestGlyphs(i) > kSessionMaxGlyphs) continue;
    auto d = Decode(cut.Level(i), inv);
    if (!d || d->tail == Tail::kTailSpaced) continue;
    if (auto seconds = ParseSession(d->text)) return seconds;
  }
  return std::nullopt;
}

std::optional<Value> NumberOf(LineCutter& cut, const InverseTable& inv) {
  for (size_t i = 0; i < kLevelCount; ++i) {
    if (cut.RepeatsEarlier(i)) continue;  // it failed there
    auto d = Decode(cut.Level(i), inv);
    if (!d || d->tail == Tail::kTailAttached) continue;
    auto parsed = ParseNumber(d->text);
    if (!parsed) continue;
    int64_t n = *parsed;
    if (d->tail == Tail::kTailSpaced) {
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

std::optional<int64_t> ParseSession(std::string_view text) {
  int hours = 0, minutes = 0;
  if (!RE2::FullMatch(re2::StringPiece(text.data(), text.size()), SessionPattern(), &hours,
                      &minutes)) {
    return std::nullopt;
  }
  return int64_t{hours} * 3600 + int64_t{minutes} * 60;
}

std::optional<int64_t> ParseNumber(std::string_view text) {
  if (!RE2::FullMatch(re2::StringPiece(text.data(), text.size()), NumberPattern())) {
    return std::nullopt;
  }
  std::string digits;
  digits.reserve(text.size());
  for (char c : text) {
    if (c != ',' && c != '.') digits.push_back(c);
  }
  int64_t n = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return n;
}

InverseTable Inverse(const Glyphs& table) {
  InverseTable inv;
  for (const auto& [ch, glyph] : table) inv.emplace(glyph.Key(), ch);  // first char wins
  return inv;
}

bool IsDash(std::string_view bitmap) {
  if (bitmap.empty() || bitmap.find('.') != std::string_view::npos) return false;
  size_t slash = bitmap.find('/');
  size_t width = slash == std::string_view::npos ? bitmap.size() : slash;
  size_t rows = std::count(bitmap.begin(), bitmap.end(), '/') + 1;
  return rows <= 2 && width >= 3;
}

std::optional<Decoded> Decode(const GlyphList& glyphs, const InverseTable& inv) {
  Decoded out;
  for (size_t i = 0; i < glyphs.size(); ++i) {
    const Component& g = glyphs[i];
    if (auto it = inv.find(g.bitmap); it != inv.end()) {
      out.text += it->second;
    } else if (i == 0 && IsDash(g.bitmap)) {
      out.text.push_back('-');
    } else if (i + 1 == glyphs.size() && i > 0) {
      out.tail = g.left - glyphs[i - 1].right < kSpaceGap ? Tail::kTailAttached : Tail::kTailSpaced;
      return out;
    } else {
      return std::nullopt;
    }
  }
  if (out.text.empty()) return std::nullopt;
  return out;
}

std::optional<int64_t> ReadSession(const ImageView& image, const TextLine& line,
                                   const InverseTable& inv) {
  LineCutter cut(image, line);
  return SessionOf(cut, inv);
}

std::optional<Value> ReadNumber(const ImageView& image, const TextLine& line,
                                const InverseTable& inv) {
  LineCutter cut(image, line);
  return NumberOf(cut, inv);
}

}  // namespace vantor::analyser
