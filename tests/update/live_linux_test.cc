// The self-update against the local HTTPS file host over the real transport:
// the manifests a host may serve, downloads that go wrong on the wire, and the
// signing tool's manifests.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "base/files.h"
#include "support/filehost.h"
#include "support/temp_dir.h"
#include "update/signer.h"
#include "update/update.h"

namespace vantor::update {
namespace {

using namespace std::chrono_literals;
using testing::FileHost;
using testing::Sha256Hex;
using testing::TempDir;
using testing::TestSigner;

const char kRunning[] = "0.3.1-beta";

class LiveTest : public ::testing::Test {
 protected:
  LiveTest() { EXPECT_TRUE(WriteFileAtomic(exe_, "running build")); }

  ReleaseSource MakeSource(const std::string& manifest_url,
                           std::chrono::milliseconds limit = kRequestLimit) {
    auto http = http::NewHttpClient({.timeout = limit, .extra_ca_file = host_.CaFile()});
    return ReleaseSource(manifest_url, signer_.PublicKey(), std::move(http));
  }
  Channel MakeChannel(const std::string& manifest_url,
                      std::chrono::milliseconds check_limit = kCheckLimit) {
    ChannelOptions o{kRunning, exe_, [this](int p) { pushes_.push_back(p); },
                     [this] { ++applied_; }};
    o.check_limit = check_limit;
    return Channel(MakeSource(manifest_url), std::move(o));
  }
  // The running file is as it was and nothing lies beside it.
  void ExpectUntouched(const std::string& name) {
    EXPECT_EQ(ReadFile(exe_).value_or("<missing>"), "running build") << name;
    EXPECT_FALSE(std::filesystem::exists(NewPath(exe_))) << name;
    EXPECT_FALSE(std::filesystem::exists(OldPath(exe_))) << name;
  }

  FileHost host_;
  TestSigner signer_;
  TempDir dir_;
  std::filesystem::path exe_ = dir_ / "vantor-app";
  std::vector<int> pushes_;
  int applied_ = 0;
};

TEST_F(LiveTest, ManifestTable) {
  const std::string build = "the 0.3.2 build";
  const std::string url = host_.Put("0.3.2.bin", build);
  auto signed_for = [&](const std::string& version) {
    return signer_.Release(version, build, url);
  };
  auto json = [](const Release& r) { return WriteJson(ToJson(r)); };
  enum Want { kOffer, kNone, kError };
  struct Row {
    const char* name;
    std::function<std::string()> manifest;  // the served text, or empty for `path`
    std::string path;                       // served instead of a manifest file
    Want want;
    const char* error = "";  // text in the error
  };
  std::string pad(70 * 1024, ' ');
  const Row rows[] = {
      {"newer and signed", [&] { return json(signed_for("0.3.2")); }, "", kOffer},
      {"bad signature",
       [&] {
         Release r = signed_for("0.3.2");
         r.signature = signer_.Sign("something else");
         return json(r);
       },
       "", kError, "release signature does not verify"},
      {"signature over another version",
       [&] {
         Release r = signed_for("0.3.3");
         r.version = "0.3.2";
         return json(r);
       },
       "", kError, "release signature does not verify"},
      {"sha256 changed",
       [&] {
         Release r = signed_for("0.3.2");
         r.sha256 = Sha256Hex("another build");
         return json(r);
       },
       "", kError, "release signature does not verify"},
      {"url, size and notes changed",
       [&] {
         Release r = signed_for("0.3.2");
         r.url = host_.Url("/elsewhere.bin");
         r.size = 1;
         r.notes = "Notas novas";
         return json(r);
       },
       "", kOffer},
      {"upper-case sha256",
       [&] {
         Release r = signed_for("0.3.2");
         for (char& c : r.sha256)
           c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         return json(r);
       },
       "", kOffer},
      {"same version as the running beta, bad signature",
       [&] {
         Release r = signed_for("0.3.1");
         r.signature = "AAAA";
         return json(r);
       },
       "", kNone},
      {"two-part version", [&] { return json(signed_for("0.4")); }, "", kNone},
      {"four-part version", [&] { return json(signed_for("0.4.0.0")); }, "", kNone},
      {"downgrade", [&] { return json(signed_for("0.3.0")); }, "", kNone},
      {"over 64 KiB, value ends inside", [&] { return json(signed_for("0.3.2")) + pad; }, "",
       kOffer},
      {"over 64 KiB, value ends outside",
       [&] {
         Release r = signed_for("0.3.2");
         r.notes = pad;
         return json(r);
       },
       "", kError, "manifest: json:"},
      {"not JSON", [] { return std::string("<html>"); }, "", kError, "manifest: json:"},
      {"HTTP 404", nullptr, "/missing.json", kError, "manifest: HTTP 404"},
      {"HTTP 500", nullptr, "/latest.json?status=500", kError, "manifest: HTTP 500"},
  };
  for (const Row& row : rows) {
    std::string manifest_url =
        row.manifest ? host_.Put("latest.json", row.manifest()) : host_.Url(row.path);
    Channel channel = MakeChannel(manifest_url);
    auto offer = channel.Check(Context::Background());
    switch (row.want) {
      case kOffer:
        ASSERT_TRUE(offer) << row.name << ": " << offer.error().Message();
        EXPECT_EQ((*offer)["version"], "0.3.2") << row.name;
        break;
      case kNone:
        ASSERT_TRUE(offer) << row.name << ": " << offer.error().Message();
        EXPECT_TRUE(offer->is_null()) << row.name;
        break;
      case kError:
        ASSERT_FALSE(offer) << row.name;
        EXPECT_NE(offer.error().Message().find(row.error), std::string::npos)
            << row.name << ": " << offer.error().Message();
        break;
    }
    ExpectUntouched(row.name);
  }
  // Every manifest request asked past any cache.
  for (const Json& r : host_.Requests()) {
    if (r["path"] != "/0.3.2.bin") {
      EXPECT_EQ(r["cache_control"], "no-cache") << r.dump();
    }
  }
}

TEST_F(LiveTest, StalledManifestMeetsTheCheckDeadline) {
  Channel channel = MakeChannel(host_.Url("/latest.json?stall=5"), 700ms);
  auto start = std::chrono::steady_clock::now();
  auto offer = channel.Check(Context::Background());
  ASSERT_FALSE(offer);
  EXPECT_TRUE(Is(offer.error(), ErrDeadlineExceeded)) << offer.error().Message();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
  ExpectUntouched("stall");
}

TEST_F(LiveTest, DownloadFailuresLeaveNothingBehind) {
  const std::string build(200 * 1024, 'b');
  host_.Put("build.bin", build);
  struct Row {
    const char* name;
    std::string path;     // where the release's url points
    std::string content;  // what the release's hash is of
    const char* error;
    bool bad_hash;
  };
  const Row rows[] = {
      {"wrong hash", "/build.bin", "another build", "does not match the release hash", true},
      {"64 MiB + 1 byte", "/zeros/67108865", std::string(10, '\0'),
       "does not match the release hash", true},
      {"connection cut mid-body", "/build.bin?cut=65536", build, "build.bin", false},
      {"HTTP 404", "/gone.bin", build, "download: HTTP 404", false},
      {"HTTP 500", "/build.bin?status=500", build, "download: HTTP 500", false},
  };
  for (const Row& row : rows) {
    Release release = signer_.Release("0.3.2", row.content, host_.Url(row.path));
    Channel channel = MakeChannel(host_.Put("latest.json", WriteJson(ToJson(release))));
    ASSERT_TRUE(channel.Check(Context::Background())) << row.name;
    auto r = channel.Apply(Context::Background());
    ASSERT_FALSE(r) << row.name;
    EXPECT_EQ(Is(r.error(), ErrBadHash), row.bad_hash) << row.name << ": " << r.error().Message();
    EXPECT_NE(r.error().Message().find(row.error), std::string::npos)
        << row.name << ": " << r.error().Message();
    ExpectUntouched(row.name);
    EXPECT_EQ(applied_, 0) << row.name;
  }
}

TEST_F(LiveTest, StalledDownloadMeetsTheRequestLimit) {
  const std::string build = "build";
  host_.Put("build.bin", build);
  Release release = signer_.Release("0.3.2", build, host_.Url("/build.bin?stall=5"));
  ReleaseSource source = MakeSource("unused", 700ms);
  auto r = source.Download(Context::Background(), release, NewPath(exe_), nullptr);
  ASSERT_FALSE(r);
  EXPECT_TRUE(Is(r.error(), http::ErrTimeout)) << r.error().Message();
  EXPECT_FALSE(std::filesystem::exists(NewPath(exe_))) << "nothing was created before the answer";
}

TEST_F(LiveTest, DownloadSwapsWithProgress) {
  std::string build(3 << 20, '\0');
  for (size_t i = 0; i < build.size(); ++i) build[i] = static_cast<char>(i * 131 % 251);
  Release release = signer_.Release("0.3.2", build, host_.Put("0.3.2.bin", build));
  Channel channel = MakeChannel(host_.Put("latest.json", WriteJson(ToJson(release))));
  ASSERT_TRUE(channel.Check(Context::Background()));
  ASSERT_TRUE(channel.Apply(Context::Background()));
  EXPECT_EQ(ReadFile(exe_).value_or(""), build);
  EXPECT_EQ(ReadFile(OldPath(exe_)).value_or(""), "running build");
  EXPECT_EQ(std::filesystem::status(exe_).permissions() & std::filesystem::perms::owner_exec,
            std::filesystem::perms::owner_exec);
  EXPECT_EQ(applied_, 1);
  ASSERT_FALSE(pushes_.empty());
  EXPECT_EQ(pushes_.back(), 100);
  for (size_t i = 1; i < pushes_.size(); ++i) EXPECT_GT(pushes_[i], pushes_[i - 1]);
  // The next start removes the old file.
  EXPECT_TRUE(CleanupAfterUpdate(exe_));
  EXPECT_FALSE(std::filesystem::exists(OldPath(exe_)));
}

TEST_F(LiveTest, SizeZeroWithoutLengthSwapsWithoutProgress) {
  std::string build(100 * 1024, 'q');
  Release release = signer_.Release("0.3.2", build, host_.Put("0.3.2.bin", build) + "?nolength=1");
  release.size = 0;
  Channel channel = MakeChannel(host_.Put("latest.json", WriteJson(ToJson(release))));
  ASSERT_TRUE(channel.Check(Context::Background()));
  ASSERT_TRUE(channel.Apply(Context::Background()));
  EXPECT_TRUE(pushes_.empty());
  EXPECT_EQ(ReadFile(exe_).value_or(""), build);
}

// The signing tool, run as a release manager would run it.
class SignReleaseTest : public LiveTest {
 protected:
  // Runs the tool; answers its exit status and what it printed.
  int Run(const std::string& args, std::string* out = nullptr) {
    std::string command = std::string(SIGN_RELEASE) + " " + args + " 2>/dev/null";
    FILE* p = popen(command.c_str(), "r");
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    int status = pclose(p);
    if (out != nullptr) *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  TempDir keys_;
  std::filesystem::path key_ = keys_ / "release.pem";
};

TEST_F(SignReleaseTest, SignsAManifestTheAppOffers) {
  signer_.WritePem(key_);
  std::string build(4096, 'r');
  std::string url = host_.Put("1.0.1.bin", build);
  ASSERT_TRUE(WriteFileAtomic(dir_ / "build.bin", build));
  std::filesystem::path manifest = dir_ / "latest.json";
  ASSERT_EQ(
      Run("--key " + key_.string() + " --version 1.0.1 --url '" + url +
          "' --notes 'Correções' --out " + manifest.string() + " " + (dir_ / "build.bin").string()),
      0);
  auto text = ReadFile(manifest);
  ASSERT_TRUE(text);
  auto release = ParseRelease(*text);
  ASSERT_TRUE(release);
  EXPECT_EQ(release->sha256, Sha256Hex(build));
  EXPECT_EQ(release->size, 4096);
  EXPECT_EQ(release->notes, "Correções");
  EXPECT_TRUE(release->Verify(signer_.PublicKey()));

  // The app offers it and installs it.
  ChannelOptions o{"1.0.0", exe_, nullptr, nullptr};
  Channel channel(MakeSource(host_.Put("vantor-login/latest.json", *text)), o);
  auto offer = channel.Check(Context::Background());
  ASSERT_TRUE(offer) << offer.error().Message();
  EXPECT_EQ((*offer)["version"], "1.0.1");
  ASSERT_TRUE(channel.Apply(Context::Background()));
  EXPECT_EQ(ReadFile(exe_).value_or(""), build);

  std::string printed;
  ASSERT_EQ(Run("public-key --key " + key_.string(), &printed), 0);
  EXPECT_EQ(printed, signer_.PublicKeyBase64() + "\n");
}

TEST_F(SignReleaseTest, RefusesWhatTheAppWouldNotTake) {
  signer_.WritePem(key_);
  ASSERT_TRUE(WriteFileAtomic(dir_ / "build.bin", "b"));
  std::string tail = " --url https://h/b.bin --out " + (dir_ / "m.json").string() + " " +
                     (dir_ / "build.bin").string();
  struct Row {
    const char* name;
    std::string args;
  };
  const Row rows[] = {
      {"two-part version", "--key " + key_.string() + " --version 1.0" + tail},
      {"four-part version", "--key " + key_.string() + " --version 1.0.0.1" + tail},
      {"words", "--key " + key_.string() + " --version latest" + tail},
      {"plain http", "--key " + key_.string() + " --version 1.0.1 --url http://h/b.bin " +
                         (dir_ / "build.bin").string()},
      {"missing key", "--key " + (keys_ / "none.pem").string() + " --version 1.0.1" + tail},
      {"key of another kind", "--key " + (dir_ / "build.bin").string() + " --version 1.0.1" + tail},
      {"missing executable", "--key " + key_.string() + " --version 1.0.1 --url https://h/b " +
                                 (dir_ / "none.bin").string()},
  };
  for (const Row& row : rows) {
    EXPECT_NE(Run(row.args), 0) << row.name;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "m.json")) << row.name;
  }
}

}  // namespace
}  // namespace vantor::update
