#include "store/sealing_linux.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "base/files.h"
#include "support/temp_dir.h"

namespace vantor::store {
namespace {

namespace fs = std::filesystem;
using vantor::testing::TempDir;

// A key store that does not answer, as a desktop without a Secret Service.
class DeadKeyStore final : public KeyStore {
 public:
  Result<std::optional<SecretBytes>> Load() override { return Errorf("no secret service"); }
  Result<void> Save(const SecretBytes&) override { return Errorf("no secret service"); }
  uint8_t Tag() const override { return 'S'; }
};

std::string Open(Protector& p, const Bytes& blob) {
  auto r = p.Unprotect(blob);
  if (!r) return "error: " + r.error().Message();
  return std::string(r->Span().begin(), r->Span().end());
}

const uint8_t kClear[] = {'s', 'e', 'c', 'r', 'e', 't'};

TEST(SealingTest, FileKeyIsPrivateAndBoundToItsOwner) {
  TempDir dir;
  auto alice_key = dir / "alice" / "VantorLogin" / "token.key";
  std::vector<std::unique_ptr<KeyStore>> a;
  a.push_back(NewFileKeyStore(alice_key));
  auto alice = NewSealingProtector(std::move(a));
  Bytes blob = alice->Protect(kClear).value();
  EXPECT_EQ(Open(*alice, blob), "secret");
  EXPECT_EQ(fs::status(alice_key).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(alice_key.parent_path()).permissions() & fs::perms::all,
            fs::perms::owner_all);

  // Two seals of the same text differ (fresh nonce each time).
  EXPECT_NE(alice->Protect(kClear).value(), blob);

  std::vector<std::unique_ptr<KeyStore>> b;
  b.push_back(NewFileKeyStore(dir / "bob" / "token.key"));
  auto bob = NewSealingProtector(std::move(b));
  ASSERT_TRUE(bob->Protect(kClear));  // bob gets a key of his own
  EXPECT_EQ(Open(*bob, blob).rfind("error: ", 0), 0u) << "bob cannot open alice's token";

  std::vector<std::unique_ptr<KeyStore>> c;
  c.push_back(NewFileKeyStore(dir / "carol" / "token.key"));
  auto carol = NewSealingProtector(std::move(c));
  EXPECT_EQ(Open(*carol, blob), "error: token: its sealing key is missing");
}

TEST(SealingTest, DamagedKeyFileIsAnError) {
  TempDir dir;
  auto key = dir / "token.key";
  std::vector<std::unique_ptr<KeyStore>> s;
  s.push_back(NewFileKeyStore(key));
  auto p = NewSealingProtector(std::move(s));
  Bytes blob = p->Protect(kClear).value();
  ASSERT_TRUE(WriteFileAtomic(key, "c2hvcnQ="));  // valid Base64, wrong length
  EXPECT_NE(Open(*p, blob).find("key has 5 bytes"), std::string::npos) << Open(*p, blob);
  EXPECT_FALSE(p->Protect(kClear));
}

TEST(SealingTest, FallsBackToTheFileWhenTheSecretServiceIsAway) {
  TempDir dir;
  std::vector<std::unique_ptr<KeyStore>> s;
  s.push_back(std::make_unique<DeadKeyStore>());
  s.push_back(NewFileKeyStore(dir / "token.key"));
  auto p = NewSealingProtector(std::move(s));
  Bytes blob = p->Protect(kClear).value();
  EXPECT_TRUE(fs::exists(dir / "token.key"));
  EXPECT_EQ(Open(*p, blob), "secret");

  std::vector<std::unique_ptr<KeyStore>> none;
  none.push_back(std::make_unique<DeadKeyStore>());
  auto dead = NewSealingProtector(std::move(none));
  auto r = dead->Protect(kClear);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "token: no key store answers: no secret service");
}

// Runs only where a Secret Service answers: CI starts a private keyring
// daemon for it and sets VANTOR_SECRET_SERVICE=1, which makes its absence a
// failure rather than a skip.
TEST(SealingTest, SecretServiceKeysArePerUser) {
  bool required = std::getenv("VANTOR_SECRET_SERVICE") != nullptr;
  auto probe = NewSecretServiceKeyStore("vantor-test-probe")->Load();
  if (!probe) {
    if (required) FAIL() << "secret service required: " << probe.error().Message();
    GTEST_SKIP() << "no secret service: " << probe.error().Message();
  }
  TempDir dir;
  auto make = [&](const std::string& user) {
    std::vector<std::unique_ptr<KeyStore>> s;
    s.push_back(NewSecretServiceKeyStore(user));
    s.push_back(NewFileKeyStore(dir / "fallback.key"));
    return NewSealingProtector(std::move(s));
  };
  std::string alice_user = "alice-" + dir.Path().filename().string();
  auto alice = make(alice_user);
  Bytes blob = alice->Protect(kClear).value();
  EXPECT_FALSE(fs::exists(dir / "fallback.key")) << "the secret service took the key";
  EXPECT_EQ(Open(*make(alice_user), blob), "secret") << "same user, new process state";

  auto bob = make("bob-" + dir.Path().filename().string());
  ASSERT_TRUE(bob->Protect(kClear));
  EXPECT_EQ(Open(*bob, blob).rfind("error: ", 0), 0u);
}

}  // namespace
}  // namespace vantor::store
