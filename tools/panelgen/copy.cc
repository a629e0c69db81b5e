#include "tools/panelgen/copy.h"

#include <chrono>

#include "analyser/copy.h"

namespace vantor::panelgen {
namespace {

WallTime SessionStart() {
  using namespace std::chrono;
  return sys_days(year{2026} / March / 1) + hours(14) + minutes(5) + seconds(9);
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

std::string PartyCopy(const analyser::PartyReading& reading) {
  WallTime start = SessionStart();
  return analyser::PartyCopyText(reading, start, 0,
                                 start + std::chrono::seconds(reading.session_seconds), 0);
}

}  // namespace vantor::panelgen
