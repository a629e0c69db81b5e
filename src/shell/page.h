// The page as the window serves it: the document with the version filled
// in, and the live-hunt script and both fonts as files of their own at the
// paths the document names, with the security policy the document states.
#ifndef VANTOR_SHELL_PAGE_H_
#define VANTOR_SHELL_PAGE_H_

#include <span>
#include <string>
#include <string_view>

#include "shell/webview_host.h"

namespace vantor::shell {

struct PageParts {
  std::string_view page;                        // UTF-8 HTML with the version's placeholders
  std::string_view hunt_ui;                     // the live-hunt script
  std::span<const unsigned char> font_sans;     // WOFF2
  std::span<const unsigned char> font_display;  // WOFF2
  std::string_view version;
};

// Where the document finds each of its files (src/ui/page names them so).
inline constexpr std::string_view kHuntPath = "/hunt.js";
inline constexpr std::string_view kFontSansPath = "/fonts/sans.woff2";
inline constexpr std::string_view kFontDisplayPath = "/fonts/display.woff2";

// The files of the page: "/" is the document, every "{{VERSION}}" in it
// replaced by the version in one left-to-right pass; the policy is the one
// its Content-Security-Policy element states.
ServedPage BuildPage(const PageParts& parts);

// The content of the document's <meta http-equiv="Content-Security-Policy">
// element, or empty when it has none.
std::string PagePolicy(std::string_view document);

}  // namespace vantor::shell

#endif  // VANTOR_SHELL_PAGE_H_
