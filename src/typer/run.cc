#include "typer/run.h"

#include "base/secret.h"
#include "base/strings.h"
#include "base/utf.h"
#include "capture/capture.h"
#include "typer/otclient.h"

namespace vantor::typer {

namespace {

// What an invalid byte is typed as.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

std::vector<Step> TypeSteps(Desktop& desktop, std::string_view text) {
  // Each step types its character straight from the caller's text: a
  // secret's characters are never copied into steps of their own.
  std::vector<Step> steps;
  size_t i = 0;
  while (i < text.size()) {
    auto [r, n] = DecodeRune(text.substr(i));
    std::string_view one = text.substr(i, n);
    if (r == kReplacementChar && one != kReplacement) one = kReplacement;
    i += n;
    steps.push_back([&desktop, one] { return desktop.TypeText(one); });
  }
  return steps;
}

Error ForClient(Error err, const clients::Profile& p) {
  return MakeError<ClientError>(std::move(err), p.name);
}

Guard GuardFor(const Context& ctx, Desktop& desktop, Window w) {
  return [&ctx, &desktop, w](const Step& step) -> Result<void> {
    // Letters typed under a modifier the user holds would be shortcuts in
    // the client: give the user a moment to let go, then refuse. Every look
    // is taken again after each pause, right before the step: a Tab pressed
    // while Alt was held switches windows when Alt is let go.
    for (auto waited = std::chrono::milliseconds(0);; waited += kModifierPoll) {
      if (auto err = ctx.Err()) return *err;
      if (!desktop.KeysReach(w)) return ErrFocusLost;
      if (!desktop.ModifiersHeld()) return step();
      if (waited >= kModifierWait) return ErrModifiersHeld;
      RETURN_IF_ERROR(desktop.Sleep(ctx, kModifierPoll));
    }
  };
}

Guard AtLoginGuard(const Guard& in, Desktop& desktop, const clients::Profile& p, Window w) {
  return [in, &desktop, &p, w](const Step& step) -> Result<void> {
    // Past the password the client may have gone straight into the game:
    // an Enter or an arrow would then act on the character.
    if (!clients::AtLogin(p, desktop.Title(w))) return ForClient(ErrInGame, p);
    return in(step);
  };
}

namespace {

Result<void> RunSteps(const Guard& in, const std::vector<Step>& steps) {
  for (const Step& s : steps) RETURN_IF_ERROR(in(s));
  return Ok();
}

// The clipboard as the login found it, put back on every way out: the text
// it held, or nothing when that was a secret its owner kept out of history
// (a password manager's copy must not outlive its own clearing because we
// wrote it back).
class BorrowedClipboard {
 public:
  explicit BorrowedClipboard(Desktop& d) : d_(d), secret_(d.ClipboardSecret()) {
    if (secret_) return;
    if (auto r = d_.ReadClipboard()) {
      saved_ = SecretText(*r);
      WipeString(*r);
    }
  }
  ~BorrowedClipboard() { (void)d_.WriteClipboard(secret_ ? std::string_view() : saved_.str()); }
  BorrowedClipboard(const BorrowedClipboard&) = delete;
  BorrowedClipboard& operator=(const BorrowedClipboard&) = delete;

 private:
  Desktop& d_;
  bool secret_;
  SecretText saved_;
};

}  // namespace

namespace {
constexpr std::string_view kProbe = "x";

bool SameEmail(std::string_view a, std::string_view b) {
  return EqualFolded(TrimSpace(a), TrimSpace(b));
}

// The official client's title in game names the character ("Tibia - Name"),
// so the character a login entered with can be read off it.
bool TitleNamesCharacter(const clients::Profile& p) { return p.engine == clients::Engine::kQt; }

// Whether the title names exactly this character after the client's name
// ("Tibia - Ann" names Ann; "Tibia - Joann" and "Tibia - Paladin Ann" do
// not: a name may hold spaces, never the separator).
bool NamesCharacter(std::string_view title, std::string_view name) {
  constexpr std::string_view kSeparator = " - ";
  title = TrimSpace(title);
  size_t at = title.rfind(kSeparator);
  return !name.empty() && at != std::string_view::npos &&
         title.substr(at + kSeparator.size()) == name;
}

// After the character's Enter: the client's title leaves the login's within
// the request's wait and, where it names the character, names the one
// chosen. Anything else is a login that did not land (the password was
// refused, the keys went astray, another character was entered).
Result<void> ConfirmInGame(const Context& ctx, Desktop& desktop, const Request& request, Window w) {
  const clients::Profile& p = request.profile;
  for (auto waited = std::chrono::milliseconds(0);; waited += kConfirmPoll) {
    std::string title = desktop.Title(w);
    if (!title.empty() && !clients::AtLogin(p, title)) {
      bool named = request.character.empty() || !TitleNamesCharacter(p) ||
                   NamesCharacter(title, request.character);
      if (named) return Ok();
      return ForClient(ErrNotConfirmed, p);
    }
    if (waited >= request.confirm_wait) return ForClient(ErrNotConfirmed, p);
    RETURN_IF_ERROR(desktop.Sleep(ctx, kConfirmPoll));
  }
}

}  // namespace

Result<void> FillLoginQt(const Context& ctx, Desktop& desktop, const Guard& in,
                         const Request& request) {
  BorrowedClipboard borrowed(desktop);

  // The fields' texts may hold the e-mail: read into wiped strings. The
  // client's copy is taken off the clipboard as soon as it is there (it
  // carries none of our marks). The e-mail typed below is not read back
  // the same way: the account's e-mail would come back through buffers of
  // the system's libraries that nothing wipes.
  auto read_field = [&](SecretText& out) -> Result<void> {
    RETURN_IF_ERROR(desktop.BlankClipboard());
    RETURN_IF_ERROR(in([&] { return desktop.SelectAll(); }));
    RETURN_IF_ERROR(in([&] { return desktop.Copy(); }));
    ASSIGN_OR_RETURN(std::string text, desktop.TakeClipboard(ctx, kClipboardSettle));
    out = SecretText(text);
    WipeString(text);
    return Ok();
  };

  SecretText shown;
  RETURN_IF_ERROR(read_field(shown));
  if (shown.empty()) {
    RETURN_IF_ERROR(in([&] { return desktop.Press(kKeyShiftTab); }));
    RETURN_IF_ERROR(read_field(shown));
    if (shown.empty()) {
      // Both reads came back empty: the e-mail field is empty, and copying
      // cannot tell it from the password field. One probe character does:
      // only the e-mail field gives it back. The e-mail typed below replaces
      // it; in the password field the password replaces it.
      RETURN_IF_ERROR(in([&] { return desktop.TypeText(kProbe); }));
      SecretText probe;
      RETURN_IF_ERROR(read_field(probe));
      if (probe.str() != kProbe) RETURN_IF_ERROR(in([&] { return desktop.Press(kKeyShiftTab); }));
    }
  }

  std::vector<Step> steps;
  if (!SameEmail(shown.str(), request.email.str())) {
    steps.push_back([&] { return desktop.SelectAll(); });
    for (Step& s : TypeSteps(desktop, request.email.str())) steps.push_back(std::move(s));
  }
  steps.push_back([&] { return desktop.Press(kKeyTab); });
  steps.push_back([&] { return desktop.SelectAll(); });
  for (Step& s : TypeSteps(desktop, request.password.str())) steps.push_back(std::move(s));
  steps.push_back([&] { return desktop.Press(kKeyEnter); });
  return RunSteps(in, steps);
}

Result<void> RunLogin(const Context& ctx, const Parts& parts, const Request& request) {
  Desktop& desktop = *parts.desktop;
  const clients::Profile& p = request.profile;
  if (request.email.empty() || request.password.empty()) return ErrMissingLogin;

  auto found = desktop.FindWindow(p);
  if (!found) {
    if (Is(found.error(), ErrNoClient) || Is(found.error(), ErrWaylandClient)) {
      return ForClient(found.error(), p);
    }
    return found.error();
  }
  Window w = *found;
  if (!clients::AtLogin(p, desktop.Title(w))) return ForClient(ErrInGame, p);
  if (parts.elevation && parts.elevation->Elevated(w)) {
    return ForClient(ErrElevated, p);
  }
  RETURN_IF_ERROR(desktop.Focus(w));
  // Whatever way the run ends, the system is left as typing found it.
  struct EndTyping {
    Desktop& d;
    ~EndTyping() { d.EndTyping(); }
  } end{desktop};
  RETURN_IF_ERROR(desktop.Sleep(ctx, p.after_focus));

  Guard in = GuardFor(ctx, desktop, w);
  if (p.engine == clients::Engine::kOTClient) {
    RETURN_IF_ERROR(FillLoginOTClient(ctx, parts, in, request, w));
  } else {
    RETURN_IF_ERROR(FillLoginQt(ctx, desktop, in, request));
  }

  Guard at_login = AtLoginGuard(in, desktop, p, w);
  if (request.code) {
    RETURN_IF_ERROR(desktop.Sleep(ctx, p.token_dialog));
    ASSIGN_OR_RETURN(std::string code, request.code(ctx));
    std::vector<Step> steps = TypeSteps(desktop, code);
    steps.push_back([&] { return desktop.Press(kKeyEnter); });
    RETURN_IF_ERROR(RunSteps(at_login, steps));
  }
  if (request.position < 0) return Ok();

  RETURN_IF_ERROR(desktop.Sleep(ctx, p.character_list));
  for (int i = 0; i < kListTop; ++i) {
    RETURN_IF_ERROR(at_login([&] { return desktop.Press(kKeyUp); }));
  }
  for (int i = 0; i < request.position; ++i) {
    RETURN_IF_ERROR(at_login([&] { return desktop.Press(kKeyDown); }));
  }
  RETURN_IF_ERROR(at_login([&] { return desktop.Press(kKeyEnter); }));
  return ConfirmInGame(ctx, desktop, request, w);
}

Parts LoginParts(const Parts& system) {
  Parts parts = system;
  if (system.pointer) parts.looker = capture::NewLooker(system.pointer);
  return parts;
}

Result<void> Typer::Run(const Context& ctx, Request request) {
  return typer::RunLogin(ctx, parts_, request);
}

Result<Spots> Typer::Calibrate(const Context& ctx, const clients::Profile& p,
                               std::chrono::milliseconds timeout,
                               std::function<void(const std::string&)> step) {
  return typer::Calibrate(ctx, parts_, p, timeout, step);
}

}  // namespace vantor::typer
