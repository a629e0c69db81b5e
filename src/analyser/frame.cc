#include "analyser/frame.h"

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

}  // namespace vantor::analyser
