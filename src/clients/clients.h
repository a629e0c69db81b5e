// The game clients the app can log into, described as data: how to recognise
// each one's window, which login sequence fits it, where its login fields lie
// and how long each step waits. No code path branches on a client's identity.
#ifndef VANTOR_CLIENTS_CLIENTS_H_
#define VANTOR_CLIENTS_CLIENTS_H_

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

namespace vantor::clients {

// The login sequence of a client.
enum class Engine {
  kNone = 0,
  kQt = 1,        // "qt": the official client, keyboard only
  kOTClient = 2,  // "otclient": click, type and verify
};
// "qt", "otclient", or "" for kNone.
std::string_view EngineName(Engine e);

// An edge of the client area along one axis.
enum Edge : int {
  kEdgeStart = 0,   // left or top
  kEdgeMiddle = 1,  // centre
  kEdgeEnd = 2,     // right or bottom
};

// A point as fractions of the client area's width and height.
struct FieldPoint {
  double x = 0;
  double y = 0;
  bool operator==(const FieldPoint&) const = default;
};

// Per axis, the edge a calibrated field point keeps its distance to when the
// client area changes size or scale.
struct Anchor {
  Edge x = kEdgeStart;
  Edge y = kEdgeStart;
  bool operator==(const Anchor&) const = default;
};

using Duration = std::chrono::milliseconds;

// A game client. A plain value, copied freely; the title expression is
// compiled once and shared by every copy.
struct Profile {
  std::string id;    // stable key: calibrations and hunt settings are kept under it
  std::string name;  // display name, also appended to login errors
  std::vector<std::string> process_names;       // lower-case executable base names
  std::shared_ptr<const re2::RE2> login_title;  // matches exactly at the login screen
  clients::Engine engine = clients::Engine::kNone;
  FieldPoint email_field;
  FieldPoint password_field;
  Anchor login_anchor;
  Duration after_focus{0};     // after the window came to the front
  Duration token_dialog{0};    // after submitting, before the authenticator code
  Duration character_list{0};  // before walking the character list
  bool validated = false;

  // False for the empty profile that the lookups return on "not found".
  bool empty() const { return id.empty(); }
};

// The profile for an account's server text: trimmed and lower-cased, "" and
// "global" are the official client, "rubinot" RubinOT, "deusot" and "deusold"
// DeusOT. Anything else: nothing.
std::optional<Profile> ForServer(std::string_view server);

// Whether the client is at its login screen, judged by its window title
// (trimmed of white space around it).
bool AtLogin(const Profile& p, std::string_view title);

// Whether an executable base name (any case) is one of the client's.
bool OwnsProcess(const Profile& p, std::string_view executable);

// The profile with exactly this ID (case counts), for the hunt side.
std::optional<Profile> Watchable(std::string_view id);

// A fresh copy of the whole table, in table order; changing it changes nothing
// else.
std::vector<Profile> Watched();

}  // namespace vantor::clients

#endif  // VANTOR_CLIENTS_CLIENTS_H_
