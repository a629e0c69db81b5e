#include "analyser/frame.h"

#include <vector>

#include "analyser/analyser_errors.h"
#include "analyser/decode.h"
#include "analyser/lines.h"

namespace vantor::analyser {
namespace {

// A panel's text lines and its session line: the first that reads as a
// session length.
struct Found {
  std::vector<TextLine> lines;
  size_t session = 0;
  int64_t seconds = 0;
};

std::optional<Found> FindSession(const ImageView& image, const InverseTable& inv) {
  Found f{FindTextLines(image)};
  for (; f.session < f.lines.size(); ++f.session) {
    if (auto seconds = ReadSession(image, f.lines[f.session], inv)) {
      f.seconds = *seconds;
      return f;
    }
  }
  return std::nullopt;
}

// Values are right-aligned where the session's ends; a member's name stands
// alone at the left, so its ink stops short of that by more than the gap
// that parts a label from its value.
bool IsNameLine(const TextLine& line, const TextLine& session) {
  return line.value_right + kValueGap < session.value_right;
}

// The name lines of a party panel; none for the solo layout, whose value
// lines fill the places below the session where the party's first name
// stands (text further down, outside the panel, leaves it solo).
std::vector<size_t> NameLines(const Found& f) {
  std::vector<size_t> out;
  for (size_t i = f.session + 1; i < f.lines.size(); ++i) {
    if (out.empty() && i > f.session + kFields.size()) break;
    if (IsNameLine(f.lines[i], f.lines[f.session])) out.push_back(i);
  }
  return out;
}

Reading ReadSolo(const ImageView& image, const Found& f, const InverseTable& inv) {
  Reading r;
  r.session_seconds = f.seconds;
  const size_t first = f.session + 1;
  for (size_t i = 0; i < kFields.size() && first + i < f.lines.size(); ++i) {
    if (auto v = ReadNumber(image, f.lines[first + i], inv)) r.values.emplace(kFields[i], *v);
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

PartyFrame ReadPartyLines(const ImageView& image, const Found& f, const std::vector<size_t>& names,
                          const InverseTable& inv) {
  PartyFrame out;
  PartyReading& r = out.reading;
  r.session_seconds = f.seconds;
  // Line i (when it is one) into `value`; counted as unread unless exact.
  auto read = [&](size_t i, bool exists, int64_t& value) {
    auto v = exists ? ReadNumber(image, f.lines[i], inv) : std::nullopt;
    if (v) value = v->value;
    if (!v || v->approximate) ++out.unread;
  };
  const size_t first = names.front();
  for (size_t k = 0; k < kPartyTotalLines.size(); ++k) {
    // Line first - 3 + k, when it lies below the session.
    size_t back = kPartyTotalLines.size() - k;
    bool exists = first >= back && first - back > f.session;
    read(exists ? first - back : 0, exists, r.*kPartyTotalLines[k].value);
  }
  for (size_t j = 0; j < names.size(); ++j) {
    size_t end = j + 1 < names.size() ? names[j + 1] : f.lines.size();
    PartyMember& m = r.members.emplace_back();
    for (size_t k = 0; k < kMemberLines.size(); ++k) {
      size_t i = names[j] + 1 + k;
      read(i, i < end, m.*kMemberLines[k].value);
    }
    // Lines beyond a member's five: the layout is not the party analyser's.
    size_t block_end = names[j] + 1 + kMemberLines.size();
    if (end > block_end) out.unread += static_cast<int>(end - block_end);
  }
  r.consistent = out.unread == 0 && PartyAddsUp(r);
  return out;
}

}  // namespace

std::optional<Reading> Read(const ImageView& image, const Glyphs& table) {
  InverseTable inv = Inverse(table);
  auto found = FindSession(image, inv);
  if (!found) return std::nullopt;
  return ReadSolo(image, *found, inv);
}

Result<PartyFrame> ReadParty(const ImageView& image, const Glyphs& table) {
  InverseTable inv = Inverse(table);
  auto found = FindSession(image, inv);
  if (!found) return ErrNotPartyPanel;
  std::vector<size_t> names = NameLines(*found);
  if (names.empty()) return ErrNotPartyPanel;
  return ReadPartyLines(image, *found, names, inv);
}

std::optional<PanelReading> ReadPanel(const ImageView& image, const Glyphs& table) {
  InverseTable inv = Inverse(table);
  auto found = FindSession(image, inv);
  if (!found) return std::nullopt;
  std::vector<size_t> names = NameLines(*found);
  if (names.empty()) return ReadSolo(image, *found, inv);
  return ReadPartyLines(image, *found, names, inv);
}

}  // namespace vantor::analyser
