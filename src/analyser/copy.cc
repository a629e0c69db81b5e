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
struct labelRow {
  std::string_view label;  // as CopyText writes it; matched in any case
  Field field;
};

constexpr std::array<labelRow, FieldLabels.size() + 1> copyLabels = [] {
  std::array<labelRow, FieldLabels.size() + 1> out{};
  out[0] = {SessionLabel, SessionField};
  for (size_t i = 0; i < FieldLabels.size(); ++i) {
    out[i + 1] = {FieldLabels[i].Label, FieldLabels[i].Field};
  }
  return out;
}();

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

const RE2& topLine() {
  static const RE2 re(R"(^([A-Za-z][A-Za-z /]*?):\s*(\S.*?)\s*$)");
  return re;
}

std::string_view trimSpaces(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// "2025-03-01, 14:05:09" in the zone `offset_seconds` east of UTC.
std::string stamp(WallTime t, int offset_seconds) {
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

std::vector<CopyLine> CopyLines(std::string_view text) {
  std::array<std::optional<std::string>, copyLabels.size()> printed;
  while (true) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r' && nl != std::string_view::npos) {
      line.remove_suffix(1);  // "\r\n" ends the line
    }
    re2::StringPiece label, value;
    if (RE2::FullMatch(re2::StringPiece(line.data(), line.size()), topLine(), &label, &value)) {
      std::string_view name = trimSpaces(std::string_view(label.data(), label.size()));
      for (size_t i = 0; i < copyLabels.size(); ++i) {
        if (equalsIgnoringCase(copyLabels[i].label, name)) {
          printed[i] = std::string(value.data(), value.size());
        }
      }
    }
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  std::vector<CopyLine> out;
  for (size_t i = 0; i < copyLabels.size(); ++i) {
    if (printed[i]) out.push_back({std::string(copyLabels[i].field), std::move(*printed[i])});
  }
  return out;
}

bool IsSoloCopy(std::string_view text) { return CopyLines(text).size() == Fields.size() + 1; }

std::string groupThousands(int64_t v) {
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

std::string CopyText(const Reading& reading, WallTime start, int start_offset_seconds, WallTime end,
                     int end_offset_seconds) {
  std::string out = "Session data: From " + stamp(start, start_offset_seconds) + " to " +
                    stamp(end, end_offset_seconds);
  int64_t hours = reading.SessionSeconds / 3600;
  int64_t minutes = reading.SessionSeconds / 60 - 60 * hours;
  char buf[64];
  std::snprintf(buf, sizeof buf, ": %02lld:%02lldh", static_cast<long long>(hours),
                static_cast<long long>(minutes));
  out += '\n';
  out += SessionLabel;
  out += buf;
  for (size_t i = 1; i < copyLabels.size(); ++i) {
    auto it = reading.Values.find(std::string(copyLabels[i].field));
    if (it == reading.Values.end()) continue;
    out += '\n';
    out += copyLabels[i].label;
    out += ": ";
    out += groupThousands(it->second.Value);
  }
  return out;
}

}  // namespace vantor::analyser
