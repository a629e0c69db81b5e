// The general calls of the bridge, wired to the account core and to the
// desktop facilities that the platform shell provides.
#ifndef VANTOR_SHELL_CALLS_H_
#define VANTOR_SHELL_CALLS_H_

#include <memory>
#include <string>

#include "app/app.h"
#include "base/tasks.h"
#include "shell/bridge.h"
#include "shell/links.h"
#include "shell/version.h"
#include "update/channel.h"

namespace vantor::shell {

// Desktop facilities of the general calls. The platform shell implements
// them; until a facility exists on a platform it answers with an error.
class Desktop {
 public:
  virtual ~Desktop() = default;
  // This PC's name for the service: the system's name and the host name as
  // the user sees it ("Windows · desk-pc").
  virtual std::string DeviceName() = 0;
  // Hands a link or a folder to the desktop's default handler. Callers check
  // links with siteLink first. Never fails; a handler that cannot start is
  // silently ignored, and one that does is waited for in the background.
  virtual void ShellOpen(const std::string& target) = 0;
  virtual Result<void> WriteClipboard(const std::string& text) = 0;
  // Keeps the main window above others (or not), keeping its place and size.
  virtual Result<void> SetOnTop(bool on) = 0;
};

// The release channel.
class Updater {
 public:
  virtual ~Updater() = default;
  // null, or {"notes","size","version"}.
  virtual Result<Json> Check(const Context& ctx) = 0;
  virtual Result<void> Apply(const Context& ctx) = 0;
};

// Facilities not built on this platform yet: every call fails plainly.
std::shared_ptr<Desktop> UnavailableDesktop();
std::shared_ptr<Updater> UnavailableUpdater();
// The signed release channel behind the two update calls.
std::shared_ptr<Updater> ReleaseUpdater(std::shared_ptr<update::Channel> channel);

struct GeneralCalls {
  std::shared_ptr<app::App> app;
  std::shared_ptr<Desktop> desktop;
  std::shared_ptr<Updater> updater;
  SiteRule site;  // which links may be opened; its origin for openSite
  // The calls' context and the pairing waiters' home: shut-down cancels it
  // and waits for them.
  Tasks* tasks = nullptr;
  // Where a pairing's result goes (the bridge's __paired push).
  std::function<void(const std::optional<Error>&)> paired;
  // What the version call answers: the running program's version text.
  std::string version = kVersion;
};

// Opens the link with the desktop when it is a link to the site; otherwise
// does nothing. Never reports failure.
void open(Desktop& desktop, const SiteRule& site, const std::string& link);

// Adds the 18 general calls to a table.
void AddGeneralCalls(CallTable& table, GeneralCalls calls);

}  // namespace vantor::shell

#endif  // VANTOR_SHELL_CALLS_H_
