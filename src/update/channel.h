// The release channel as the page's two update calls use it: checkUpdate
// keeps a verified newer release as the offer; applyUpdate downloads it
// beside the running executable with progress, swaps it in and hands over to
// the shell for the relaunch.
#ifndef VANTOR_UPDATE_CHANNEL_H_
#define VANTOR_UPDATE_CHANNEL_H_

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "base/context.h"
#include "base/json.h"
#include "update/update.h"

namespace vantor::update {

inline const Error ErrNoOffer = NewSentinel("no update offered");
// Another applyUpdate is downloading or swapping (or has swapped: the app is
// ending).
inline const Error ErrApplying = NewSentinel("an update is already being applied");

// How long checkUpdate waits for the manifest.
inline constexpr std::chrono::seconds kCheckLimit{8};

struct ChannelOptions {
  std::string version;               // the running version text
  std::filesystem::path executable;  // the running program's file
  // Pushes a whole download percent to the page; called only when it changes.
  std::function<void(int percent)> progress;
  // The swap is done: set the relaunch flag and end the main loop.
  std::function<void()> applied;
  // How long a check may take (tests shorten it).
  std::chrono::milliseconds check_limit = kCheckLimit;
};

class Channel {
 public:
  // Whether this build may update itself at all (CanUpdate) is decided here,
  // once: a channel that may not answers every check with no offer, without
  // asking the release host.
  Channel(ReleaseSource source, ChannelOptions options);

  // null, or {"notes","size","version"} of the offer now kept.
  Result<Json> Check(const Context& ctx);
  // Downloads, checks and swaps in the offer. On failure the ".new" file is
  // removed, the running executable stays as it was and the offer is kept.
  // One at a time: while one runs, and once one has succeeded, another is
  // refused with ErrApplying at once (it would write the same ".new" file).
  Result<void> Apply(const Context& ctx);

 private:
  // Apply's work, once it has the turn.
  Result<void> Apply(const Context& ctx, const Release& release);

  const ReleaseSource source_;
  const ChannelOptions options_;
  const bool can_update_;
  std::mutex mu_;
  std::optional<Release> offered_;  // guarded by mu_
  bool applying_ = false;           // guarded by mu_: an Apply runs, or one succeeded
};

}  // namespace vantor::update

#endif  // VANTOR_UPDATE_CHANNEL_H_
