#include "analyser/party.h"

#include <optional>
#include <set>
#include <utility>

#include "analyser/analyser_errors.h"
#include "analyser/copy.h"
#include "analyser/decode.h"
#include "base/strings.h"

namespace vantor::analyser {
namespace {

// White space as the copy's line pattern knows it, and the vertical tab.
bool IsSpaceByte(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// One member as the copy lists it, its values still as printed.
struct MemberLines {
  std::string name;
  bool leader = false;
  std::array<std::optional<std::string>, kMemberLines.size()> printed;
};

// Sets `slot` to the value when `label` is one of `lines`' labels; a later
// line with the same label replaces an earlier one.
template <class Lines>
bool Take(const Lines& lines, std::string_view label, std::string_view value,
          std::array<std::optional<std::string>, std::tuple_size_v<Lines>>& slots) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (SameLabel(lines[i].label, label)) {
      slots[i] = std::string(value);
      return true;
    }
  }
  return false;
}

// The party's totals are the sums of the members' lines of the same names,
// which lead the member's lines in the same order.
constexpr bool TotalsLeadMemberLines() {
  for (size_t i = 0; i < kPartyTotalLines.size(); ++i) {
    if (kPartyTotalLines[i].field != kMemberLines[i].field) return false;
  }
  return true;
}
static_assert(TotalsLeadMemberLines());

bool AddChecked(int64_t& sum, int64_t v) { return !__builtin_add_overflow(sum, v, &sum); }

}  // namespace

Result<ParsedPartyCopy> ParsePartyCopy(std::string_view text) {
  std::optional<std::string> session, loot_type;
  std::array<std::optional<std::string>, kPartyTotalLines.size()> totals;
  std::vector<MemberLines> members;
  bool party_lines = false;  // names follow the party's own lines
  for (std::string_view line : SplitCopyLines(text)) {
    if (line.empty()) continue;
    if (IsSpaceByte(line.front())) {
      if (members.empty()) continue;
      while (!line.empty() && IsSpaceByte(line.front())) line.remove_prefix(1);
      if (auto m = MatchCopyLine(line)) {
        Take(kMemberLines, m->label, m->value, members.back().printed);
      }
      continue;
    }
    if (auto m = MatchCopyLine(line)) {
      if (SameLabel(m->label, kSessionLabel)) {
        session = std::string(m->value);
      } else if (SameLabel(m->label, kLootTypeLabel)) {
        loot_type = std::string(m->value);
      } else if (!Take(kPartyTotalLines, m->label, m->value, totals)) {
        continue;  // "Session data" and labels of no party line
      }
      party_lines = true;
      continue;
    }
    if (!party_lines) continue;
    while (IsSpaceByte(line.back())) line.remove_suffix(1);
    MemberLines member;
    member.leader = EndsWith(line, kLeaderMark);
    if (member.leader) line.remove_suffix(kLeaderMark.size());
    member.name = std::string(line);
    members.push_back(std::move(member));
  }

  if (!session || members.empty() || IsSoloCopy(text)) return ErrNotPartyCopy;
  ParsedPartyCopy out;
  PartyReading& r = out.reading;
  auto seconds = ParseSession(*session);
  if (!seconds) return ErrNotPartyCopy;
  r.session_seconds = *seconds;
  out.printed.session = std::move(*session);
  r.loot_type = loot_type.value_or("");
  for (size_t i = 0; i < kPartyTotalLines.size(); ++i) {
    auto v = totals[i] ? ParseNumber(*totals[i]) : std::nullopt;
    if (!v) return ErrNotPartyCopy;
    r.*kPartyTotalLines[i].value = *v;
    out.printed.totals[i] = std::move(*totals[i]);
  }
  std::set<std::string> folded_names;
  for (auto& lines : members) {
    if (!folded_names.insert(FoldCase(lines.name)).second) return ErrNotPartyCopy;
    PartyMember m{std::move(lines.name), lines.leader};
    auto& printed = out.printed.members.emplace_back();
    for (size_t i = 0; i < kMemberLines.size(); ++i) {
      auto v = lines.printed[i] ? ParseNumber(*lines.printed[i]) : std::nullopt;
      if (!v) return ErrNotPartyCopy;
      m.*kMemberLines[i].value = *v;
      printed[i] = std::move(*lines.printed[i]);
    }
    r.members.push_back(std::move(m));
  }
  r.consistent = PartyAddsUp(r);
  return out;
}

Result<PartyReading> PartyCopy(std::string_view text) {
  ASSIGN_OR_RETURN(ParsedPartyCopy parsed, ParsePartyCopy(text));
  return std::move(parsed.reading);
}

bool IsPartyCopy(std::string_view text) { return ParsePartyCopy(text).has_value(); }

bool PartyAddsUp(const PartyReading& r) {
  auto closes = [](int64_t loot, int64_t supplies, int64_t balance) {
    int64_t diff;
    return !__builtin_sub_overflow(loot, supplies, &diff) && diff == balance;
  };
  if (!closes(r.loot, r.supplies, r.balance)) return false;
  std::array<int64_t, kPartyTotalLines.size()> sums{};
  for (const auto& m : r.members) {
    if (!closes(m.loot, m.supplies, m.balance)) return false;
    for (size_t i = 0; i < kPartyTotalLines.size(); ++i) {
      if (!AddChecked(sums[i], m.*kMemberLines[i].value)) return false;
    }
  }
  for (size_t i = 0; i < kPartyTotalLines.size(); ++i) {
    if (sums[i] != r.*kPartyTotalLines[i].value) return false;
  }
  return true;
}

std::string PartyCopyText(const PartyReading& reading, WallTime start, WallTime end) {
  return PartyCopyText(reading, start, LocalOffsetSeconds(start), end, LocalOffsetSeconds(end));
}

std::string PartyCopyText(const PartyReading& reading, WallTime start, int start_offset_seconds,
                          WallTime end, int end_offset_seconds) {
  std::string out = SessionDataLine(start, start_offset_seconds, end, end_offset_seconds);
  out.append("\n").append(SessionLine(reading.session_seconds));
  if (!reading.loot_type.empty()) {
    out.append("\n").append(kLootTypeLabel).append(": ").append(reading.loot_type);
  }
  for (const auto& line : kPartyTotalLines) {
    out.append("\n").append(line.label).append(": ");
    out += GroupThousands(reading.*line.value);
  }
  for (const auto& m : reading.members) {
    out.append("\n").append(m.name);
    if (m.leader) out += kLeaderMark;
    for (const auto& line : kMemberLines) {
      out.append("\n\t").append(line.label).append(": ");
      out += GroupThousands(m.*line.value);
    }
  }
  return out;
}

Json ToJson(const PartyReading& r) {
  Json out = Json::object();
  out["session_seconds"] = r.session_seconds;
  out["loot_type"] = r.loot_type;
  for (const auto& line : kPartyTotalLines) out[std::string(line.field)] = r.*line.value;
  Json members = Json::array();
  for (const auto& m : r.members) {
    Json j = Json::object();
    j["name"] = m.name;
    j["leader"] = m.leader;
    for (const auto& line : kMemberLines) j[std::string(line.field)] = m.*line.value;
    members.push_back(std::move(j));
  }
  out["members"] = std::move(members);
  out["consistent"] = r.consistent;
  return out;
}

Result<PartyReading> PartyReadingFromJson(const Json& value) {
  RETURN_IF_ERROR(ExpectObject(value, "party reading"));
  PartyReading r;
  if (value.is_null()) return r;
  RETURN_IF_ERROR(ReadMember(value, "session_seconds", r.session_seconds));
  RETURN_IF_ERROR(ReadMember(value, "loot_type", r.loot_type));
  for (const auto& line : kPartyTotalLines) {
    RETURN_IF_ERROR(ReadMember(value, std::string(line.field).c_str(), r.*line.value));
  }
  if (auto it = value.find("members"); it != value.end() && !it->is_null()) {
    if (!it->is_array()) {
      return Errorf("json: members: want array, got %s", it->type_name());
    }
    for (const auto& j : *it) {
      RETURN_IF_ERROR(ExpectObject(j, "party member"));
      PartyMember m;
      RETURN_IF_ERROR(ReadMember(j, "name", m.name));
      RETURN_IF_ERROR(ReadMember(j, "leader", m.leader));
      for (const auto& line : kMemberLines) {
        RETURN_IF_ERROR(ReadMember(j, std::string(line.field).c_str(), m.*line.value));
      }
      r.members.push_back(std::move(m));
    }
  }
  RETURN_IF_ERROR(ReadMember(value, "consistent", r.consistent));
  return r;
}

}  // namespace vantor::analyser
