#include "shell/links.h"

#include <gtest/gtest.h>

namespace vantor::shell {
namespace {

const SiteRule kRelease{.domain = "vantor.app"};
const SiteRule kDev{.domain = "vantor.test", .dev_origin = "https://127.0.0.1:47443"};

TEST(SiteLinkTest, AdversarialLinks) {
  struct Row {
    const char* name;
    const SiteRule& rule;
    const char* link;
    bool want;
  } rows[] = {
      {"the site", kRelease, "https://vantor.app/authenticator", true},
      {"no path", kRelease, "https://vantor.app", true},
      {"sub-domain", kRelease, "https://www.vantor.app/x?y=1#z", true},
      {"deep sub-domain", kRelease, "https://a.b.vantor.app/", true},
      {"upper-case host", kRelease, "https://VANTOR.App/device", true},
      {"upper-case scheme", kRelease, "HTTPS://vantor.app/device", true},
      {"query naming another site", kRelease, "https://vantor.app/?next=https://evil.test", true},
      {"plain http", kRelease, "http://vantor.app/", false},
      {"other scheme", kRelease, "javascript://vantor.app/%0aalert(1)", false},
      {"file", kRelease, "file:///etc/passwd", false},
      {"port 443", kRelease, "https://vantor.app:443/", false},
      {"other port", kRelease, "https://vantor.app:8443/", false},
      {"empty port", kRelease, "https://vantor.app:/", false},
      {"user name", kRelease, "https://user@vantor.app/", false},
      {"user and password", kRelease, "https://u:p@vantor.app/", false},
      {"site as user of another host", kRelease, "https://vantor.app@evil.test/", false},
      {"site as user, backslash", kRelease, "https://vantor.app\\@evil.test/", false},
      {"backslash before the site", kRelease, "https://evil.test\\.vantor.app/", false},
      {"look-alike suffix", kRelease, "https://evilvantor.app/", false},
      {"site as sub-domain of another", kRelease, "https://vantor.app.evil.test/", false},
      {"trailing dot", kRelease, "https://vantor.app./", false},
      {"empty label", kRelease, "https://..vantor.app/", false},
      {"leading dot", kRelease, "https://.vantor.app/", false},
      {"percent-encoded host", kRelease, "https://vantor%2eapp/", false},
      {"percent-encoded dot before the site", kRelease, "https://evil.test%2f.vantor.app/", false},
      {"opaque", kRelease, "https:vantor.app/authenticator", false},
      {"one slash", kRelease, "https:/vantor.app/", false},
      {"no host", kRelease, "https:///vantor.app/", false},
      {"no scheme", kRelease, "//vantor.app/", false},
      {"scheme-relative path", kRelease, "vantor.app/authenticator", false},
      {"space in host", kRelease, "https://vantor .app/", false},
      {"tab in link", kRelease, "https://vantor.app/\t", false},
      {"newline before host", kRelease, "https://\nvantor.app/", false},
      {"IPv6 literal", kRelease, "https://[::1]/", false},
      {"not a link", kRelease, "vantor", false},
      {"empty", kRelease, "", false},
      {"dev: the stand-in's origin", kDev, "https://127.0.0.1:47443/device?user_code=AB-12", true},
      {"dev: the dev domain", kDev, "https://vantor.test/authenticator", true},
      {"dev: another port", kDev, "https://127.0.0.1:47444/device", false},
      {"dev: no port", kDev, "https://127.0.0.1/device", false},
      {"dev: http", kDev, "http://127.0.0.1:47443/device", false},
      {"dev: user info", kDev, "https://x@127.0.0.1:47443/device", false},
      {"dev: other loopback name", kDev, "https://localhost:47443/device", false},
      {"release: loopback with the dev port", kRelease, "https://127.0.0.1:47443/device", false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(SiteLink(row.link, row.rule), row.want) << row.name << ": " << row.link;
  }
}

TEST(SiteLinkTest, SiteOrigin) {
  EXPECT_EQ(SiteOrigin(kRelease), "https://vantor.app");
  EXPECT_EQ(SiteOrigin(kDev), "https://127.0.0.1:47443");
}

}  // namespace
}  // namespace vantor::shell
