// Small string helpers shared by every module.
#ifndef VANTOR_BASE_STRINGS_H_
#define VANTOR_BASE_STRINGS_H_

#include <cstdarg>
#include <string>
#include <string_view>

// Marks a printf-style function so the compiler checks its calls. mingw-w64's
// plain "printf" means the Microsoft dialect; we use the C99 one everywhere.
#if defined(__MINGW32__)
#define VANTOR_PRINTF(fmt, first) __attribute__((format(gnu_printf, fmt, first)))
#else
#define VANTOR_PRINTF(fmt, first) __attribute__((format(printf, fmt, first)))
#endif

namespace vantor {

// printf-style formatting into a std::string.
std::string Format(const char* format, ...) VANTOR_PRINTF(1, 2);
std::string VFormat(const char* format, va_list args);

// Removes leading and trailing white space, Unicode's as well as ASCII's
// (no-break space, ideographic space, line separators...).
std::string_view TrimSpace(std::string_view s);

// Lower-cases ASCII letters; other bytes are kept as they are.
std::string AsciiLower(std::string_view s);

// The caseless form of a text for sorting and matching names: Unicode simple
// case folding, character by character ("Érica" -> "érica", "ΣΑΣ" -> "σασ").
// Bytes that are not valid UTF-8 are kept as they are.
std::string FoldCase(std::string_view s);
char32_t FoldRune(char32_t r);
// Whether two texts are equal once folded, compared character by character
// without making a folded copy of either (they may be secrets).
bool EqualFolded(std::string_view a, std::string_view b);

bool EndsWith(std::string_view s, std::string_view suffix);

}  // namespace vantor

#endif  // VANTOR_BASE_STRINGS_H_
