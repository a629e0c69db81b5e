// The site-link check: the app opens nothing in the browser but the Vantor
// site, whatever a service answer or the page asks for.
#ifndef VANTOR_SHELL_LINKS_H_
#define VANTOR_SHELL_LINKS_H_

#include <string>
#include <string_view>

namespace vantor::shell {

struct SiteRule {
  std::string domain;  // the site's domain; its sub-domains count as the site
  // A development build's local stand-in serves the site's pages on loopback
  // with a port: exactly this origin ("https://127.0.0.1:47443") is let
  // through as well. Empty in a release build.
  std::string dev_origin;
};

// True only for an https link with no user information and no port whose
// host, in any letter case, is the domain or one of its sub-domains (or, in a
// development build, exactly the stand-in's origin). Paths, queries and
// fragments are not looked at.
bool SiteLink(std::string_view link, const SiteRule& rule);

// The https origin the site's own links start with.
std::string SiteOrigin(const SiteRule& rule);

}  // namespace vantor::shell

#endif  // VANTOR_SHELL_LINKS_H_
