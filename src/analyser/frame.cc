#include "analyser/frame.h"

#include <bit>
#include <cstring>
#include <vector>

#include "analyser/decode.h"
#include "analyser/lines.h"

namespace vantor::analyser {

std::optional<Reading> Read(const ImageView& image, const Glyphs& table) {
  inverseTable inv = inverse(table);
  std::vector<textLine> lines = findTextLines(image);
  size_t session = 0;
  std::optional<int64_t> seconds;
  for (; session < lines.size() && !seconds; ++session) {
    seconds = readSession(image, lines[session], inv);
  }
  if (!seconds) return std::nullopt;
  // `session` is now one past the session line: the first value line.
  Reading r;
  r.SessionSeconds = *seconds;
  for (size_t i = 0; i < Fields.size() && session + i < lines.size(); ++i) {
    if (auto v = readNumber(image, lines[session + i], inv)) r.Values.emplace(Fields[i], *v);
  }
  auto loot = r.Values.find("loot"), supplies = r.Values.find("supplies"),
       balance = r.Values.find("balance");
  if (loot != r.Values.end() && supplies != r.Values.end() && balance != r.Values.end() &&
      !loot->second.Approximate && !supplies->second.Approximate && !balance->second.Approximate) {
    int64_t diff;
    r.Verified = !__builtin_sub_overflow(loot->second.Value, supplies->second.Value, &diff) &&
                 balance->second.Value == diff;
  }
  return r;
}

bool IsBlank(const ImageView& image) {
  static_assert(blankPeak == 24, "the byte test below is built for 24");
  // Two pixels per 64-bit word; a byte is above 24 when its top bit is set,
  // or becomes set when 103 is added to its low seven bits. Alpha is masked.
  const uint64_t rgb =
      std::endian::native == std::endian::little ? 0x00FFFFFF00FFFFFFull : 0xFFFFFF00FFFFFF00ull;
  for (int y = 0; y < image.height(); ++y) {
    const uint8_t* p = image.Row(y);
    int x = 0;
    for (; x + 2 <= image.width(); x += 2, p += 8) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      w &= rgb;
      if ((((w & 0x7F7F7F7F7F7F7F7Full) + 0x6767676767676767ull) | w) & 0x8080808080808080ull &
          rgb) {
        return false;
      }
    }
    if (x < image.width() && (p[0] > blankPeak || p[1] > blankPeak || p[2] > blankPeak)) {
      return false;
    }
  }
  return true;
}

}  // namespace vantor::analyser
