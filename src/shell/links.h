// What the calls hand to the desktop: links and folders to open, text to
// copy; and the site-link check: the app opens nothing in the browser but
// the Vantor site, whatever a service answer or the page asks for. The
// system's opener is one file per system (links_linux.cc: xdg-open,
// links_win.cc: Explorer).
#ifndef VANTOR_SHELL_LINKS_H_
#define VANTOR_SHELL_LINKS_H_

#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/tasks.h"

namespace vantor::shell {

// A link or folder was not opened: the app runs with raised rights, and the
// user it was raised from, who should open it, cannot be told.
inline const Error ErrOpenRaised = NewSentinel("not opened with raised rights");

// Hands a link or a folder to the desktop's default handler, with the rights
// of the user at the desk even when the app was raised (a browser or file
// manager must not run as administrator or root). Fails only with
// ErrOpenRaised, when those rights cannot be had; a handler that cannot
// start is silently ignored. Called from call workers, several at once.
using Opener = std::function<Result<void>(const std::string& target)>;

// Replaces the clipboard's text, marked as kept out of clipboard history,
// monitors and cloud sync (what the app copies is a code, an e-mail or a
// hunt's summary). Called from call workers.
using ClipboardWriter = std::function<Result<void>(const std::string& text)>;

// The system's opener. Each handler started is waited for in the background
// as a task of `tasks`, which must outlive the opener.
Opener SystemOpener(Tasks& tasks);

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

// Opens the link when it is a link to the site; otherwise does nothing.
// Reports only the opener's ErrOpenRaised.
Result<void> OpenSiteLink(const Opener& open, const SiteRule& site, const std::string& link);

}  // namespace vantor::shell

#endif  // VANTOR_SHELL_LINKS_H_
