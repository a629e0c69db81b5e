#include "analyser/copy.h"

#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <optional>

#include <re2/re2.h>

namespace vantor::analyser {
namespace {

// The session line, then the value lines in panel order.
struct LabelRow {
  std::string_view label;  // as CopyText writes it; matched in any case
  Field field;
};

constexpr std::array<LabelRow, kFieldLabels.size() + 1> kCopyLabels = [] {
  std::array<LabelRow, kFieldLabels.size() + 1> out{};
  out[0] = {kSessionLabel, kSessionField};
  for (size_t i = 0; i < kFieldLabels.size(); ++i) {
    out[i + 1] = {kFieldLabels[i].label, kFieldLabels[i].field};
  }
  return out;
}();

const RE2& TopLine() {
  static const RE2 kRe(R"(^([A-Za-z][A-Za-z /]*?):\s*(\S.*?)\s*$)");
  return kRe;
}

std::string_view TrimSpaces(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// "2025-03-01, 14:05:09" in the zone `offset_seconds` east of UTC.
std::string Stamp(WallTime t, int offset_seconds) {
  using namespace std::chrono;
  auto local = floor<seconds>(t) + seconds(offset_seconds);
  auto day = floor<days>(local);
  year_month_day ymd(day);
  hh_mm_ss hms(local - day);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u, %02lld:%02lld:%02lld",
                static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()), static_cast<long long>(hms.hours().count()),
                static_cast<long long>(hms.minutes().count()),
                static_cast<long long>(hms.seconds().count()));
  return buf;
}

}  // namespace

std::vector<std::string_view> SplitCopyLines(std::string_view text) {
  std::vector<std::string_view> out;
  while (true) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r' && nl != std::string_view::npos) {
      line.remove_suffix(1);  // "\r\n" ends the line
    }
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

std::optional<LabelledValue> MatchCopyLine(std::string_view line) {
  re2::StringPiece label, value;
  if (!RE2::FullMatch(re2::StringPiece(line.data(), line.size()), TopLine(), &label, &value)) {
    return std::nullopt;
  }
  return LabelledValue{TrimSpaces(std::string_view(label.data(), label.size())),
                       std::string_view(value.data(), value.size())};
}

bool SameLabel(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

std::vector<CopyLine> CopyLines(std::string_view text) {
  std::array<std::optional<std::string>, kCopyLabels.size()> printed;
  for (std::string_view line : SplitCopyLines(text)) {
    auto match = MatchCopyLine(line);
    if (!match) continue;
    for (size_t i = 0; i < kCopyLabels.size(); ++i) {
      if (SameLabel(kCopyLabels[i].label, match->label)) printed[i] = std::string(match->value);
    }
  }
  std::vector<CopyLine> out;
  for (size_t i = 0; i < kCopyLabels.size(); ++i) {
    if (printed[i]) out.push_back({std::string(kCopyLabels[i].field), std::move(*printed[i])});
  }
  return out;
}

bool IsSoloCopy(std::string_view text) { return CopyLines(text).size() == kFields.size() + 1; }

std::string GroupThousands(int64_t v) {
  // The magnitude as unsigned, so the most negative value has one too.
  uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  std::string digits = std::to_string(magnitude);
  std::string out = v < 0 ? "-" : "";
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

std::string CopyText(const Reading& reading, WallTime start, WallTime end) {
  return CopyText(reading, start, LocalOffsetSeconds(start), end, LocalOffsetSeconds(end));
}

std::string SessionDataLine(WallTime start, int start_offset_seconds, WallTime end,
                            int end_offset_seconds) {
  return "Session data: From " + Stamp(start, start_offset_seconds) + " to " +
         Stamp(end, end_offset_seconds);
}

std::string SessionLine(int64_t session_seconds) {
  int64_t hours = session_seconds / 3600;
  int64_t minutes = session_seconds / 60 - 60 * hours;
  char buf[64];
  std::snprintf(buf, sizeof buf, ": %02lld:%02lldh", static_cast<long long>(hours),
                static_cast<long long>(minutes));
  return std::string(kSessionLabel) + buf;
}

std::string CopyText(const Reading& reading, WallTime start, int start_offset_seconds, WallTime end,
                     int end_offset_seconds) {
  std::string out = SessionDataLine(start, start_offset_seconds, end, end_offset_seconds);
  out += '\n';
  out += SessionLine(reading.session_seconds);
  for (size_t i = 1; i < kCopyLabels.size(); ++i) {
    auto it = reading.values.find(std::string(kCopyLabels[i].field));
    if (it == reading.values.end()) continue;
    out += '\n';
    out += kCopyLabels[i].label;
    out += ": ";
    out += GroupThousands(it->second.value);
  }
  return out;
}

}  // namespace vantor::analyser
