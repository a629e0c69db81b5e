#include "shell/page.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>

#include "shell/version.h"
#include "ui/resources.h"

namespace vantor::shell {
namespace {

const unsigned char kSans[] = {'w', 'O', 'F', '2', 0, 0xff};
const unsigned char kDisplay[] = {'D'};

TEST(BuildPageTest, TheVersionIsFilledInOnePass) {
  struct Row {
    const char* name;
    const char* page;
    const char* version;
    const char* want;
  } rows[] = {
      {"every occurrence", "{{VERSION}}|{{VERSION}}", "v1", "v1|v1"},
      {"inserted text is not scanned again", "a{{VERSION}}b", "{{VERSION}}", "a{{VERSION}}b"},
      {"broken placeholders stay", "{{FONT_SANS}} {{VERSION} {{ {{VERSION}}", "v1",
       "{{FONT_SANS}} {{VERSION} {{ v1"},
      {"overlapping starts", "{{{{VERSION}}}}", "v1", "{{v1}}"},
      {"no placeholder", "<p>olá</p>", "v1", "<p>olá</p>"},
      {"empty", "", "v1", ""},
  };
  for (const auto& row : rows) {
    ServedPage page = BuildPage({row.page, "H()", kSans, kDisplay, row.version});
    ASSERT_NE(page.Find("/"), nullptr) << row.name;
    EXPECT_EQ(page.Find("/")->body, row.want) << row.name;
  }
}

TEST(BuildPageTest, EachFileAtItsPathWithItsTypeByteForByte) {
  ServedPage page = BuildPage({"<p>{{VERSION}}</p>", "H()/*{{VERSION}}*/", kSans, kDisplay, "v1"});
  struct Row {
    std::string_view path;
    const char* type;
    std::string body;
  } rows[] = {
      {"/", "text/html; charset=utf-8", "<p>v1</p>"},
      {kHuntPath, "text/javascript; charset=utf-8", "H()/*{{VERSION}}*/"},
      {kFontSansPath, "font/woff2", std::string("wOF2\0\xff", 6)},
      {kFontDisplayPath, "font/woff2", "D"},
  };
  EXPECT_EQ(page.files.size(), std::size(rows));
  for (const auto& row : rows) {
    const PageFile* f = page.Find(row.path);
    ASSERT_NE(f, nullptr) << row.path;
    EXPECT_EQ(f->type, row.type) << row.path;
    EXPECT_EQ(f->body, row.body) << row.path;
  }
  EXPECT_EQ(page.Find("/index.html"), nullptr);
  EXPECT_EQ(page.Find("/fonts/"), nullptr);
}

TEST(PagePolicyTest, TheDocumentsOwnElement) {
  struct Row {
    const char* name;
    const char* document;
    const char* want;
  } rows[] = {
      {"stated", "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'\">",
       "default-src 'none'"},
      {"none", "<meta charset=\"utf-8\">", ""},
      {"no content", "<meta http-equiv=\"Content-Security-Policy\"><p content=\"x\">", ""},
      {"unclosed", "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src", ""},
  };
  for (const auto& row : rows) EXPECT_EQ(PagePolicy(row.document), row.want) << row.name;
}

// The page as built into the program: nothing left to fill, every file it
// names served and nothing served that it does not name, and a policy that
// admits nothing but the page itself and its own files.
class BuiltPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const ui::Resources& r = ui::Embedded();
    page_ = BuildPage({r.page, r.hunt_ui, r.font_sans, r.font_display, kVersion});
  }
  ServedPage page_;
};

TEST_F(BuiltPageTest, EveryPlaceholderIsFilled) {
  EXPECT_EQ(page_.Find("/")->body.find("{{"), std::string::npos);
  EXPECT_NE(page_.Find("/")->body.find(std::string("v") + kVersion), std::string::npos);
}

TEST_F(BuiltPageTest, ItsFilesAreTheOnesItNames) {
  const std::string& doc = page_.Find("/")->body;
  std::set<std::string> named;
  std::regex reference(R"re((?:src="([^"]+)")|(?:url\(([^)]+)\)))re");
  for (auto it = std::sregex_iterator(doc.begin(), doc.end(), reference);
       it != std::sregex_iterator(); ++it) {
    std::string ref = (*it)[1].matched ? (*it)[1].str() : (*it)[2].str();
    if (!ref.empty() && (ref.front() == '"' || ref.front() == '\'')) ref.erase(0, 1);
    if (ref.starts_with("data:")) continue;
    if (!ref.empty() && (ref.back() == '"' || ref.back() == '\'')) ref.pop_back();
    named.insert("/" + ref);
  }
  std::set<std::string> served;
  for (const auto& f : page_.files) {
    if (f.path != "/") served.insert(f.path);
  }
  EXPECT_EQ(named, served);
}

TEST_F(BuiltPageTest, ThePolicyAdmitsOnlyThePageAndItsOwnFiles) {
  ASSERT_FALSE(page_.policy.empty()) << "the document states its policy";
  std::map<std::string, std::set<std::string>> got;
  std::string_view rest = page_.policy;
  while (!rest.empty()) {
    size_t semi = rest.find(';');
    std::string_view directive = rest.substr(0, semi);
    rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
    std::vector<std::string> words;
    for (size_t at = 0; at < directive.size();) {
      size_t end = directive.find(' ', at);
      if (end == std::string_view::npos) end = directive.size();
      if (end > at) words.emplace_back(directive.substr(at, end - at));
      at = end + 1;
    }
    if (words.empty()) continue;
    got[words[0]] = std::set<std::string>(words.begin() + 1, words.end());
  }
  // Inline styles and scripts are the page's own; 'self' is this origin,
  // whose every file the window serves itself.
  std::map<std::string, std::set<std::string>> want = {
      {"default-src", {"'none'"}},
      {"script-src", {"'self'", "'unsafe-inline'"}},
      {"style-src", {"'unsafe-inline'"}},
      {"font-src", {"'self'"}},
      {"img-src", {"data:"}},
      {"base-uri", {"'none'"}},
      {"form-action", {"'none'"}},
  };
  EXPECT_EQ(got, want) << page_.policy;
}

}  // namespace
}  // namespace vantor::shell
