// The general calls of the bridge, wired to the account core and to the
// desktop facilities that the platform shell provides.
#ifndef VANTOR_SHELL_CALLS_H_
#define VANTOR_SHELL_CALLS_H_

#include <memory>
#include <string>

#include "app/app.h"
#include "shell/bridge.h"
#include "update/channel.h"

namespace vantor::shell {

// Desktop facilities of the general calls. The platform shell implements
// them; until a facility exists on a platform it answers with an error.
class Desktop {
 public:
  virtual ~Desktop() = default;
  // This PC's name for the service ("Windows · " and the host name).
  virtual std::string DeviceName() = 0;
  // Opens an https link on the Vantor site in the browser (others are refused).
  virtual Result<void> OpenSite(const std::string& url) = 0;
  virtual Result<void> WriteClipboard(const std::string& text) = 0;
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
  app::App* app;
  std::shared_ptr<Desktop> desktop;
  std::shared_ptr<Updater> updater;
  std::string site_origin;  // the Vantor site, for openSite
  // Where a pairing's result goes (the bridge's __paired push).
  std::function<void(const std::optional<Error>&)> paired;
};

// Adds the 18 general calls to a table.
void AddGeneralCalls(CallTable& table, GeneralCalls calls);

}  // namespace vantor::shell

#endif  // VANTOR_SHELL_CALLS_H_
