// Logging into the substitute game client on a real desktop (X11 under Xvfb,
// Win32 under Wine): the request both desktops' login tests send, the wait
// for the client's window, and the count of what the client recorded.
#ifndef VANTOR_TESTS_SUPPORT_SUBSTITUTE_LOGIN_H_
#define VANTOR_TESTS_SUPPORT_SUBSTITUTE_LOGIN_H_

#include <chrono>
#include <string>
#include <vector>

#include "base/json.h"
#include "clients/clients.h"
#include "typer/desktop.h"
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
typer::Window WaitForWindow(typer::Desktop& desktop, const clients::Profile& profile,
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

}  // namespace vantor::testing

#endif  // VANTOR_TESTS_SUPPORT_SUBSTITUTE_LOGIN_H_
