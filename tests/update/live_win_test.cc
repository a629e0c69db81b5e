// The Windows updater over WinHTTP against the local HTTPS file host (run
// under Wine by live_win.py, which starts the host and names it in the
// environment): a development build trusts the host's CA as its one extra CA,
// and only that one.
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/files.h"
#include "support/temp_dir.h"
#include "update/signer.h"
#include "update/update.h"

namespace vantor::update {
namespace {

using testing::TempDir;
using testing::TestSigner;

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

class LiveWinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(origin_.empty() || root_.empty() || ca_.empty() || other_ca_.empty())
        << "run by live_win.py, which starts the file host";
    ASSERT_TRUE(WriteFileAtomic(exe_, "running build"));
    ASSERT_TRUE(WriteFileAtomic(std::filesystem::path(root_) / "win-1.0.1.bin", build_));
    Release r = signer_.Release("1.0.1", build_, origin_ + "/win-1.0.1.bin");
    r.notes = "Correções";
    ASSERT_TRUE(
        WriteFileAtomic(std::filesystem::path(root_) / "win-latest.json", WriteJson(ToJson(r))));
  }
  Channel MakeChannel(const std::string& extra_ca) {
    auto http = http::NewHttpClient({.timeout = kRequestLimit, .extra_ca_file = extra_ca});
    return Channel(
        ReleaseSource(origin_ + "/win-latest.json", signer_.PublicKey(), std::move(http)),
        {"1.0.0", exe_, [this](int p) { pushes_.push_back(p); }, [this] { ++applied_; }});
  }

  const std::string origin_ = Env("VANTOR_HOST_ORIGIN");
  const std::string root_ = Env("VANTOR_HOST_ROOT");
  const std::string ca_ = Env("VANTOR_HOST_CA");
  const std::string other_ca_ = Env("VANTOR_OTHER_CA");
  const std::string build_ = std::string(300 * 1024, 'x') + "the 1.0.1 build";
  TestSigner signer_;
  TempDir dir_;
  std::filesystem::path exe_ = dir_ / "VantorApp.exe";
  std::vector<int> pushes_;
  int applied_ = 0;
};

TEST_F(LiveWinTest, TheHostsCaOffersDownloadsAndSwaps) {
  Channel channel = MakeChannel(ca_);
  auto offer = channel.Check(Context::Background());
  ASSERT_TRUE(offer) << offer.error().Message();
  EXPECT_EQ(WriteJson(*offer), R"({"notes":"Correções","size":307215,"version":"1.0.1"})");
  auto applied = channel.Apply(Context::Background());
  ASSERT_TRUE(applied) << applied.error().Message();
  EXPECT_EQ(ReadFile(exe_).value_or(""), build_);
  EXPECT_EQ(ReadFile(OldPath(exe_)).value_or(""), "running build");
  EXPECT_EQ(applied_, 1);
  ASSERT_FALSE(pushes_.empty());
  EXPECT_EQ(pushes_.back(), 100);
}

// A server whose chain ends at another CA is refused before its answer is
// read. (Windows stops the send when the request is closed at the moment it
// is about to go; Wine sends it anyway, so the host may see the request.)
TEST_F(LiveWinTest, OnlyTheOneExtraCaIsTrusted) {
  struct Row {
    const char* name;
    std::string ca;
    const char* error;  // text in the error, or "" for any failure
  };
  const Row rows[] = {
      {"another CA", other_ca_, "not trusted"},
      {"no extra CA", "", ""},
      {"a CA file that is not there", ca_ + ".missing", "ca.pem.missing"},
  };
  for (const Row& row : rows) {
    Channel channel = MakeChannel(row.ca);
    auto offer = channel.Check(Context::Background());
    ASSERT_FALSE(offer) << row.name;
    EXPECT_NE(offer.error().Message().find(row.error), std::string::npos)
        << row.name << ": " << offer.error().Message();
    EXPECT_FALSE(channel.Apply(Context::Background())) << row.name << ": nothing offered";
    EXPECT_EQ(ReadFile(exe_).value_or(""), "running build") << row.name;
  }
}

}  // namespace
}  // namespace vantor::update
