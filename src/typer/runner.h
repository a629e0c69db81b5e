// What a login run needs and the errors it reports. The run itself (finding
// the client window, typing, walking the character list) lives beside this in
// the typer module; the account core only builds the Request.
#ifndef VANTOR_TYPER_RUNNER_H_
#define VANTOR_TYPER_RUNNER_H_

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "base/geometry.h"
#include "base/secret.h"
#include "clients/clients.h"
#include "desktop/desktop.h"

namespace vantor::typer {

using desktop::ErrNoClient;
using desktop::ErrWaylandClient;
inline const Error ErrElevated = NewSentinel("client runs elevated");
using desktop::ErrNoClick;
inline const Error ErrFieldsNotFound = NewSentinel("login fields not found where the app clicked");
inline const Error ErrClickOrder = NewSentinel("the password click is not below the e-mail click");
inline const Error ErrClickOutside = NewSentinel("click landed outside the client");
inline const Error ErrInGame = NewSentinel("client is not on the login screen");
using desktop::ErrFocusLost;
inline const Error ErrMissingLogin = NewSentinel("account has no e-mail or password");
inline const Error ErrModifiersHeld =
    NewSentinel("Ctrl, Alt, AltGr, Shift or the Windows key is held down");
inline const Error ErrNotConfirmed = NewSentinel("login not confirmed by the client");

// How long a login waits, after the character's Enter, for the client to
// show it entered the game (its title leaves the login's).
inline constexpr std::chrono::milliseconds kConfirmWait{15000};

// A login error naming the game client it happened on.
class ClientError final : public ErrorNode {
 public:
  ClientError(vantor::Error err, std::string client)
      : err(std::move(err)), client(std::move(client)) {}
  std::string Text() const override { return err.Message() + ": " + client; }
  const vantor::Error* Cause() const override { return &err; }
  vantor::Error err;
  std::string client;
};

// Where the e-mail and password fields were, with the client area's size and
// layout scale at that time.
struct Spots {
  Point email;  // client-area pixels, (0, 0) at its top-left
  Point password;
  int width = 0;
  int height = 0;
  double scale = 1;
  bool operator==(const Spots&) const = default;
};

// One login. Owns its secrets (wiped when it goes). The callbacks capture the
// account core by plain pointer: they are valid only while Run runs.
struct Request {
  clients::Profile profile;
  SecretText email;
  SecretText password;
  // A fresh one-time code, for accounts with an authenticator; else empty.
  // Blocks for a service request (and for the next code period when the
  // current one is about to end); give it the run's context.
  std::function<Result<std::string>(const Context&)> code;
  int position = -1;  // in the character list; -1: pick no character
  // The character's name as the list shows it, which a client that names
  // the character in its title in game shows there; empty: not known.
  std::string character;
  // The bound on the wait for the client to enter the game.
  std::chrono::milliseconds confirm_wait = kConfirmWait;
  std::optional<typer::Spots> spots;
  // Called with field positions the run found by itself; stores them (a
  // file write), never fails the run.
  std::function<void(const typer::Spots&)> learned;
};

// The login run and the field calibration, as the account core uses them.
// Both are called on a call worker and block it until the sequence ends; the
// Runner is shared by the account core for its whole life.
class Runner {
 public:
  virtual ~Runner() = default;
  // Takes the request over. Calls its Code and Learned only on the calling
  // thread and only before it returns; it keeps neither the request nor a
  // copy of a callback afterwards (they point into the account core; see
  // Request). Ends early with the context's error when it is cancelled.
  virtual Result<void> Run(const Context& ctx, Request request) = 0;
  // Waits for the user's two clicks on the client's login fields, calling
  // `step` ("email", then "password") on the calling thread as each is
  // awaited, and never after it returns.
  virtual Result<Spots> Calibrate(const Context& ctx, const clients::Profile& profile,
                                  std::chrono::milliseconds timeout,
                                  std::function<void(const std::string& field)> step) = 0;
};

}  // namespace vantor::typer

#endif  // VANTOR_TYPER_RUNNER_H_
