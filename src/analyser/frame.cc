#include "analyser/frame.h"

#include <vector>

#include "analyser/decode.h"
#include "analyser/lines.h"

namespace vantor::analyser {

std::optional<Reading> Read(const ImageView& image, const Glyphs& table) {
  InverseTable inv = Inverse(table);
  std::vector<TextLine> lines = FindTextLines(image);
  size_t session = 0;
  std::optional<int64_t> seconds;
  for (; session < lines.size() && !seconds; ++session) {
    seconds = ReadSession(image, lines[session], inv);
  }
  if (!seconds) return std::nullopt;
  // `session` is now one past the session line: the first value line.
  Reading r;
  r.session_seconds = *seconds;
  for (size_t i = 0; i < kFields.size() && session + i < lines.size(); ++i) {
    if (auto v = ReadNumber(image, lines[session + i], inv)) r.values.emplace(kFields[i], *v);
  }
  auto loot = r.values.find("loot"), supplies = r.values.find("supplies"),
       balance = r.values.find("balance");
  if (loot != r.values.end() && supplies != r.values.end() && balance != r.values.end() &&
      !loot->second.approximate && !supplies->second.approximate && !balance->second.approximate) {
    int64_t diff;
    r.verified = !__builtin_sub_overflow(loot->second.value, supplies->second.value, &diff) &&
                 balance->second.value == diff;
  }
  return r;
}

}  // namespace vantor::analyser
