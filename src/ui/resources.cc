#include "ui/resources.h"

// Laid out by resources.S: each file's bytes between a start and an end label.
#define VANTOR_RESOURCE(name) \
  extern "C" const unsigned char vantor_res_##name[], vantor_res_##name##_end[];
VANTOR_RESOURCE(page)
VANTOR_RESOURCE(hunt_ui)
VANTOR_RESOURCE(font_sans)
VANTOR_RESOURCE(font_display)
VANTOR_RESOURCE(icon_svg)
#undef VANTOR_RESOURCE

namespace vantor::ui {
namespace {

std::span<const unsigned char> Bytes(const unsigned char* begin, const unsigned char* end) {
  return {begin, static_cast<size_t>(end - begin)};
}
std::string_view Text(const unsigned char* begin, const unsigned char* end) {
  return {reinterpret_cast<const char*>(begin), static_cast<size_t>(end - begin)};
}

}  // namespace

const Resources& Embedded() {
  static const Resources kR{
      Text(vantor_res_page, vantor_res_page_end),
      Text(vantor_res_hunt_ui, vantor_res_hunt_ui_end),
      Bytes(vantor_res_font_sans, vantor_res_font_sans_end),
      Bytes(vantor_res_font_display, vantor_res_font_display_end),
      Text(vantor_res_icon_svg, vantor_res_icon_svg_end),
  };
  return kR;
}

}  // namespace vantor::ui
