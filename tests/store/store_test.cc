#include "store/store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "base/base64.h"
#include "base/files.h"
#include "support/temp_dir.h"

namespace vantor::store {
namespace {

namespace fs = std::filesystem;
using vantor::testing::TempDir;

// Reversible stand-in for the platform protection, so the store's own logic
// is tried without a keyring; it can be told to fail.
class FakeProtector final : public Protector {
 public:
  bool fail = false;
  Result<Bytes> Protect(std::span<const uint8_t> clear) override {
    if (fail) return Errorf("protect refused");
    Bytes out{'P'};
    for (uint8_t b : clear) out.push_back(b ^ 0x5a);
    return out;
  }
  Result<SecretBytes> Unprotect(std::span<const uint8_t> blob) override {
    if (blob.empty() || blob[0] != 'P') return Errorf("unprotect refused");
    SecretBytes out(blob.size() - 1);
    for (size_t i = 1; i < blob.size(); ++i) out.data()[i - 1] = blob[i] ^ 0x5a;
    return out;
  }
};

class StoreTest : public ::testing::Test {
 protected:
  fs::path Path() const { return dir_ / "VantorLogin" / "settings.json"; }
  std::unique_ptr<Store> Open() {
    auto s = Store::Open(Path(), protector_);
    EXPECT_TRUE(s) << s.error().Message();
    return s ? std::move(*s) : nullptr;
  }
  std::string FileText() const { return ReadFile(Path()).value_or("<missing>"); }
  // The damaged files set aside beside the settings file.
  std::vector<fs::path> Aside() const {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(Path().parent_path(), ec)) {
      if (e.path().filename().string().starts_with("settings.json.damaged-"))
        out.push_back(e.path());
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  void WriteText(std::string_view text) { ASSERT_TRUE(WriteFileAtomic(Path(), text)); }

  TempDir dir_;
  std::shared_ptr<FakeProtector> protector_ = std::make_shared<FakeProtector>();
};

TEST_F(StoreTest, EmptyStatesAndFirstChangeCreatesFile) {
  for (const char* text : {"", "{}", "null"}) {
    SCOPED_TRACE(std::string("file: ") + (text[0] ? text : "<none>"));
    std::error_code ec;
    fs::remove(Path(), ec);
    if (text[0]) WriteText(text);
    auto s = Open();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Token().value(), "");
    EXPECT_FALSE(s->RiskAccepted());
    EXPECT_FALSE(s->Position("a1", "Sir Hal"));
    EXPECT_FALSE(s->Calibration("rubinot"));
  }
  std::error_code ec;
  fs::remove(Path(), ec);
  auto s = Open();
  EXPECT_FALSE(fs::exists(Path())) << "opening alone writes nothing";
  ASSERT_TRUE(s->AcceptRisk());
  EXPECT_EQ(FileText(), "{\n  \"risk_accepted\": true\n}");
}

// A file that is not settings (torn by a crash or by two writers, emptied,
// edited by hand) does not stop the app, nor is what is left of it lost to
// the next save: it is moved aside whole, and the store starts empty and
// unpaired.
TEST_F(StoreTest, BadFilesAreSetAsideWholeAndTheStoreStartsUnpaired) {
  const char* rows[] = {
      "",                                 // zero-length
      "{\n  \"token\": \"UHZ",            // cut off in the middle of a save
      "{not json",                        // syntax
      "[1,2]",                            // not an object
      R"({"positions":{"a1/x":"one"}})",  // wrong member type
      R"({"risk_accepted":"yes"})",
      R"({"calibrations":{"rubinot":{"email":5}}})",
  };
  for (const char* text : rows) {
    SCOPED_TRACE(text);
    for (const auto& f : Aside()) fs::remove(f);
    WriteText(text);
    auto s = Store::Open(Path(), protector_);
    ASSERT_TRUE(s) << s.error().Message();
    EXPECT_EQ((*s)->Damaged(), Store::Damage::kSetAside);
    auto aside = Aside();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ((*s)->SetAside(), aside[0]);
    EXPECT_EQ(ReadFile(aside[0]).value_or("<missing>"), text) << "set aside whole";
    EXPECT_FALSE(fs::exists(Path())) << "nothing written before a change";
    EXPECT_EQ((*s)->Token().value(), "") << "the pairing is gone: the user pairs again";
    EXPECT_FALSE((*s)->RiskAccepted());
    // The next change writes a fresh file and leaves the damaged one be.
    ASSERT_TRUE((*s)->AcceptRisk());
    EXPECT_EQ(FileText(), "{\n  \"risk_accepted\": true\n}");
    EXPECT_EQ(ReadFile(aside[0]).value_or("<missing>"), text);
  }
}

// A file that cannot even be moved aside (here: every free name taken)
// stays exactly as it was: the store works in memory and writes nothing
// over it.
TEST_F(StoreTest, DamagedFileThatCannotMoveIsNeverOverwritten) {
  const WallTime found = std::chrono::system_clock::now();
  WriteText("{first");
  ASSERT_TRUE(Store::Open(Path(), protector_, found));
  const fs::path first = Aside().at(0);
  for (int n = 2; n <= 100; ++n) {
    ASSERT_TRUE(WriteFileAtomic(first.string() + "-" + std::to_string(n), "x"));
  }
  WriteText("{not json");
  auto s = Store::Open(Path(), protector_, found);
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ((*s)->Damaged(), Store::Damage::kKept);
  EXPECT_TRUE((*s)->AcceptRisk());
  EXPECT_TRUE((*s)->RiskAccepted());
  EXPECT_EQ(FileText(), "{not json");
}

TEST_F(StoreTest, UnreadableFileFailsOpenAndIsLeftAlone) {
  // A folder where the file should be cannot be read at all: that is no
  // file of ours to move, and the start says why.
  fs::create_directories(Path() / "inside");
  EXPECT_FALSE(Store::Open(Path(), protector_));
  EXPECT_TRUE(fs::is_directory(Path() / "inside"));
  EXPECT_TRUE(Aside().empty());
}

TEST_F(StoreTest, FileFormAndRoundTrip) {
  WriteText(R"({"always_on_top":true,"positions":null,"calibrations":null,"future":{"x":1}})");
  auto s = Open();
  ASSERT_TRUE(s->SetPosition("a1", "Sir Hal", 2));
  ASSERT_TRUE(s->SetPosition("a1", "sir hal", 0));
  ASSERT_TRUE(s->SetPosition("a0", "Zed", 1));
  ASSERT_TRUE(s->SetCalibration("rubinot", {{0.5, 0.42}, {0.5, 0.53}, 1280, 720, 1.25}));
  ASSERT_TRUE(s->SetCalibration("deusot", {{0.25, 0.5}, {0.25, 0.75}, 800, 600, 0}));
  ASSERT_TRUE(s->AcceptRisk());
  ASSERT_TRUE(s->SetToken("device-token<&>"));

  std::string text = FileText();
  std::string encoded = Base64Encode(
      protector_->Protect(std::span(reinterpret_cast<const uint8_t*>("device-token<&>"), 15))
          .value());
  EXPECT_EQ(text,
            "{\n"
            "  \"token\": \"" +
                encoded +
                "\",\n"
                "  \"positions\": {\n"
                "    \"a0/Zed\": 1,\n"
                "    \"a1/Sir Hal\": 2,\n"
                "    \"a1/sir hal\": 0\n"
                "  },\n"
                "  \"risk_accepted\": true,\n"
                "  \"always_on_top\": true,\n"
                "  \"calibrations\": {\n"
                "    \"deusot\": {\n"
                "      \"email\": {\n"
                "        \"x\": 0.25,\n"
                "        \"y\": 0.5\n"
                "      },\n"
                "      \"password\": {\n"
                "        \"x\": 0.25,\n"
                "        \"y\": 0.75\n"
                "      },\n"
                "      \"width\": 800,\n"
                "      \"height\": 600\n"
                "    },\n"
                "    \"rubinot\": {\n"
                "      \"email\": {\n"
                "        \"x\": 0.5,\n"
                "        \"y\": 0.42\n"
                "      },\n"
                "      \"password\": {\n"
                "        \"x\": 0.5,\n"
                "        \"y\": 0.53\n"
                "      },\n"
                "      \"width\": 1280,\n"
                "      \"height\": 720,\n"
                "      \"scale\": 1.25\n"
                "    }\n"
                "  }\n"
                "}");
  EXPECT_EQ(text.find("device-token"), std::string::npos) << "token never in the clear";

  auto again = Open();
  EXPECT_EQ(again->Token().value(), "device-token<&>");
  EXPECT_EQ(again->Position("a1", "Sir Hal"), 2);
  EXPECT_EQ(again->Position("a1", "sir hal"), 0);
  EXPECT_FALSE(again->Position("a1", "SIR HAL"));
  EXPECT_EQ(again->Calibration("deusot")->scale, 0);
  EXPECT_EQ(again->Calibration("rubinot"),
            (FieldCalibration{{0.5, 0.42}, {0.5, 0.53}, 1280, 720, 1.25}));
  EXPECT_TRUE(again->RiskAccepted());
  ASSERT_TRUE(again->SetPosition("a1", "Sir Hal", 3));
  EXPECT_NE(FileText().find("\"always_on_top\": true"), std::string::npos);
  EXPECT_EQ(FileText().find("future"), std::string::npos) << "unknown members are not kept";
}

TEST_F(StoreTest, EmptyTokenRemovesTheMember) {
  auto s = Open();
  ASSERT_TRUE(s->SetToken("abc"));
  EXPECT_NE(FileText().find("\"token\""), std::string::npos);
  ASSERT_TRUE(s->SetToken(""));
  EXPECT_EQ(FileText(), "{}");
  EXPECT_EQ(s->Token().value(), "");
}

TEST_F(StoreTest, FailedProtectChangesNothing) {
  auto s = Open();
  ASSERT_TRUE(s->SetToken("first"));
  std::string before = FileText();
  protector_->fail = true;
  auto r = s->SetToken("second");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "protect refused");
  EXPECT_EQ(FileText(), before);
  EXPECT_EQ(s->Token().value(), "first");
}

TEST_F(StoreTest, DamagedTokenIsAnErrorNotAnEmptyToken) {
  for (const char* token : {"%%%not-base64", "QUJD"}) {  // bad Base64; refused by the protector
    SCOPED_TRACE(token);
    WriteText(std::string(R"({"token":")") + token + "\"}");
    auto s = Open();
    EXPECT_FALSE(s->Token());
  }
}

TEST_F(StoreTest, FailedSaveKeepsTheChangeInMemory) {
  auto s = Open();
  ASSERT_TRUE(s->SetPosition("a1", "Sir Hal", 1));
  // Make the save fail: the settings folder is moved away and a file sits
  // where it was.
  const fs::path folder = Path().parent_path(), away = dir_ / "away";
  fs::rename(folder, away);
  ASSERT_TRUE(WriteFileAtomic(folder, "in the way"));
  EXPECT_FALSE(s->SetPosition("a1", "Sir Hal", 5));
  EXPECT_FALSE(s->AcceptRisk());
  EXPECT_EQ(s->Position("a1", "Sir Hal"), 5);
  EXPECT_TRUE(s->RiskAccepted());
  auto before = Store::Open(away / "settings.json", protector_);
  ASSERT_TRUE(before);
  EXPECT_EQ((*before)->Position("a1", "Sir Hal"), 1) << "the file still holds the old record";

  fs::remove(folder);
  fs::rename(away, folder);
  ASSERT_TRUE(s->SetPosition("a2", "Other", 0));  // the next save writes everything
  auto reopened = Open();
  EXPECT_EQ(reopened->Position("a1", "Sir Hal"), 5);
  EXPECT_TRUE(reopened->RiskAccepted());
}

TEST_F(StoreTest, ConcurrentChangesAllLand) {
  auto s = Open();
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        EXPECT_TRUE(s->SetPosition("acc" + std::to_string(t), "char" + std::to_string(i), i));
      }
    });
  }
  for (auto& w : workers) w.join();
  auto reopened = Open();
  for (int t = 0; t < 4; ++t) {
    for (int i = 0; i < 25; ++i) {
      EXPECT_EQ(reopened->Position("acc" + std::to_string(t), "char" + std::to_string(i)), i);
    }
  }
}

}  // namespace
}  // namespace vantor::store
