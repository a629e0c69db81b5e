#include "shell/page.h"

namespace vantor::shell {
namespace {

constexpr std::string_view kVersionSlot = "{{VERSION}}";

// The document with every version placeholder filled; text put in is never
// looked at again.
std::string FillVersion(std::string_view page, std::string_view version) {
  std::string out;
  out.reserve(page.size());
  for (;;) {
    size_t at = page.find(kVersionSlot);
    if (at == std::string_view::npos) break;
    out.append(page.substr(0, at));
    out.append(version);
    page.remove_prefix(at + kVersionSlot.size());
  }
  out.append(page);
  return out;
}

std::string Bytes(std::span<const unsigned char> data) {
  return std::string(reinterpret_cast<const char*>(data.data()), data.size());
}

}  // namespace

ServedPage BuildPage(const PageParts& parts) {
  ServedPage served;
  served.files = {
      {"/", "text/html; charset=utf-8", FillVersion(parts.page, parts.version)},
      {std::string(kHuntPath), "text/javascript; charset=utf-8", std::string(parts.hunt_ui)},
      {std::string(kFontSansPath), "font/woff2", Bytes(parts.font_sans)},
      {std::string(kFontDisplayPath), "font/woff2", Bytes(parts.font_display)},
  };
  served.policy = PagePolicy(served.files[0].body);
  return served;
}

std::string PagePolicy(std::string_view document) {
  // The page writes the element one way only: the attribute as quoted here,
  // then its content in double quotes.
  constexpr std::string_view kElement = "http-equiv=\"Content-Security-Policy\"";
  constexpr std::string_view kContent = "content=\"";
  size_t at = document.find(kElement);
  if (at == std::string_view::npos) return {};
  size_t tag_end = document.find('>', at);
  size_t content = document.find(kContent, at);
  if (content == std::string_view::npos || content > tag_end) return {};
  content += kContent.size();
  size_t end = document.find('"', content);
  if (end == std::string_view::npos || end > tag_end) return {};
  return std::string(document.substr(content, end - content));
}

}  // namespace vantor::shell
