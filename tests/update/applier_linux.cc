// Helper for the kill test: one applyUpdate of the release channel, from the
// offer to the swap, replacing EXE with the file NEW as release 1.0.1 (signed
// here with a key made for this run). Creates READY just before the apply,
// so the test can kill it at a moment of its choosing after that.
// Usage: update_applier EXE NEW READY
#include <cstdio>
#include <fstream>
#include <iterator>

#include "base/files.h"
#include "update/signer.h"
#include "update/update.h"

namespace {

using namespace vantor;

constexpr char kManifest[] = "https://host/vantor-login/latest.json";
constexpr char kBuild[] = "https://host/1.0.1";

// The release host, from memory: the manifest whole, the build in the
// pieces a network would bring it in.
class LocalHost final : public http::HttpClient {
 public:
  LocalHost(std::string manifest, std::string build)
      : manifest_(std::move(manifest)), build_(std::move(build)) {}
  Result<http::HttpResponse> Do(const Context&, const http::HttpRequest&, size_t) override {
    return http::HttpResponse{200, manifest_, false};
  }
  Result<void> Stream(const Context&, const http::HttpRequest&,
                      const http::HttpStream& stream) override {
    RETURN_IF_ERROR(stream.head(200, static_cast<int64_t>(build_.size())));
    for (size_t at = 0; at < build_.size(); at += 65536) {
      RETURN_IF_ERROR(stream.body(std::string_view(build_).substr(at, 65536)));
    }
    return Ok();
  }

 private:
  std::string manifest_, build_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  auto build = ReadFile(argv[2]);
  if (!build) return 2;
  testing::TestSigner signer;
  std::string manifest = WriteJson(update::ToJson(signer.Release("1.0.1", *build, kBuild)));
  auto host = std::make_shared<LocalHost>(std::move(manifest), std::move(*build));
  update::Channel channel(update::ReleaseSource(kManifest, signer.PublicKey(), host),
                          {.version = "1.0.0", .executable = argv[1]});
  if (auto offer = channel.Check(Context::Background()); !offer || offer->is_null()) return 3;
  if (!WriteFileAtomic(argv[3], "")) return 4;
  auto applied = channel.Apply(Context::Background());
  if (!applied) {
    std::fprintf(stderr, "%s\n", applied.error().Message().c_str());
    return 1;
  }
  return 0;
}
