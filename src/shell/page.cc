#include "shell/page.h"

#include <array>

#include "base/base64.h"

namespace vantor::shell {

std::string BuildPage(const PageParts& parts) {
  const std::string sans = Base64Encode(parts.font_sans);
  const std::string display = Base64Encode(parts.font_display);
  const std::array<std::pair<std::string_view, std::string_view>, 4> slots = {{
      {"{{FONT_SANS}}", sans},
      {"{{FONT_DISPLAY}}", display},
      {"{{VERSION}}", parts.version},
      {"/*{{HUNT_UI}}*/", parts.hunt_ui},
  }};
  std::string out;
  out.reserve(parts.page.size() + sans.size() + display.size() + parts.hunt_ui.size());
  std::string_view rest = parts.page;
  while (!rest.empty()) {
    // The earliest placeholder wins; text put in is never looked at again.
    size_t at = std::string_view::npos;
    const std::pair<std::string_view, std::string_view>* hit = nullptr;
    for (const auto& slot : slots) {
      size_t p = rest.find(slot.first);
      if (p < at) at = p, hit = &slot;
    }
    if (hit == nullptr) break;
    out.append(rest.substr(0, at));
    out.append(hit->second);
    rest.remove_prefix(at + hit->first.size());
  }
  out.append(rest);
  return out;
}

}  // namespace vantor::shell
