// The login run's logic against a scripted desktop: the order of the input,
// the checks before any input, and the clipboard kept on every path.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "support/borrow.h"
#include "typer/run.h"

namespace vantor::typer {
namespace {

using namespace std::chrono_literals;

// A desktop with one client window that answers like the official client:
// Ctrl+C gives the e-mail field's text when that field has the focus, and
// Enter on the character list (reached with Up) enters the game with the
// selected character, which the title then names.
class ScriptedDesktop final : public Desktop, public desktop::ElevationChecker {
 public:
  std::vector<std::string> log;
  std::string clipboard = "user text";
  std::string title = "Tibia";
  std::string email_field;
  bool enters_game = true;  // the character's Enter takes it into the game
  std::vector<std::string> characters = {"Knight Bob", "Sorcerer Ann", "Paladin Cid"};
  int selected = 0;
  bool on_list = false;
  bool focus_on_email = true;
  bool elevated = false;
  bool found = true;
  int steal_after = 0;  // inputs until the focus moves away; 0 never
  // Window 7 is the client's; 8 a dialog of its own process; 99 another
  // program's.
  Window front = 0;
  bool clipboard_secret = false;  // the clipboard's owner marked it so
  int modifier_polls = 0;         // looks that still see a modifier held; -1: always
  int end_typing = 0;
  std::function<void(ScriptedDesktop&)> on_enter;  // the client's answer to Enter
  // Called at every look at the modifiers, with how many looks came before.
  std::function<void(ScriptedDesktop&, int)> on_modifier_look;
  int modifier_looks = 0;

  Result<void> Copy() override {
    Input("copy");
    if (focus_on_email) clipboard = email_field;
    return Ok();
  }
  bool all_selected = false;
  Result<Window> FindWindow(const clients::Profile&) override {
    log.push_back("find");
    if (!found) return ErrNoClient;
    return Window{7};
  }
  Result<void> Focus(Window w) override {
    log.push_back("focus");
    front = w;
    return Ok();
  }
  Window Foreground() override { return front; }
  bool KeysReach(Window w) override { return front == w || (front == 8 && w == 7); }
  bool ModifiersHeld() override {
    if (on_modifier_look) on_modifier_look(*this, modifier_looks);
    ++modifier_looks;
    if (modifier_polls == 0) return false;
    if (modifier_polls > 0) --modifier_polls;
    return true;
  }
  bool ClipboardSecret() override { return clipboard_secret; }
  void EndTyping() override { ++end_typing; }
  Result<void> Press(Key k) override {
    static const char* names[] = {"tab", "enter", "down", "shift-tab", "up", "end", "backspace"};
    Input(names[k]);
    if (k == kKeyTab) focus_on_email = false;
    if (k == kKeyShiftTab) focus_on_email = true;
    if (k == kKeyUp) {
      on_list = true;
      selected = std::max(selected - 1, 0);
    }
    if (k == kKeyDown) selected = std::min(selected + 1, static_cast<int>(characters.size()) - 1);
    if (k == kKeyEnter && on_list && enters_game) title = "Tibia - " + characters[selected];
    if (k == kKeyEnter && on_enter) on_enter(*this);
    return Ok();
  }
  Result<std::string> ReadClipboard() override { return clipboard; }
  Result<void> SelectAll() override {
    Input("select-all");
    all_selected = true;
    return Ok();
  }
  Result<void> Sleep(const Context&, std::chrono::nanoseconds d) override {
    slept += d;
    return Ok();
  }
  std::string Title(Window) override { return title; }
  Result<void> TypeText(std::string_view text) override {
    Input("type " + std::string(text));
    if (focus_on_email) {
      if (all_selected) email_field.clear();
      email_field += text;
    }
    all_selected = false;
    return Ok();
  }
  Result<void> WriteClipboard(std::string_view text) override {
    clipboard = std::string(text);
    return Ok();
  }
  bool Elevated(Window) override { return elevated; }

  // As the login is handed it: keys, clipboard, windows and elevation.
  Parts Of() {
    return {.desktop = testing::Borrow<Desktop>(*this),
            .elevation = testing::Borrow<desktop::ElevationChecker>(*this)};
  }

  std::chrono::nanoseconds slept{0};

 private:
  void Input(std::string what) {
    log.push_back(std::move(what));
    if (steal_after > 0 && --steal_after == 0) front = 99;
  }
};

Request MakeRequest(std::string email, std::string password) {
  Request r;
  r.profile = *clients::ForServer("");
  r.email = SecretText(std::move(email));
  r.password = SecretText(std::move(password));
  return r;
}

std::vector<std::string> Inputs(const ScriptedDesktop& d) {
  std::vector<std::string> out;
  for (const auto& s : d.log) {
    if (s != "find" && s != "focus") out.push_back(s);
  }
  return out;
}

TEST(RunTest, RefusalsSendNoInput) {
  struct Row {
    const char* name;
    std::function<void(ScriptedDesktop&, Request&)> set;
    Error want;
    bool wrapped;
  } rows[] = {
      {"no password", [](auto&, Request& r) { r.password = SecretText(); }, ErrMissingLogin, false},
      {"no client", [](ScriptedDesktop& d, auto&) { d.found = false; }, ErrNoClient, true},
      {"in game", [](ScriptedDesktop& d, auto&) { d.title = "Tibia - Knight Bob"; }, ErrInGame,
       true},
      {"elevated", [](ScriptedDesktop& d, auto&) { d.elevated = true; }, ErrElevated, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedDesktop d;
    Request r = MakeRequest("bob@example.com", "pw");
    row.set(d, r);
    auto res = typer::RunLogin(Context::Background(), d.Of(), r);
    ASSERT_FALSE(res.has_value());
    EXPECT_TRUE(Is(res.error(), row.want));
    EXPECT_EQ(As<ClientError>(res.error()) != nullptr, row.wrapped);
    if (row.wrapped) {
      EXPECT_EQ(res.error().Message(), row.want.Message() + ": Tibia");
    }
    EXPECT_TRUE(Inputs(d).empty());
    EXPECT_EQ(d.clipboard, "user text");
  }
}

TEST(RunTest, FullOfficialSequence) {
  ScriptedDesktop d;
  Request r = MakeRequest("a@b", "pw");
  r.code = [](const Context&) -> Result<std::string> { return std::string("12"); };
  r.position = 2;
  ASSERT_TRUE(typer::RunLogin(Context::Background(), d.Of(), r).has_value());
  // Both fields read empty: a probe character tells the e-mail field.
  std::vector<std::string> want = {"select-all", "copy",       "shift-tab", "select-all", "copy",
                                   "type x",     "select-all", "copy",      "select-all", "type a",
                                   "type @",     "type b",     "tab",       "select-all", "type p",
                                   "type w",     "enter",      "type 1",    "type 2",     "enter"};
  for (int i = 0; i < kListTop; ++i) want.push_back("up");
  want.insert(want.end(), {"down", "down", "enter"});
  EXPECT_EQ(Inputs(d), want);
  EXPECT_EQ(d.clipboard, "user text");
  EXPECT_EQ(d.email_field, "a@b");
  EXPECT_EQ(d.title, "Tibia - Paladin Cid");
  EXPECT_EQ(d.slept, r.profile.after_focus + 3 * kClipboardSettle + r.profile.token_dialog +
                         r.profile.character_list);
}

// With a character chosen, the login ends once the client's title shows it
// in the game, as that character where the title names it.
TEST(RunTest, TheLoginEndsOnceTheClientShowsItInTheGame) {
  struct Row {
    const char* name;
    bool enters_game;
    int position;
    std::string character;
    bool ok;
  } rows[] = {
      {"in the game as the chosen character", true, 1, "Sorcerer Ann", true},
      {"the character is not known by name", true, 1, "", true},
      {"still at its login (the keys went nowhere)", false, 1, "Sorcerer Ann", false},
      {"in the game as another character", true, 2, "Sorcerer Ann", false},
      {"in the game as one whose name ends with the chosen one", true, 2, "Cid", false},
      {"no character chosen: nothing to wait for", false, -1, "", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedDesktop d;
    d.enters_game = row.enters_game;
    Request r = MakeRequest("bob@example.com", "pw");
    r.position = row.position;
    r.character = row.character;
    r.confirm_wait = 2s;
    auto res = typer::RunLogin(Context::Background(), d.Of(), r);
    if (row.ok) {
      EXPECT_TRUE(res.has_value()) << res.error().Message();
    } else {
      ASSERT_FALSE(res.has_value());
      EXPECT_TRUE(Is(res.error(), ErrNotConfirmed)) << res.error().Message();
      auto* ce = As<ClientError>(res.error());
      ASSERT_NE(ce, nullptr);
      EXPECT_EQ(ce->client, "Tibia");
    }
    // The wait is bounded: the whole of it only when the title stays.
    auto waits = r.profile.after_focus + 3 * kClipboardSettle +
                 (row.position >= 0 ? r.profile.character_list : 0ms);
    EXPECT_EQ(d.slept, waits + (row.enters_game || row.position < 0 ? 0ms : r.confirm_wait));
    EXPECT_EQ(d.end_typing, 1);
  }
}

TEST(RunTest, EmailAlreadyShownInAnotherCaseIsNotTyped) {
  ScriptedDesktop d;
  d.email_field = "  BÖB@Example.com ";
  Request r = MakeRequest("böb@example.com", "x");
  ASSERT_TRUE(typer::RunLogin(Context::Background(), d.Of(), r).has_value());
  std::vector<std::string> want = {"select-all", "copy", "tab", "select-all", "type x", "enter"};
  EXPECT_EQ(Inputs(d), want);
}

TEST(RunTest, EmptyEmailIsFilledWhicheverFieldHasTheFocus) {
  for (bool on_email : {true, false}) {
    SCOPED_TRACE(on_email ? "focus on the e-mail" : "focus on the password");
    ScriptedDesktop d;
    d.focus_on_email = on_email;
    ASSERT_TRUE(
        typer::RunLogin(Context::Background(), d.Of(), MakeRequest("bob@x", "pw")).has_value());
    EXPECT_EQ(d.email_field, "bob@x");
    EXPECT_FALSE(d.focus_on_email);  // the password went into the password field
  }
}

TEST(RunTest, FocusLostStopsBeforeTheNextInputAndRestoresTheClipboard) {
  ScriptedDesktop d;
  d.steal_after = 9;  // in the middle of the e-mail
  Request r = MakeRequest("bob@example.com", "pw");
  auto res = typer::RunLogin(Context::Background(), d.Of(), r);
  ASSERT_FALSE(res.has_value());
  EXPECT_TRUE(Is(res.error(), ErrFocusLost));
  EXPECT_EQ(Inputs(d).size(), 9u);
  EXPECT_EQ(d.clipboard, "user text");
}

TEST(RunTest, AClipboardMarkedSecretIsLeftEmpty) {
  ScriptedDesktop d;
  d.clipboard = "the vault password, from a password manager";
  d.clipboard_secret = true;
  ASSERT_TRUE(
      typer::RunLogin(Context::Background(), d.Of(), MakeRequest("bob@x", "pw")).has_value());
  EXPECT_EQ(d.clipboard, "");
}

// What happens past the password, when the client does not stay at its
// login, or shows its prompt in a window of its own.
TEST(RunTest, PastThePasswordTheClientMustStillBeAtItsLogin) {
  struct Row {
    const char* name;
    std::function<void(ScriptedDesktop&)> on_enter;
    std::optional<Error> want;  // none: the run goes through
    std::vector<std::string> after_submit;
  } rows[] = {
      {"straight into the game: no code, no arrows",
       [](ScriptedDesktop& d) { d.title = "Tibia - Knight Bob"; },
       ErrInGame,
       {}},
      {"the code prompt in a window of the client's own",
       [](ScriptedDesktop& d) { d.front = 8; },
       std::nullopt,
       {"type 4", "type 2", "enter", "down", "enter"}},
      {"another program takes the front",
       [](ScriptedDesktop& d) { d.front = 99; },
       ErrFocusLost,
       {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedDesktop d;
    d.on_enter = [&row, first = true](ScriptedDesktop& s) mutable {
      if (first) row.on_enter(s);
      first = false;
    };
    Request r = MakeRequest("a@b", "p");
    r.code = [](const Context&) -> Result<std::string> { return std::string("42"); };
    r.position = 1;
    auto res = typer::RunLogin(Context::Background(), d.Of(), r);
    std::vector<std::string> inputs = Inputs(d);
    auto submit = std::find(inputs.begin(), inputs.end(), "enter");
    ASSERT_NE(submit, inputs.end());
    std::vector<std::string> after(submit + 1, inputs.end());
    std::erase(after, "up");
    if (!row.want) {
      EXPECT_TRUE(res.has_value()) << res.error().Message();
    } else {
      ASSERT_FALSE(res.has_value());
      EXPECT_TRUE(Is(res.error(), *row.want)) << res.error().Message();
    }
    EXPECT_EQ(after, row.after_submit);
    EXPECT_EQ(d.end_typing, 1) << "the typing is ended on every way out";
  }
}

TEST(RunTest, HeldModifiersAreWaitedForThenRefused) {
  struct Row {
    const char* name;
    int polls;
    bool ok;
  } rows[] = {
      {"let go soon", 3, true},
      {"held on", -1, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedDesktop d;
    d.modifier_polls = row.polls;
    Request r = MakeRequest("bob@x", "pw");
    auto res = typer::RunLogin(Context::Background(), d.Of(), r);
    EXPECT_EQ(res.has_value(), row.ok);
    if (!row.ok) {
      EXPECT_TRUE(Is(res.error(), ErrModifiersHeld));
      EXPECT_TRUE(Inputs(d).empty()) << "nothing typed under a held modifier";
      EXPECT_EQ(d.slept, r.profile.after_focus + kModifierWait);
    }
    EXPECT_EQ(d.clipboard, "user text");
  }
}

// While the user lets go of a modifier, the focus may move (a Tab pressed
// under a held Alt switches windows when Alt is let go) or the login may be
// cancelled: everything is looked at again right before the step.
TEST(RunTest, TheGuardLooksAgainAfterEveryPause) {
  struct Row {
    const char* name;
    std::function<void(ScriptedDesktop&, CancelFunc&)> during_wait;
    Error want;
  } rows[] = {
      {"another window in front when Shift is let go",
       [](ScriptedDesktop& d, CancelFunc&) { d.front = 99; }, ErrFocusLost},
      {"cancelled while Shift is held", [](ScriptedDesktop&, CancelFunc& cancel) { cancel(); },
       ErrCanceled},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedDesktop d;
    auto [ctx, cancel] = WithCancel(Context::Background());
    d.modifier_polls = 3;
    // Between the last look that saw Shift held and the one that sees it
    // let go.
    d.on_modifier_look = [&](ScriptedDesktop& s, int looks) {
      if (looks == 2) row.during_wait(s, cancel);
    };
    auto res = typer::RunLogin(ctx, d.Of(), MakeRequest("bob@x", "pw"));
    ASSERT_FALSE(res.has_value());
    EXPECT_TRUE(Is(res.error(), row.want)) << res.error().Message();
    EXPECT_TRUE(Inputs(d).empty()) << "nothing sent after the pause";
    EXPECT_EQ(d.clipboard, "user text");
  }
}

TEST(RunTest, CancellingStopsBetweenTheCodesKeys) {
  ScriptedDesktop d;
  Context root = Context::Background();
  auto [ctx, cancel] = WithCancel(root);
  Request r = MakeRequest("a@b", "p");
  r.code = [&cancel](const Context&) -> Result<std::string> {
    cancel();
    return std::string("42");
  };
  r.position = 0;
  auto res = typer::RunLogin(ctx, d.Of(), r);
  ASSERT_FALSE(res.has_value());
  EXPECT_TRUE(Is(res.error(), ErrCanceled)) << res.error().Message();
  EXPECT_EQ(Inputs(d).back(), "enter") << "nothing after the login's own Enter";
  EXPECT_EQ(d.end_typing, 1);
}

TEST(RunTest, TypeStepsSplitsCharactersAndReplacesBadBytes) {
  ScriptedDesktop d;
  d.front = 7;
  for (const Step& s : TypeSteps(d, "a😀\xff")) ASSERT_TRUE(s().has_value());
  std::vector<std::string> want = {"type a", "type 😀", "type \xEF\xBF\xBD"};
  EXPECT_EQ(Inputs(d), want);
}

}  // namespace
}  // namespace vantor::typer
