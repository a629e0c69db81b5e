// What a login run needs and the errors it reports. The run itself (finding
// the client window, typing, walking the character list) lives beside this in
// the typer module; the account core only builds the Request.
#ifndef VANTOR_TYPER_LOGIN_H_
#define VANTOR_TYPER_LOGIN_H_

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "clients/clients.h"
#include "vault/vault.h"

namespace vantor::typer {

inline const Error ErrNoClient = NewSentinel("client window not found");
inline const Error ErrElevated = NewSentinel("client runs elevated");
inline const Error ErrNoClick = NewSentinel("no click on the client in time");
inline const Error ErrFieldsNotFound = NewSentinel("login fields not found where the app clicked");
inline const Error ErrClickOrder = NewSentinel("the password click is not below the e-mail click");
inline const Error ErrClickOutside = NewSentinel("click landed outside the client");
inline const Error ErrInGame = NewSentinel("client is not on the login screen");
inline const Error ErrFocusLost = NewSentinel("focus left the client");
inline const Error ErrMissingLogin = NewSentinel("account has no e-mail or password");

// A login error naming the game client it happened on.
class ClientError final : public ErrorNode {
 public:
  ClientError(vantor::Error err, std::string client)
      : Err(std::move(err)), Client(std::move(client)) {}
  std::string Text() const override { return Err.Message() + ": " + Client; }
  const vantor::Error* Cause() const override { return &Err; }
  vantor::Error Err;
  std::string Client;
};

// A point in client-area pixels.
struct Pixel {
  int x = 0;
  int y = 0;
  bool operator==(const Pixel&) const = default;
};

// Where the e-mail and password fields were, with the client area's size and
// layout scale at that time.
struct Spots {
  Pixel Email;
  Pixel Password;
  int Width = 0;
  int Height = 0;
  double Scale = 1;
  bool operator==(const Spots&) const = default;
};

struct Request {
  clients::Profile Profile;
  vault::SecretText Email;
  vault::SecretText Password;
  // A fresh one-time code, for accounts with an authenticator; else empty.
  std::function<Result<std::string>(const Context&)> Code;
  int Position = -1;  // in the character list; -1: pick no character
  std::optional<typer::Spots> Spots;
  // Called with field positions the run found by itself.
  std::function<void(const typer::Spots&)> Learned;
};

// The login run and the field calibration, as the account core uses them.
class Runner {
 public:
  virtual ~Runner() = default;
  virtual Result<void> Run(const Context& ctx, Request request) = 0;
  // Waits for the user's two clicks on the client's login fields.
  virtual Result<Spots> Calibrate(const Context& ctx, const clients::Profile& profile,
                                  std::chrono::milliseconds timeout,
                                  std::function<void(const std::string& field)> step) = 0;
};

}  // namespace vantor::typer

#endif  // VANTOR_TYPER_LOGIN_H_
