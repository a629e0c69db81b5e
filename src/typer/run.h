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
#include "typer/desktop.h"
#include "typer/login.h"

namespace vantor::typer {

// The wait between copying a field and reading the clipboard, so the client
// has answered the copy.
inline constexpr std::chrono::milliseconds kClipboardSettle{80};
// Up presses that bring any character list's selection to its top row.
inline constexpr int kListTop = 30;

using Step = std::function<Result<void>()>;
// Runs a step only while the client window is in front.
using Guard = std::function<Result<void>(const Step&)>;

// One TypeText step per character of the text (invalid UTF-8 becomes U+FFFD),
// so the guard runs before every character.
std::vector<Step> TypeSteps(Desktop& desktop, std::string_view text);

// Letters folded to one case, for comparing texts without regard to case.
std::string FoldCase(std::string_view text);

// The error wrapped with the client's name, as the user is told it.
Error ForClient(Error err, const clients::Profile& p);

// Fills and submits the official client's login with the keyboard alone,
// leaving the clipboard's text as it found it.
Result<void> FillLoginQt(const Context& ctx, Desktop& desktop, const Guard& in,
                         const Request& request, Window w);

// The whole login. Blocks for the profile's waits; nothing is retried.
Result<void> Run(const Context& ctx, Desktop& desktop, const Request& request);

// The Runner of the account core on a desktop it keeps for its lifetime.
class DesktopRunner final : public Runner {
 public:
  explicit DesktopRunner(std::shared_ptr<Desktop> desktop) : desktop_(std::move(desktop)) {}
  Result<void> Run(const Context& ctx, Request request) override;
  Result<Spots> Calibrate(const Context& ctx, const clients::Profile& profile,
                          std::chrono::milliseconds timeout,
                          std::function<void(const std::string& field)> step) override;

 private:
  std::shared_ptr<Desktop> desktop_;
};

}  // namespace vantor::typer

#endif  // VANTOR_TYPER_RUN_H_
