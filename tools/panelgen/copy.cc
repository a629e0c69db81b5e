#include "tools/panelgen/copy.h"

#include <chrono>
#include <optional>

#include "analyser/copy.h"
#include "tools/panelgen/readings.h"

namespace vantor::panelgen {
namespace {

WallTime SessionStart() {
  using namespace std::chrono;
  return sys_days(year{2026} / March / 1) + hours(14) + minutes(5) + seconds(9);
}

std::string SessionHeader(const analyser::Reading& reading) {
  // The copy's own header line, then the session line.
  analyser::Reading bare{reading.session_seconds, {}, std::nullopt};
  WallTime start = SessionStart();
  return analyser::CopyText(bare, start, 0, start + std::chrono::seconds(reading.session_seconds),
                            0);
}

}  // namespace

std::string SoloCopy(const analyser::Reading& reading) {
  WallTime start = SessionStart();
  std::string text = analyser::CopyText(reading, start, 0,
                                        start + std::chrono::seconds(reading.session_seconds), 0);
  text +=
      "\nKilled Monsters:\n  14x dragon\n  3x dragon lord\nLooted Items:\n  2x dragon ham"
      "\n  1x dragon shield";
  return text;
}

std::string PartyCopy(const analyser::Reading& reading, const std::vector<std::string>& members) {
  std::string text = SessionHeader(reading);
  text += "\nLoot Type: Market";
  for (analyser::Field field : kPartyTotals) {
    text.append("\n").append(LabelOf(field)).append(": ");
    text += analyser::GroupThousands(ValueOf(reading, field));
  }
  for (size_t m = 0; m < members.size(); ++m) {
    text.append("\n").append(members[m]);
    for (analyser::Field field : kMemberFields) {
      text.append("\n\t").append(LabelOf(field)).append(": ");
      text += analyser::GroupThousands(MemberShare(ValueOf(reading, field), m, members.size()));
    }
  }
  return text;
}

}  // namespace vantor::panelgen
