#include "analyser/copy.h"

#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <optional>

#include <re2/re2.h>

namespace vantor::analyser {
namespace {

struct labelRow {
  std::string_view lower;  // how the label is matched
  std::string_view label;  // how CopyText writes it
  Field field;
};

constexpr std::array<labelRow, 12> copyLabels = {{
    {"session", "Session", SessionField},
    {"raw xp gain", "Raw XP Gain", "raw_xp_gain"},
    {"xp gain", "XP Gain", "xp_gain"},
    {"raw xp/h", "Raw XP/h", "raw_xp_per_hour"},
    {"xp/h", "XP/h", "xp_per_hour"},
    {"loot", "Loot", "loot"},
    {"supplies", "Supplies", "supplies"},
    {"balance", "Balance", "balance"},
    {"damage", "Damage", "damage"},
    {"damage/h", "Damage/h", "damage_per_hour"},
    {"healing", "Healing", "healing"},
    {"healing/h", "Healing/h", "healing_per_hour"},
}};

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
      std::string lower(trimSpaces(std::string_view(label.data(), label.size())));
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      for (size_t i = 0; i < copyLabels.size(); ++i) {
        if (copyLabels[i].lower == lower) printed[i] = std::string(value.data(), value.size());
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
  std::snprintf(buf, sizeof buf, "\nSession: %02lld:%02lldh", static_cast<long long>(hours),
                static_cast<long long>(minutes));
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
