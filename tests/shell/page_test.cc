#include "shell/page.h"

#include <gtest/gtest.h>

#include "base/utf.h"
#include "shell/version.h"
#include "ui/resources.h"

namespace vantor::shell {
namespace {

TEST(BuildPageTest, Placeholders) {
  const unsigned char sans[] = {'w', 'O', 'F', '2', 0, 0xff};
  const unsigned char display[] = {'D'};
  struct Row {
    const char* name;
    const char* page;
    const char* hunt;
    const char* want;
  } rows[] = {
      {"all four", "a{{FONT_SANS}}b{{FONT_DISPLAY}}c{{VERSION}}d/*{{HUNT_UI}}*/e", "H()",
       "ad09GMgD/bRA==cv1dH()e"},
      {"version everywhere", "{{VERSION}}|{{VERSION}}", "", "v1|v1"},
      {"inserted text is not scanned again", "/*{{HUNT_UI}}*/{{VERSION}}",
       "{{VERSION}}/*{{HUNT_UI}}*/", "{{VERSION}}/*{{HUNT_UI}}*/v1"},
      {"hunt slot needs its comment", "{{HUNT_UI}}", "X", "{{HUNT_UI}}"},
      {"unknown and broken placeholders stay", "{{FONT}} {{VERSION} {{ {{VERSION}}", "",
       "{{FONT}} {{VERSION} {{ v1"},
      {"overlapping starts", "{{{{VERSION}}}}", "", "{{v1}}"},
      {"no placeholder", "<p>olá</p>", "", "<p>olá</p>"},
      {"empty", "", "", ""},
  };
  for (const auto& row : rows) {
    std::string got = BuildPage({row.page, row.hunt, sans, display, "v1"});
    EXPECT_EQ(got, row.want) << row.name;
  }
}

// The Windows web view takes a page set from a string only up to 2 MiB; the
// built page stays well below, as UTF-8 and as the UTF-16 the window hands
// over, so that growth shows here long before the window refuses it.
TEST(BuildPageTest, TheBuiltPageStaysUnderOneAndAHalfMiB) {
  const ui::Resources& r = ui::Embedded();
  std::string page = BuildPage({r.page, r.hunt_ui, r.font_sans, r.font_display, kVersion});
  constexpr size_t kLimit = 1536 * 1024;
  EXPECT_LT(page.size(), kLimit);
  EXPECT_LT(Utf8ToUtf16(page).size() * 2, 2 * 1024 * 1024);
  EXPECT_EQ(page.find("{{"), std::string::npos) << "every placeholder is filled";
}

}  // namespace
}  // namespace vantor::shell
