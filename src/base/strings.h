// Small string helpers shared by every module.
#ifndef VANTOR_BASE_STRINGS_H_
#define VANTOR_BASE_STRINGS_H_

#include <cstdarg>
#include <string>
#include <string_view>

namespace vantor {

// printf-style formatting into a std::string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string VFormat(const char* format, va_list args);

// Removes leading and trailing white space, Unicode's as well as ASCII's
// (no-break space, ideographic space, line separators...).
std::string_view TrimSpace(std::string_view s);

// Lower-cases ASCII letters; other bytes are kept as they are.
std::string AsciiLower(std::string_view s);

bool StartsWith(std::string_view s, std::string_view prefix);
bool EndsWith(std::string_view s, std::string_view suffix);

}  // namespace vantor

#endif  // VANTOR_BASE_STRINGS_H_
