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

// What the page says once when settings.json could not be read as settings
// at start (the general calls' `view`): moved aside (the app starts unpaired), or left where it was
// because even that failed.
inline constexpr char kSettingsSetAside[] =
    "O arquivo de configurações estava danificado. Ele foi guardado ao lado, como "
    "settings.json.damaged com a data de hoje, e o app começou do zero: conecte este PC ao "
    "Vantor de novo.";
inline constexpr char kSettingsKept[] =
    "O arquivo de configurações está danificado e não pôde ser guardado à parte. O app segue "
    "sem ele, e nada do que mudar aqui será gravado até o app abrir de novo: conecte este PC ao "
    "Vantor outra vez.";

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
