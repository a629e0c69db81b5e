// The general calls of the bridge, wired to the account core, the release
// channel and the main window with the system around it.
//
// Threads: every handler runs on a call worker (see Handler in bridge.h), so
// what the table is given is called from workers, several at once; it is
// thread-safe. Ownership: the handlers share the app, the window control
// and the channel (shared_ptr), so none of them goes while a worker still
// uses it.
#ifndef VANTOR_SHELL_CALLS_H_
#define VANTOR_SHELL_CALLS_H_

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/app.h"
#include "base/tasks.h"
#include "shell/bridge.h"
#include "shell/links.h"
#include "shell/window_control.h"
#include "store/store.h"
#include "update/update.h"

namespace vantor::shell {

struct GeneralCalls {
  std::shared_ptr<app::App> app;
  std::shared_ptr<WindowControl> window;
  Opener open;
  ClipboardWriter copy;
  std::string device_name;  // this PC's name for the service (DeviceName)
  // The signed release channel behind the two update calls.
  std::shared_ptr<update::Channel> updates;
  SiteRule site;  // which links may be opened; its origin for openSite
  // The calls' context and the pairing waiters' home: shut-down cancels it
  // and waits for them. Not owned; must outlive the table.
  Tasks* tasks = nullptr;
  // Where a pairing's result goes (the bridge's __paired push). Called on
  // the pairing waiter's task; skipped once shut-down has cancelled `tasks`.
  std::function<void(const std::optional<Error>&)> paired;
  // What start-up found of the settings file. When it was damaged, the page
  // hears of it once, just before the first answer to `view`, through
  // `tell` (the bridge's __notice push).
  store::Store::Damage settings = store::Store::Damage::kNone;
  std::function<void(const std::string& text)> tell;
};

// Adds the general calls to a table. Build the table before the bridge
// takes it; the calls themselves then run as described above.
void AddGeneralCalls(CallTable& table, GeneralCalls calls);

}  // namespace vantor::shell

#endif  // VANTOR_SHELL_CALLS_H_
