// Errors become words only here, at the edge to the page: one Brazilian
// Portuguese sentence for the user and a short code the page branches on.
// The raw text of an error never reaches the page.
#ifndef VANTOR_SHELL_MESSAGES_H_
#define VANTOR_SHELL_MESSAGES_H_

#include <optional>
#include <string>

#include "base/error.h"

namespace vantor::shell {

inline constexpr char kFallbackMessage[] = "Algo deu errado. Tente de novo.";

// "" for no error; else the first matching row of the hunt, login and
// general tables, or the fallback.
std::string Message(const std::optional<Error>& err);
// "elevated", "fields" or "".
std::string ErrorCode(const std::optional<Error>& err);
// The first matching row of one table, or "".
std::string HuntMessage(const Error& err);
std::string LoginMessage(const Error& err);

// The client name a login error carries, or "Tibia".
std::string ClientName(const Error& err);

}  // namespace vantor::shell

#endif  // VANTOR_SHELL_MESSAGES_H_
