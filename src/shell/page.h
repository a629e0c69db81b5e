// The page as the window loads it: the embedded page with both fonts, the
// version and the live-hunt script filled in.
#ifndef VANTOR_SHELL_PAGE_H_
#define VANTOR_SHELL_PAGE_H_

#include <span>
#include <string>
#include <string_view>

namespace vantor::shell {

struct PageParts {
  std::string_view page;                        // UTF-8 HTML with the placeholders
  std::string_view hunt_ui;                     // the live-hunt script
  std::span<const unsigned char> font_sans;     // WOFF2
  std::span<const unsigned char> font_display;  // WOFF2
  std::string_view version;
};

// Replaces, in one left-to-right pass that never scans inserted text again,
// "{{FONT_SANS}}" and "{{FONT_DISPLAY}}" by the fonts in standard base64,
// "{{VERSION}}" by the version and "/*{{HUNT_UI}}*/" by the live-hunt script.
std::string BuildPage(const PageParts& parts);

}  // namespace vantor::shell

#endif  // VANTOR_SHELL_PAGE_H_
