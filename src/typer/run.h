// The login run: find the client, check it may be typed into, bring it to the
// front and let the profile's sequence fill and submit the login, then type
// the authenticator code and pick the character.
#ifndef VANTOR_TYPER_RUN_H_
#define VANTOR_TYPER_RUN_H_

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "desktop/desktop.h"
#include "typer/runner.h"

namespace vantor::typer {

// The desktop the sequences work through.
using desktop::Desktop;
using desktop::Key;
using desktop::Parts;
using desktop::Window;
using enum desktop::Key;

// The longest wait for the client's answer to a copy of a field (a field
// that gives no text never answers).
inline constexpr std::chrono::milliseconds kClipboardSettle{80};
// Up presses that bring any character list's selection to its top row.
inline constexpr int kListTop = 30;

// How long the login waits for the user to let go of a modifier before
// refusing to type, and how often it looks.
inline constexpr std::chrono::milliseconds kModifierWait{1500};
inline constexpr std::chrono::milliseconds kModifierPoll{50};
// How often the login looks at the client's title while it waits for the
// game (Request::confirm_wait).
inline constexpr std::chrono::milliseconds kConfirmPoll{100};

using Step = std::function<Result<void>()>;
// Runs a step only while it may: the run not cancelled, the keys reaching
// the client, no modifier held.
using Guard = std::function<Result<void>(const Step&)>;

// One TypeText step per character of the text, typed from the text in place
// (which must outlive the steps); invalid UTF-8 is typed as U+FFFD. The
// guard runs before every character.
std::vector<Step> TypeSteps(Desktop& desktop, std::string_view text);

// The guard of every input after the focus: cancellation (ctx's error),
// ErrFocusLost when keys would not reach window w, ErrModifiersHeld when a
// modifier stays held for kModifierWait; all looked at again after every
// pause, right before the step. `ctx` and `desktop` must outlive the guard.
Guard GuardFor(const Context& ctx, Desktop& desktop, Window w);
// The guard past the password: also the client still at its login (its
// title), else ErrInGame for the client.
Guard AtLoginGuard(const Guard& in, Desktop& desktop, const clients::Profile& p, Window w);

// The error wrapped with the client's name, as the user is told it.
Error ForClient(Error err, const clients::Profile& p);

// Fills and submits the official client's login with the keyboard alone,
// leaving the clipboard's text as it found it.
Result<void> FillLoginQt(const Context& ctx, Desktop& desktop, const Guard& in,
                         const Request& request);

// The whole login. Blocks for the profile's waits; nothing is retried. With
// a character chosen, it ends only once the client shows it entered the
// game (ErrNotConfirmed when it does not within the request's wait).
Result<void> RunLogin(const Context& ctx, const Parts& parts, const Request& request);

// The system's parts with `looker` set to a look at the client's window (a
// capture of its client area, capture::NewLooker), which the click-based
// clients' field search checks. Needs the system's pointer.
Parts LoginParts(const Parts& system);

// The Runner of the account core on a desktop it keeps for its lifetime.
class Typer final : public Runner {
 public:
  explicit Typer(Parts parts) : parts_(std::move(parts)) {}
  Result<void> Run(const Context& ctx, Request request) override;
  Result<Spots> Calibrate(const Context& ctx, const clients::Profile& profile,
                          std::chrono::milliseconds timeout,
                          std::function<void(const std::string& field)> step) override;

 private:
  Parts parts_;
};

// What the account core logs in through when this system offers no desktop
// to drive: every login and calibration ends with `why`, so the user reads
// what is missing instead of a silent nothing.
class UnavailableRunner final : public Runner {
 public:
  explicit UnavailableRunner(Error why) : why_(std::move(why)) {}
  Result<void> Run(const Context&, Request) override { return why_; }
  Result<Spots> Calibrate(const Context&, const clients::Profile&, std::chrono::milliseconds,
                          std::function<void(const std::string&)>) override {
    return why_;
  }

 private:
  Error why_;
};

}  // namespace vantor::typer

#endif  // VANTOR_TYPER_RUN_H_
