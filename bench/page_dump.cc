// Writes the page exactly as the app serves it (the version filled in), one
// file per path under the folder given ("/" as index.html), for the minimal
// window that the app is measured beside and for the tests that compare
// what the window served.
#include <cstdio>
#include <filesystem>

#include "base/files.h"
#include "shell/page.h"
#include "shell/version.h"
#include "ui/resources.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: page_dump OUT_FOLDER\n");
    return 2;
  }
  const auto& r = vantor::ui::Embedded();
  auto page = vantor::shell::BuildPage(
      {r.page, r.hunt_ui, r.font_sans, r.font_display, vantor::shell::kVersion});
  const std::filesystem::path out(argv[1]);
  for (const auto& file : page.files) {
    auto path = file.path == "/" ? out / "index.html" : out / file.path.substr(1);
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (auto w = vantor::WriteFileAtomic(path, file.body); !w) {
      std::fprintf(stderr, "%s\n", w.error().Message().c_str());
      return 1;
    }
  }
  // The policy the window sends with every file, for the tests to compare.
  if (auto w = vantor::WriteFileAtomic(out / "policy.txt", page.policy); !w) {
    std::fprintf(stderr, "%s\n", w.error().Message().c_str());
    return 1;
  }
  return 0;
}
