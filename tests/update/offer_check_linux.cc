// release_offer_check: the app's own release channel, as a build of the
// given version with the given release key would run it, against a manifest
// address. Used by the release command's test: the manifest that
// scripts/release writes must be offered to an older build, and its download
// must verify and swap in.
//
//   release_offer_check --manifest URL --public-key BASE64 --ca FILE
//                       --version V --executable PATH
//
// Prints the offer (the checkUpdate call's answer) as one JSON line, then
// "applied" once the download verified and took PATH's place. Exit code 0
// when both happened, 1 otherwise (the error on stderr).
#include <cstdio>
#include <map>
#include <string>

#include "base/context.h"
#include "base/json.h"
#include "http/http.h"
#include "update/update.h"

int main(int argc, char** argv) {
  std::map<std::string, std::string> opt;
  for (int i = 1; i + 1 < argc; i += 2) opt[argv[i]] = argv[i + 1];
  for (const char* need : {"--manifest", "--public-key", "--ca", "--version", "--executable"}) {
    if (!opt.count(need)) {
      std::fprintf(stderr,
                   "usage: release_offer_check --manifest URL --public-key BASE64 --ca "
                   "FILE --version V --executable PATH\n");
      return 2;
    }
  }
  using namespace vantor;
  bool applied = false;
  update::Channel channel(
      update::ReleaseSource(
          opt["--manifest"], update::ReleaseKey(opt["--public-key"]),
          http::NewHttpClient({.timeout = update::kRequestLimit, .extra_ca_file = opt["--ca"]})),
      update::ChannelOptions{
          .version = opt["--version"],
          .executable = opt["--executable"],
          .applied = [&applied] { applied = true; },
      });
  Context ctx = Context::Background();
  auto offer = channel.Check(ctx);
  if (!offer) {
    std::fprintf(stderr, "check: %s\n", offer.error().Message().c_str());
    return 1;
  }
  std::printf("%s\n", WriteJson(*offer).c_str());
  if (offer->is_null()) return 1;
  if (auto r = channel.Apply(ctx); !r) {
    std::fprintf(stderr, "apply: %s\n", r.error().Message().c_str());
    return 1;
  }
  if (!applied) return 1;
  std::printf("applied\n");
  return 0;
}
