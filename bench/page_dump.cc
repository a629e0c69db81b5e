// Writes the page exactly as the app loads it (fonts, version and live-hunt
// script filled in), for the minimal window that the app is measured beside.
#include <cstdio>

#include "base/files.h"
#include "shell/page.h"
#include "shell/version.h"
#include "ui/resources.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: page_dump OUT.html\n");
    return 2;
  }
  const auto& r = vantor::ui::Embedded();
  auto page = vantor::shell::BuildPage(
      {r.page, r.hunt_ui, r.font_sans, r.font_display, vantor::shell::kVersion});
  if (auto w = vantor::WriteFileAtomic(argv[1], page); !w) {
    std::fprintf(stderr, "%s\n", w.error().Message().c_str());
    return 1;
  }
  return 0;
}
