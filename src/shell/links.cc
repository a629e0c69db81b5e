#include "shell/links.h"

#include <optional>

#include "base/strings.h"

namespace vantor::shell {
namespace {

struct Authority {
  std::string scheme;  // lower case
  std::string host;    // lower case
  std::string port;    // empty when none was given
  bool has_port = false;
};

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Reads scheme and authority of a hierarchical link. Anything a browser might
// read differently from us (spaces, control characters, backslashes,
// percent-escapes or other odd characters in the host, user information,
// empty labels) is no site link, so it fails to parse here.
std::optional<Authority> Parse(std::string_view link) {
  for (unsigned char c : link) {
    if (c <= 0x20 || c == 0x7f || c == '\\') return std::nullopt;
  }
  size_t colon = link.find(':');
  if (colon == std::string_view::npos || colon == 0 || !IsAlpha(link[0])) return std::nullopt;
  Authority a;
  for (char c : link.substr(0, colon)) {
    if (!IsAlpha(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    a.scheme += Lower(c);
  }
  std::string_view rest = link.substr(colon + 1);
  if (!rest.starts_with("//")) return std::nullopt;  // opaque, or a path with no host
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.find('@') != std::string_view::npos) return std::nullopt;
  std::string_view host = authority;
  if (size_t p = authority.rfind(':'); p != std::string_view::npos) {
    host = authority.substr(0, p);
    a.has_port = true;
    a.port = authority.substr(p + 1);
    for (char c : a.port) {
      if (!IsDigit(c)) return std::nullopt;
    }
  }
  if (host.empty() || host.front() == '.' || host.find("..") != std::string_view::npos) {
    return std::nullopt;
  }
  for (char c : host) {
    if (!IsAlpha(c) && !IsDigit(c) && c != '.' && c != '-') return std::nullopt;
    a.host += Lower(c);
  }
  return a;
}

}  // namespace

bool SiteLink(std::string_view link, const SiteRule& rule) {
  auto a = Parse(link);
  if (!a || a->scheme != "https") return false;
  if (!rule.dev_origin.empty()) {
    auto dev = Parse(rule.dev_origin);
    if (dev && a->host == dev->host && a->has_port == dev->has_port && a->port == dev->port) {
      return true;
    }
  }
  if (a->has_port || rule.domain.empty()) return false;
  std::string domain;
  for (char c : rule.domain) domain += Lower(c);
  return a->host == domain || a->host.ends_with("." + domain);
}

std::string SiteOrigin(const SiteRule& rule) {
  return rule.dev_origin.empty() ? "https://" + rule.domain : rule.dev_origin;
}

Result<void> OpenSiteLink(const Opener& open, const SiteRule& site, const std::string& link) {
  if (!SiteLink(link, site)) return Ok();
  return open(link);
}

}  // namespace vantor::shell
