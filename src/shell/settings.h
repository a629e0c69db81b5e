// The build settings the program runs with: fixed when it is built, never
// changed by anything at run time.
#ifndef VANTOR_SHELL_SETTINGS_H_
#define VANTOR_SHELL_SETTINGS_H_

#include <string>

#include "shell/links.h"

namespace vantor::shell {

struct Settings {
  std::string service_origin;      // the service's https origin
  SiteRule site;                   // which links are the site's
  std::string manifest_url;        // the signed release manifest
  std::string release_public_key;  // Ed25519, standard base64
  // One more trusted CA (PEM file) for a development build's local service;
  // empty in a release build.
  std::string extra_ca_file;
};

}  // namespace vantor::shell

#endif  // VANTOR_SHELL_SETTINGS_H_
