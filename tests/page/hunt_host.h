// The live hunt's side of the page test host: the shell's real hunt calls,
// watcher, tracker, settings and journals over a substitute game client. The
// client is the official one, its window open and in front; its capture is a
// dark scene with the Hunt Analyser drawn at a fixed place, showing a hunt
// that goes on one minute per capture while the test lets it run; the clock
// moves with it, so rates, pace and events come out as over a real hour.
#ifndef VANTOR_TESTS_PAGE_HUNT_HOST_H_
#define VANTOR_TESTS_PAGE_HUNT_HOST_H_

#include <functional>
#include <memory>
#include <string>

#include "base/json.h"
#include "base/tasks.h"
#include "shell/calls.h"
#include "shell/links.h"

namespace vantor::pagehost {

// The client area's size and where the analyser sits in it.
inline constexpr int kClientWidth = 1600, kClientHeight = 1280;
inline constexpr int kPanelX = 1200, kPanelY = 100;

class HuntSide {
 public:
  virtual ~HuntSide() = default;
  // A step of the test: "hunt" "run" / "hold" / "idle" (the hunt goes on, stands still, or
  // goes on without gains), "party" / "solo" (the analyser shown: the party one, of three
  // members led by the character in the client's title "Tibia - Knight Bob", or the solo
  // one); "clipboard" "panel" (the analyser's copy text of what the panel shows now) or
  // any other text.
  virtual bool Control(const std::string& what, const Json& value) = 0;
  virtual void Close() = 0;
};

struct HuntHostParts {
  std::string settings;  // the hunt settings and journals folder
  shell::CallTable* table = nullptr;
  shell::Opener open;
  shell::ClipboardWriter copy;
  shell::SiteRule site;
  Tasks* tasks = nullptr;
  std::function<void(const Json&)> push;  // the bridge's __hunt push
  std::function<void(const Json&)> emit;  // a line to the test
};

// Adds the hunt calls to the table; nullptr with the error on stderr when the
// hunt side cannot be made.
std::unique_ptr<HuntSide> AddHuntSide(HuntHostParts parts);

}  // namespace vantor::pagehost

#endif  // VANTOR_TESTS_PAGE_HUNT_HOST_H_
