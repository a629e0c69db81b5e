// The platform's own protector under the store: on Linux the Secret Service
// (or its file fallback), on Windows the data-protection API.
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/base64.h"
#include "base/files.h"
#include "store/store.h"
#include "support/temp_dir.h"

namespace vantor::store {
namespace {

using vantor::testing::TempDir;

class UserProtectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef _WIN32
    // Keep the fallback key file inside the test's folder.
    setenv("XDG_DATA_HOME", dir_.Path().c_str(), 1);
#endif
  }
  TempDir dir_;
};

TEST_F(UserProtectorTest, TokenSurvivesReopenAndIsNeverInTheFile) {
  std::shared_ptr<Protector> protector = NewUserProtector();
  auto path = dir_ / "settings.json";
  const std::string token = "vt_dev_" + std::string(40, 'k') + "é";
  {
    auto s = Store::Open(path, protector).value();
    auto r = s->SetToken(token);
    ASSERT_TRUE(r) << r.error().Message();
  }
  std::string text = ReadFile(path).value();
  EXPECT_EQ(text.find("vt_dev_"), std::string::npos);

  auto s = Store::Open(path, NewUserProtector()).value();
  auto back = s->Token();
  ASSERT_TRUE(back) << back.error().Message();
  EXPECT_EQ(*back, token);
}

TEST_F(UserProtectorTest, DamagedBlobsFail) {
  auto protector = NewUserProtector();
  const uint8_t clear[] = {'t', 'o', 'k'};
  auto blob = protector->Protect(clear);
  ASSERT_TRUE(blob) << blob.error().Message();
  auto opened = protector->Unprotect(*blob);
  ASSERT_TRUE(opened) << opened.error().Message();
  EXPECT_EQ(std::string(opened->Span().begin(), opened->Span().end()), "tok");

  // The sealed text and its authentication code sit at the end of the blob on
  // both platforms (the data-protection API's header holds fields it does not
  // check, such as the provider's description).
  for (size_t from_end : {1, 20}) {
    Bytes flipped = *blob;
    flipped[flipped.size() - from_end] ^= 0x01;
    EXPECT_FALSE(protector->Unprotect(flipped)) << "byte " << from_end << " from the end";
  }
  Bytes cut(blob->begin(), blob->end() - 1);
  EXPECT_FALSE(protector->Unprotect(cut));
  EXPECT_FALSE(protector->Unprotect(Bytes{}));
}

}  // namespace
}  // namespace vantor::store
