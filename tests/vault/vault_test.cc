#include "vault/vault.h"

#include <gtest/gtest.h>

#include "base/base64.h"
#include "support/test_crypto.h"

namespace vantor::vault {
namespace {

using testing::AsBytes;
using testing::RandomBytes;
using testing::TestRsa;

std::string Text(const SecretBytes& b) { return std::string(b.Span().begin(), b.Span().end()); }

// One vault, unlocked once for the whole suite: 600000 rounds take a while.
class VaultTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    vault =
        new testing::TestVault(testing::MakeVault("correct horse ção 🐎", TestRsa().private_pkcs8));
    auto u = Unlock(vault->password, vault->keys);
    ASSERT_TRUE(u) << u.error().Message();
    unlocked = u->release();
  }
  static void TearDownTestSuite() {
    delete unlocked;
    delete vault;
  }
  static testing::TestVault* vault;
  static Unlocked* unlocked;
};
testing::TestVault* VaultTest::vault = nullptr;
Unlocked* VaultTest::unlocked = nullptr;

TEST(CredentialLabelTest, IsThirtyFourBytesEndingInAColon) {
  EXPECT_EQ(kCredentialLabel.size(), 34u);
  EXPECT_EQ(kCredentialLabel.back(), ':');
  EXPECT_EQ(FieldAssociatedData("email").size(), 39u);
  EXPECT_EQ(FieldAssociatedData("password").size(), 42u);
  EXPECT_EQ(FieldAssociatedData("notes").size(), 39u);
}

TEST_F(VaultTest, UnlockFailures) {
  auto keys_with = [&](auto change) {
    Keys k = vault->keys;
    change(k);
    return k;
  };
  Bytes short_vault_key = RandomBytes(20);
  struct Row {
    const char* name;
    std::string password;
    Keys keys;
    const char* want;  // exact text
    bool wrong_password = false;
  } rows[] = {
      {"wrong password", "correct horse", vault->keys, "wrong vault password", true},
      {"password is not trimmed", " correct horse ção 🐎", vault->keys, "wrong vault password",
       true},
      {"short wrapped vault key still reads as wrong password", vault->password,
       keys_with([&](Keys& k) { k.wrapped_vault_key = Base64Encode(short_vault_key); }),
       "wrong vault password", true},
      {"rounds below the minimum, right password", vault->password,
       keys_with([](Keys& k) { k.kdf_iterations = 599999; }),
       "key material below the minimum rounds"},
      {"salt not base64", vault->password, keys_with([](Keys& k) { k.kdf_salt = "@@@"; }),
       "kdf_salt: illegal base64 data at input byte 0"},
      {"wrapped vault key not base64", vault->password,
       keys_with([](Keys& k) { k.wrapped_vault_key = "abc"; }),
       "wrapped_vault_key: illegal base64 data at input byte 3"},
      {"damaged private key", vault->password, keys_with([](Keys& k) {
         Bytes b = Base64Decode(k.wrapped_private_key).value();
         b[b.size() / 2] ^= 1;
         k.wrapped_private_key = Base64Encode(b);
       }),
       "opening the private key: cipher: message authentication failed"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto u = Unlock(row.password, row.keys);
    ASSERT_FALSE(u);
    EXPECT_EQ(u.error().Message(), row.want);
    EXPECT_EQ(Is(u.error(), ErrWrongPassword), row.wrong_password);
  }
}

TEST(VaultUnlockTest, PrivateKeyMustBeRsaPkcs8) {
  auto ec = testing::MakeVault("pw", testing::TestEcPkcs8());
  auto u = Unlock("pw", ec.keys);
  ASSERT_FALSE(u);
  EXPECT_EQ(u.error().Message(), "private key is not RSA");

  auto junk = testing::MakeVault("pw", AsBytes("not a key at all"));
  u = Unlock("pw", junk.keys);
  ASSERT_FALSE(u);
  EXPECT_EQ(u.error().Message().rfind("parsing the private key: ", 0), 0u) << u.error().Message();
}

TEST(VaultUnlockTest, ExactlyTheMinimumRoundsUnlocks) {
  auto v = testing::MakeVault("pw", TestRsa().private_pkcs8, kMinIterations);
  EXPECT_TRUE(Unlock("pw", v.keys));
}

TEST_F(VaultTest, OpensCredentials) {
  auto sealed =
      testing::SealCredentials(TestRsa().public_b64, "ana@example.com", "hunter2 ção", "");
  auto login = unlocked->Open(sealed);
  ASSERT_TRUE(login) << login.error().Message();
  EXPECT_EQ(login->email.str(), "ana@example.com");
  EXPECT_EQ(login->password.str(), "hunter2 ção");
  EXPECT_EQ(login->notes.str(), "");

  for (int key_bytes : {16, 24}) {  // the account key's length picks the AES variant
    auto s = testing::SealCredentials(TestRsa().public_b64, "e", "p", "n", RandomBytes(key_bytes));
    auto l = unlocked->Open(s);
    ASSERT_TRUE(l) << key_bytes << ": " << l.error().Message();
    EXPECT_EQ(l->notes.str(), "n");
  }
}

TEST_F(VaultTest, OpenFailuresYieldNothing) {
  const auto& pub = TestRsa().public_b64;
  auto good = testing::SealCredentials(pub, "ana@example.com", "secret", "notes");
  struct Row {
    const char* name;
    Sealed sealed;
    const char* want_prefix;
  } rows[] = {
      {"e-mail sealed into the password slot",
       [&] {
         Sealed s = good;
         s.password_ct = good.email_ct;
         return s;
       }(),
       "opening password: cipher: message authentication failed"},
      {"notes not base64",
       [&] {
         Sealed s = good;
         s.notes_ct = "!!";
         return s;
       }(),
       "notes: illegal base64 data"},
      {"account key for someone else",
       [&] {
         Sealed s = good;
         s.account_key = WrapFor(RandomBytes(32), TestRsa(2048, 1).public_b64).value();
         return s;
       }(),
       "opening the account key: rsa: decryption error"},
      {"account key not base64",
       [&] {
         Sealed s = good;
         s.account_key = "#";
         return s;
       }(),
       "account_key: illegal base64 data"},
      {"sealed value too short",
       [&] {
         Sealed s = good;
         s.email_ct = Base64Encode(RandomBytes(27));
         return s;
       }(),
       "opening email: sealed value too short"},
      {"account key of a bad length", testing::SealCredentials(pub, "e", "p", "", RandomBytes(20)),
       "opening email: aes: invalid key size 20"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto login = unlocked->Open(row.sealed);
    ASSERT_FALSE(login);
    EXPECT_EQ(login.error().Message().rfind(row.want_prefix, 0), 0u) << login.error().Message();
  }
}

TEST_F(VaultTest, SignaturesUseTheLongestSaltAndDiffer) {
  Bytes message = AsBytes(
      "1700000000\nPOST\n/api/vantor/authenticator/accounts/a1/credentials\n"
      "44136fa355b3678a1146ad16f7e8649e94fb4fc21fe77e8310c060f61caaff8a");
  Bytes a = unlocked->Sign(message).value();
  Bytes b = unlocked->Sign(message).value();
  EXPECT_EQ(a.size(), 256u);
  EXPECT_NE(a, b) << "random salt";
  EXPECT_TRUE(testing::VerifyPss(TestRsa().public_b64, message, a));
  EXPECT_TRUE(testing::VerifyPss(TestRsa().public_b64, message, b));
  EXPECT_EQ(testing::PssSaltLength(TestRsa().public_b64, message, a), 222);
  message.back() ^= 1;
  EXPECT_FALSE(testing::VerifyPss(TestRsa().public_b64, message, a));
}

TEST_F(VaultTest, WrapForThenAccountKeyRoundTrips) {
  Bytes key = RandomBytes(32);
  auto wrapped = WrapFor(key, TestRsa().public_b64);
  ASSERT_TRUE(wrapped);
  EXPECT_NE(*wrapped, WrapFor(key, TestRsa().public_b64).value()) << "OAEP is randomised";
  auto back = unlocked->AccountKey(*wrapped);
  ASSERT_TRUE(back) << back.error().Message();
  EXPECT_EQ(Bytes(back->Span().begin(), back->Span().end()), key);

  auto bad = unlocked->AccountKey(WrapFor(key, TestRsa(2048, 1).public_b64).value());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "rsa: decryption error") << "no prefix here";
}

TEST(WrapForTest, RefusesWhatIsNotAUsableRsaKey) {
  Bytes key = RandomBytes(32);
  struct Row {
    const char* name;
    std::string public_key;
    const char* want_prefix;
  } rows[] = {
      {"ec key", testing::TestEcPublicB64(), "public key is not RSA"},
      {"short rsa key", TestRsa(768).public_b64, "rsa: 768-bit key is too short"},
      {"not base64", "***", "public_key: illegal base64 data"},
      {"not der", Base64Encode(AsBytes("nope")), "parsing the public key: "},
  };
  for (const auto& row : rows) {
    auto r = WrapFor(key, row.public_key);
    ASSERT_FALSE(r) << row.name;
    EXPECT_EQ(r.error().Message().rfind(row.want_prefix, 0), 0u)
        << row.name << ": " << r.error().Message();
  }
}

TEST(VaultShortKeyTest, SigningAndUnwrappingRefuseShortKeys) {
  const auto& weak = TestRsa(768);
  auto v = testing::MakeVault("pw", weak.private_pkcs8);
  auto u = Unlock("pw", v.keys);
  ASSERT_TRUE(u) << u.error().Message();
  auto sig = (*u)->Sign(AsBytes("m"));
  ASSERT_FALSE(sig);
  EXPECT_NE(sig.error().Message().find("too short"), std::string::npos);
  auto unwrap = (*u)->AccountKey(Base64Encode(RandomBytes(96)));
  ASSERT_FALSE(unwrap);
  EXPECT_NE(unwrap.error().Message().find("too short"), std::string::npos);
}

TEST(GcmOpenTest, Basics) {
  Bytes key = RandomBytes(32);
  Bytes ad = AsBytes("label:field");
  Bytes sealed = testing::Seal(key, AsBytes("plain"), ad);
  EXPECT_EQ(Text(GcmOpen(key, sealed, ad).value()), "plain");
  EXPECT_FALSE(GcmOpen(key, sealed, {}));
  EXPECT_EQ(GcmOpen(key, Bytes(27), {}).error().Message(), "sealed value too short");
  Bytes empty_plain = testing::Seal(key, {}, {});
  ASSERT_EQ(empty_plain.size(), 28u);
  EXPECT_EQ(Text(GcmOpen(key, empty_plain, {}).value()), "");
}

}  // namespace
}  // namespace vantor::vault
