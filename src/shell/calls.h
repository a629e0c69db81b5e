// The general calls of the bridge, wired to the account core and to the
// desktop facilities that the platform shell provides.
//
// Threads: every handler runs on a call worker (see Handler in bridge.h), so
// the Desktop and Updater below are called from workers, several at once;
// their implementations are thread-safe. Ownership: the handlers share the
// app, the desktop and the updater (shared_ptr), so none of them goes while a
// worker still uses it.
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

// A link or folder was not opened: the app runs with raised rights, and the
// user it was raised from, who should open it, cannot be told.
inline const Error ErrOpenRaised = NewSentinel("not opened with raised rights");

// Desktop facilities of the general calls. The platform shell implements
// them; until a facility exists on a platform it answers with an error.
class Desktop {
 public:
  virtual ~Desktop() = default;
  // This PC's name for the service: the system's name and the host name as
  // the user sees it ("Windows · desk-pc").
  virtual std::string DeviceName() = 0;
  // Hands a link or a folder to the desktop's default handler, with the
  // rights of the user at the desk even when the app was raised (a browser
  // or file manager must not run as administrator or root). Callers check
  // links with SiteLink first. Fails only with ErrOpenRaised, when those
  // rights cannot be had; a handler that cannot start is silently ignored,
  // and one that does is waited for in the background.
  virtual Result<void> ShellOpen(const std::string& target) = 0;
  virtual Result<void> WriteClipboard(const std::string& text) = 0;
  // Keeps the main window above others (or not), keeping its place and size.
  // Called from a worker: the main window is changed directly, not through
  // the UI thread.
  virtual Result<void> SetOnTop(bool on) = 0;
  // Whether the main window is kept above others now. Any thread.
  virtual bool OnTop() = 0;
  // Hides the main window to the tray, as its minimise box does; the tray
  // icon and the hot key bring it back. Called from a worker, without waiting
  // for the UI thread. Never fails: a window already gone stays gone.
  virtual void HideWindow() = 0;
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
  // and waits for them. Not owned; must outlive the table.
  Tasks* tasks = nullptr;
  // Where a pairing's result goes (the bridge's __paired push). Called on
  // the pairing waiter's task; skipped once shut-down has cancelled `tasks`.
  std::function<void(const std::optional<Error>&)> paired;
  // What the version call answers: the running program's version text.
  std::string version = kVersion;
};

// Opens the link with the desktop when it is a link to the site; otherwise
// does nothing. Reports only the desktop's ErrOpenRaised. Any thread.
Result<void> Open(Desktop& desktop, const SiteRule& site, const std::string& link);

// Adds the 18 general calls to a table. Build the table before the bridge
// takes it; the calls themselves then run as described above.
void AddGeneralCalls(CallTable& table, GeneralCalls calls);

}  // namespace vantor::shell

#endif  // VANTOR_SHELL_CALLS_H_
