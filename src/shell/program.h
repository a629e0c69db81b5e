// The whole life of the program: start-up in a fixed order, the main loop,
// shut-down in reverse; and the build settings it runs with.
#ifndef VANTOR_SHELL_PROGRAM_H_
#define VANTOR_SHELL_PROGRAM_H_

#include <string>

#include "base/error.h"
#include "shell/links.h"

namespace vantor::shell {

// Fixed when the program is built (shell/build_settings.h, made from the
// build's cache variables), never changed by anything at run time.
struct BuildSettings {
  std::string service_origin;      // the service's https origin
  SiteRule site;                   // which links are the site's
  std::string manifest_url;        // the signed release manifest
  std::string release_public_key;  // Ed25519, standard base64
  // One more trusted CA (PEM file) for a development build's local service;
  // empty in a release build.
  std::string extra_ca_file;
};

// Returns when the main loop has ended, or at once with a start-up failure
// (after the shut-down steps registered so far have run).
Result<void> RunProgram(const BuildSettings& settings);

// The program's entry: run, and on a start-up failure show its text in a box
// captioned "Vantor App". The process's exit code: 0, or 1 after a failure.
int Main(const BuildSettings& settings);

}  // namespace vantor::shell

#endif  // VANTOR_SHELL_PROGRAM_H_
