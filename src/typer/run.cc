#include "typer/run.h"

#include "base/strings.h"
#include "base/utf.h"
#include "typer/otclient.h"

namespace vantor::typer {

std::vector<Step> TypeSteps(Desktop& desktop, std::string_view text) {
  std::vector<Step> steps;
  size_t i = 0;
  while (i < text.size()) {
    auto [r, n] = DecodeRune(text.substr(i));
    i += n;
    std::string one;
    AppendUtf8(one, r);
    steps.push_back([&desktop, one] { return desktop.TypeText(one); });
  }
  return steps;
}

namespace {

// Simple one-to-one case folding for the scripts e-mail addresses are written
// in: Basic Latin, Latin-1, Latin Extended-A, Greek and Cyrillic.
char32_t FoldRune(char32_t r) {
  if (r >= 'A' && r <= 'Z') return r + 32;
  if (r >= 0xC0 && r <= 0xDE && r != 0xD7) return r + 32;
  if (r >= 0x100 && r <= 0x137 && r % 2 == 0) return r + 1;
  if (r >= 0x139 && r <= 0x148 && r % 2 == 1) return r + 1;
  if (r >= 0x14A && r <= 0x177 && r % 2 == 0) return r + 1;
  if (r == 0x178) return 0xFF;
  if ((r == 0x179 || r == 0x17B || r == 0x17D)) return r + 1;
  if (r >= 0x391 && r <= 0x3A9 && r != 0x3A2) return r + 32;
  if (r == 0x3C2) return 0x3C3;
  if (r >= 0x410 && r <= 0x42F) return r + 32;
  if (r >= 0x400 && r <= 0x40F) return r + 80;
  return r;
}

// A guard that lets a step through only while `w` is the foreground window.
Guard GuardFor(Desktop& desktop, Window w) {
  return [&desktop, w](const Step& step) -> Result<void> {
    if (desktop.Foreground() != w) return ErrFocusLost;
    return step();
  };
}

Result<void> RunSteps(const Guard& in, const std::vector<Step>& steps) {
  for (const Step& s : steps) RETURN_IF_ERROR(in(s));
  return Ok();
}

}  // namespace

Error ForClient(Error err, const clients::Profile& p) {
  return MakeError<ClientError>(std::move(err), p.Name);
}

std::string FoldCase(std::string_view text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    auto [r, n] = DecodeRune(text.substr(i));
    i += n;
    AppendUtf8(out, FoldRune(r));
  }
  return out;
}

namespace {
constexpr std::string_view kProbe = "x";
}  // namespace

Result<void> FillLoginQt(const Context& ctx, Desktop& desktop, const Guard& in,
                         const Request& request, Window w) {
  (void)w;
  // Whatever happens below, the user's clipboard text goes back.
  std::string saved;
  if (auto r = desktop.ReadClipboard()) saved = std::move(*r);
  struct Restore {
    Desktop& d;
    std::string& text;
    ~Restore() { (void)d.WriteClipboard(text); }
  } restore{desktop, saved};

  auto read_field = [&]() -> Result<std::string> {
    RETURN_IF_ERROR(desktop.WriteClipboard(""));
    RETURN_IF_ERROR(in([&] { return desktop.SelectAll(); }));
    RETURN_IF_ERROR(in([&] { return desktop.Copy(); }));
    RETURN_IF_ERROR(desktop.Sleep(ctx, kClipboardSettle));
    return desktop.ReadClipboard();
  };

  ASSIGN_OR_RETURN(std::string shown, read_field());
  if (shown.empty()) {
    RETURN_IF_ERROR(in([&] { return desktop.Press(KeyShiftTab); }));
    ASSIGN_OR_RETURN(shown, read_field());
    if (shown.empty()) {
      // Both reads came back empty: the e-mail field is empty, and copying
      // cannot tell it from the password field. One probe character does:
      // only the e-mail field gives it back. The e-mail typed below replaces
      // it; in the password field the password replaces it.
      RETURN_IF_ERROR(in([&] { return desktop.TypeText(kProbe); }));
      ASSIGN_OR_RETURN(std::string probe, read_field());
      if (probe != kProbe) RETURN_IF_ERROR(in([&] { return desktop.Press(KeyShiftTab); }));
    }
  }

  std::vector<Step> steps;
  if (FoldCase(TrimSpace(shown)) != FoldCase(TrimSpace(request.Email.str()))) {
    steps.push_back([&] { return desktop.SelectAll(); });
    for (Step& s : TypeSteps(desktop, request.Email.str())) steps.push_back(std::move(s));
  }
  steps.push_back([&] { return desktop.Press(KeyTab); });
  steps.push_back([&] { return desktop.SelectAll(); });
  for (Step& s : TypeSteps(desktop, request.Password.str())) steps.push_back(std::move(s));
  steps.push_back([&] { return desktop.Press(KeyEnter); });
  for (const Step& s : steps) {
    if (auto err = ctx.Err()) return *err;
    RETURN_IF_ERROR(in(s));
  }
  return Ok();
}

Result<void> Run(const Context& ctx, Desktop& desktop, const Request& request) {
  const clients::Profile& p = request.Profile;
  if (request.Email.empty() || request.Password.empty()) return ErrMissingLogin;

  auto found = desktop.FindWindow(p);
  if (!found) {
    if (Is(found.error(), ErrNoClient)) return ForClient(found.error(), p);
    return found.error();
  }
  Window w = *found;
  if (!clients::AtLogin(p, desktop.Title(w))) return ForClient(ErrInGame, p);
  if (auto* e = dynamic_cast<ElevationChecker*>(&desktop); e != nullptr && e->Elevated(w)) {
    return ForClient(ErrElevated, p);
  }
  RETURN_IF_ERROR(desktop.Focus(w));
  RETURN_IF_ERROR(desktop.Sleep(ctx, p.AfterFocus));

  Guard in = GuardFor(desktop, w);
  if (p.Engine == clients::Engine::kOTClient) {
    RETURN_IF_ERROR(FillLoginOTClient(ctx, desktop, in, request, w));
  } else {
    RETURN_IF_ERROR(FillLoginQt(ctx, desktop, in, request, w));
  }

  if (request.Code) {
    RETURN_IF_ERROR(desktop.Sleep(ctx, p.TokenDialog));
    ASSIGN_OR_RETURN(std::string code, request.Code(ctx));
    std::vector<Step> steps = TypeSteps(desktop, code);
    steps.push_back([&] { return desktop.Press(KeyEnter); });
    RETURN_IF_ERROR(RunSteps(in, steps));
  }
  if (request.Position < 0) return Ok();

  RETURN_IF_ERROR(desktop.Sleep(ctx, p.CharacterList));
  for (int i = 0; i < kListTop; ++i) RETURN_IF_ERROR(in([&] { return desktop.Press(KeyUp); }));
  for (int i = 0; i < request.Position; ++i) {
    RETURN_IF_ERROR(in([&] { return desktop.Press(KeyDown); }));
  }
  return in([&] { return desktop.Press(KeyEnter); });
}

Result<void> DesktopRunner::Run(const Context& ctx, Request request) {
  return typer::Run(ctx, *desktop_, request);
}

Result<Spots> DesktopRunner::Calibrate(const Context& ctx, const clients::Profile& p,
                                       std::chrono::milliseconds timeout,
                                       std::function<void(const std::string&)> step) {
  return typer::Calibrate(ctx, *desktop_, p, timeout, step);
}

}  // namespace vantor::typer
