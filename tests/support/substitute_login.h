// Logging into the substitute game client on a real desktop (X11 under Xvfb,
// Win32 under Wine): the request both desktops' login tests send, the wait
// for the client's window, and the count of what the client recorded.
#ifndef VANTOR_TESTS_SUPPORT_SUBSTITUTE_LOGIN_H_
#define VANTOR_TESTS_SUPPORT_SUBSTITUTE_LOGIN_H_

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "clients/clients.h"
#include "desktop/desktop.h"
#include "support/clipboard_seen.h"
#include "typer/run.h"

namespace vantor::testing {

// The official client's profile with short waits: the substitute answers at
// once, and the real client's long waits would only slow the tests down.
clients::Profile FastOfficial();

// A login into the official client (FastOfficial) with these credentials,
// no code and the first character.
typer::Request FastRequest(std::string email, std::string password);

// The window of a client of `profile` once `desktop` finds it, or 0 when
// none shows within `timeout`.
desktop::Window WaitForWindow(desktop::Desktop& desktop, const clients::Profile& profile,
                              std::chrono::milliseconds timeout);

// The substitute OTClient clients' arguments with their login boxes where
// each profile's default points fall on an 800 x 600 client area: RubinOT's
// fields at (400, 252) and (400, 318), DeusOT's at (224, 273) and (224, 321);
// each lists its account's characters ("Kara Mage", "Tonho"; "Zed Paladin").
extern const std::vector<std::string> kSubstituteRubinot;
extern const std::vector<std::string> kSubstituteDeusot;

// `base` followed by `more` (later options win in the substitute client).
std::vector<std::string> With(std::vector<std::string> base, std::vector<std::string> more);

// How many events of a kind ("char", "submit"...) a substitute client's
// record holds.
int CountEvents(const Json& record, const std::string& ev);

// Whether `ok` comes true, looked at until it does; `bound` only ends a
// wait for something that never comes.
bool Until(const std::function<bool()>& ok,
           std::chrono::milliseconds bound = std::chrono::seconds(60));

// A substitute client's record once a marker typed into window w (brought
// to the front) has reached it: whatever was sent to it before has reached
// it too, so the record shows everything, and nothing that is not there
// will still come.
template <class Client>
Json RecordUpToAMarker(desktop::Desktop& desktop, desktop::Window w, const Client& c) {
  EXPECT_TRUE(desktop.Focus(w).has_value());
  EXPECT_TRUE(desktop.TypeText("~").has_value());
  desktop.EndTyping();
  Json rec;
  auto marked = [&] {
    rec = c.Record();
    if (!rec.is_object()) return false;
    for (const char* field : {"email", "password"}) {
      if (rec[field].is_string() &&
          rec[field].template get<std::string>().find('~') != std::string::npos) {
        return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(Until(marked)) << "the marker never arrived";
  return rec;
}

// A run under a modifier the user held: typed and submitted in full once it
// was let go (`typed`, with these credentials), or else refused with nothing
// sent to the client's window w.
template <class Client>
void ExpectTypedOrRefused(const Result<void>& res, bool typed, const std::string& email,
                          const std::string& password, desktop::Desktop& desktop, desktop::Window w,
                          const Client& c) {
  if (typed) {
    ASSERT_TRUE(res.has_value()) << res.error().Message();
    Json rec = c.WaitFor([](const Json& j) { return !j["submitted"].is_null(); });
    EXPECT_EQ(rec["submitted"]["email"], email);
    EXPECT_EQ(rec["submitted"]["password"], password);
  } else {
    ASSERT_FALSE(res.has_value());
    EXPECT_TRUE(Is(res.error(), typer::ErrModifiersHeld)) << res.error().Message();
    Json rec = RecordUpToAMarker(desktop, w, c);
    EXPECT_EQ(CountEvents(rec, "char"), 1) << "typed under a held modifier";
    EXPECT_EQ(CountEvents(rec, "select_all"), 0);
  }
}

// What a watcher saw while the login read fields that held one of `fields`:
// whenever it caught the client's copy of one (unmarked), the next thing on
// the clipboard was our blank content (marked, without text), and blank
// content stood in for each field's copy.
void ExpectCopiesTakenAtOnce(const std::vector<ClipboardSeen>& seen,
                             const std::vector<std::string>& fields);

// The client's copy of its e-mail field carries none of our marks: a
// clipboard history or manager told of it may keep it. A login into a
// client showing another e-mail reads the field and types: `Watch` (the
// system's clipboard watcher) sees the copy replaced with our blank content
// at once, and the user's text (put there by `users_text`)
// back, marked, at the end. Both desktops' login tests run it.
template <class Client, class Watch, class Dir>
void ExpectTheClientsCopyTakenAtOnce(const desktop::Parts& parts, const Dir& dir,
                                     const std::function<void()>& users_text) {
  using namespace std::chrono_literals;
  Client c(dir, "client", {"--email", "old@example.com"});
  ASSERT_NE(WaitForWindow(*parts.desktop, FastOfficial(), 10s), 0u);
  users_text();
  Watch watch;
  ASSERT_TRUE(watch.Ok());
  auto res = typer::RunLogin(Context::Background(), parts, FastRequest("bob@example.com", "pw"));
  ASSERT_TRUE(res.has_value()) << res.error().Message();
  Json rec = c.WaitFor([](const Json& j) { return !j["submitted"].is_null(); });
  EXPECT_EQ(rec["submitted"]["email"], "bob@example.com");
  std::vector<ClipboardSeen> seen;
  EXPECT_TRUE(Until([&] {
    seen = watch.Seen();
    return !seen.empty() && seen.back().text == "the user's text";
  }));
  ExpectCopiesTakenAtOnce(seen, {"old@example.com"});
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(seen.back().marked);
  EXPECT_EQ(seen.back().text, "the user's text");
}

// Past the password the client may show its code prompt in a window of its
// own (same title, same process): the login goes on into it. Or it may go
// straight into the game: then nothing more is sent. Both desktops' login
// tests run these rows against their substitute client (`Client`, started
// in `dir`), on the desktop `parts`.
template <class Client, class Dir>
void ExpectPastThePasswordRows(const desktop::Parts& parts, const Dir& dir) {
  using namespace std::chrono_literals;
  struct Row {
    const char* name;
    std::vector<std::string> args;
    bool ok;
  } rows[] = {
      {"the code prompt in a window of its own", {"--code-window"}, true},
      {"straight into the game", {"--straight-in"}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Client c(dir, "client", row.args);
    ASSERT_NE(WaitForWindow(*parts.desktop, FastOfficial(), 10s), 0u);
    typer::Request r = FastRequest("Bob.Knight@example.com", "pässwörd");
    r.code = [](const Context&) -> Result<std::string> { return std::string("493021"); };
    r.position = 2;
    // Time for the prompt's window to come up and take the keyboard, as the
    // real profile's wait gives it.
    r.profile.token_dialog = 1000ms;
    auto res = typer::RunLogin(Context::Background(), parts, r);
    Json rec = c.WaitFor([](const Json& j) { return !j["submitted"].is_null(); });
    if (row.ok) {
      ASSERT_TRUE(res.has_value()) << res.error().Message();
      rec = c.WaitFor([](const Json& j) { return !j["character"].is_null(); });
      EXPECT_EQ(rec["code"], "493021");
      EXPECT_EQ(rec["character"], "Paladin Cid");
      EXPECT_EQ(CountEvents(rec, "code_window"), 2) << "opened and closed";
    } else {
      ASSERT_FALSE(res.has_value());
      EXPECT_TRUE(Is(res.error(), typer::ErrInGame)) << res.error().Message();
      std::this_thread::sleep_for(300ms);
      rec = c.Record();
      EXPECT_TRUE(rec["code"].is_null());
    }
    EXPECT_EQ(rec["submitted"]["password"], "pässwörd");
    EXPECT_EQ(CountEvents(rec, "key_elsewhere"), 0) << "every key went where the client took it";
    EXPECT_EQ(CountEvents(rec, "key_in_game"), 0) << "no key reached the game";
  }
}

// A login that did not land says so: with a character chosen, the run ends
// only once the client shows it is in the game. Both desktops' login tests run
// these rows against their substitute client.
template <class Client, class Dir>
void ExpectLoginConfirmedRows(const desktop::Parts& parts, const Dir& dir) {
  using namespace std::chrono_literals;
  struct Row {
    const char* name;
    std::vector<std::string> args;
    bool ok;
  } rows[] = {
      {"the client enters the game", {}, true},
      {"the client drops every key", {"--drop-keys"}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Client c(dir, "client", row.args);
    ASSERT_NE(WaitForWindow(*parts.desktop, FastOfficial(), 10s), 0u);
    typer::Request r = FastRequest("bob.knight@example.com", "pw-93");
    r.position = 1;
    r.character = "Sorcerer Ann";
    r.confirm_wait = 3s;
    auto res = typer::RunLogin(Context::Background(), parts, r);
    if (row.ok) {
      ASSERT_TRUE(res.has_value()) << res.error().Message();
      Json rec = c.WaitFor([](const Json& j) { return !j["character"].is_null(); });
      EXPECT_EQ(rec["submitted"]["email"], "bob.knight@example.com");
      EXPECT_EQ(rec["submitted"]["password"], "pw-93");
      EXPECT_EQ(rec["character"], "Sorcerer Ann");
    } else {
      ASSERT_FALSE(res.has_value());
      EXPECT_TRUE(Is(res.error(), typer::ErrNotConfirmed)) << res.error().Message();
      EXPECT_EQ(res.error().Message(), "login not confirmed by the client: Tibia");
      Json rec = c.Record();
      EXPECT_TRUE(rec["submitted"].is_null());
      EXPECT_EQ(rec["password"], "") << "nothing typed reached the client";
    }
  }
}

// The user holds Shift when the login starts and, while it waits for them
// to let go, another window comes to the front (as Alt+Tab under a held Alt
// does when Alt is let go): the guard looks again before it sends anything,
// and nothing reaches either window. Both desktops' login tests run it with
// their own way of holding Shift down (`hold`, `release`) and of telling
// that the run is at its first key (`at_first_key`: our blank content is on
// the clipboard).
template <class Client, class Dir>
void ExpectTheGuardLooksAgainAfterAPause(const desktop::Parts& parts, const Dir& dir,
                                         const std::function<void()>& hold,
                                         const std::function<void()>& release,
                                         const std::function<bool()>& at_first_key) {
  using namespace std::chrono_literals;
  Client other(dir, "deusot", {"--title", "DeusOT"});
  desktop::Window other_window = WaitForWindow(*parts.desktop, *clients::ForServer("deusot"), 10s);
  ASSERT_NE(other_window, 0u);
  auto thief = desktop::OpenSystemDesktop();
  ASSERT_TRUE(thief.has_value());
  Client c(dir, "client", {});
  desktop::Window client_window = WaitForWindow(*parts.desktop, FastOfficial(), 10s);
  ASSERT_NE(client_window, 0u);
  c.WaitFor([](const Json& j) { return CountEvents(j, "focus_in") > 0; });
  hold();
  ASSERT_TRUE(Until([&] { return parts.desktop->ModifiersHeld(); }));
  typer::Request r = FastRequest("bob@example.com", "pw");
  r.profile.after_focus = 0ms;
  Result<void> res;
  std::thread run([&] { res = typer::RunLogin(Context::Background(), parts, r); });
  EXPECT_TRUE(Until(at_first_key));
  EXPECT_TRUE(thief->desktop->Focus(other_window).has_value());
  release();
  run.join();
  ASSERT_FALSE(res.has_value());
  // (Held past the wait on a slow machine, Shift ends it too; either way
  // nothing went out.)
  EXPECT_TRUE(Is(res.error(), typer::ErrFocusLost) || Is(res.error(), typer::ErrModifiersHeld))
      << res.error().Message();
  Json taken = RecordUpToAMarker(*thief->desktop, other_window, other);
  Json rec = RecordUpToAMarker(*thief->desktop, client_window, c);
  for (const char* ev : {"select_all", "copy", "field"}) {
    EXPECT_EQ(CountEvents(taken, ev), 0) << ev << " reached the window in front";
    EXPECT_EQ(CountEvents(rec, ev), 0) << ev;
  }
  // The marker alone.
  EXPECT_EQ(CountEvents(taken, "char"), 1) << "a character reached the window in front";
  EXPECT_EQ(CountEvents(rec, "char"), 1);
}

}  // namespace vantor::testing

#endif  // VANTOR_TESTS_SUPPORT_SUBSTITUTE_LOGIN_H_
