// The hunt calls: short adapters that read the page's arguments, ask the
// live hunt (hunt/hunting.h) and write its answers as the page reads them.
// None of them needs pairing or an open vault.
//
// Threads: the calls run on their own workers.
#ifndef VANTOR_SHELL_HUNT_CALLS_H_
#define VANTOR_SHELL_HUNT_CALLS_H_

#include <memory>

#include "hunt/hunting.h"
#include "shell/bridge.h"
#include "shell/links.h"
#include "shell/window_control.h"

namespace vantor::shell {

struct HuntCalls {
  std::shared_ptr<hunt::Hunting> hunting;
  // Widened while the user marks the analyser, narrowed after.
  std::shared_ptr<WindowControl> window;
  // Opens the register link and the journals folder.
  Opener open;
  // Takes the finished hunt's summary.
  ClipboardWriter copy;
  SiteRule site;
};

// Adds the hunt calls to a table.
void AddHuntCalls(CallTable& table, HuntCalls calls);

}  // namespace vantor::shell

#endif  // VANTOR_SHELL_HUNT_CALLS_H_
