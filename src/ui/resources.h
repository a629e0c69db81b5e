// What is compiled into the program: the page, the live-hunt script, the two
// fonts (WOFF2, made from Debian's font packages at build time) and the icon.
#ifndef VANTOR_UI_RESOURCES_H_
#define VANTOR_UI_RESOURCES_H_

#include <span>
#include <string_view>

namespace vantor::ui {

struct Resources {
  std::string_view page;
  std::string_view hunt_ui;
  std::span<const unsigned char> font_sans;
  std::span<const unsigned char> font_display;
  std::string_view icon_svg;
};

const Resources& Embedded();

}  // namespace vantor::ui

#endif  // VANTOR_UI_RESOURCES_H_
