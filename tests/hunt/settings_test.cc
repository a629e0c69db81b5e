#include "hunt/settings.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/files.h"
#include "support/temp_dir.h"

namespace vantor::hunt {
namespace {

namespace fs = std::filesystem;
using vantor::testing::TempDir;

class SettingsTest : public ::testing::Test {
 protected:
  fs::path path() const { return dir_ / "VantorLogin" / "hunt.json"; }
  std::unique_ptr<Settings> Load() {
    auto s = LoadSettings(path());
    EXPECT_TRUE(s) << s.error().Message();
    return s ? std::move(*s) : nullptr;
  }
  std::string FileText() const { return ReadFile(path()).value_or("<missing>"); }
  TempDir dir_;
};

TEST_F(SettingsTest, MissingFileIsEmptyUntilTheFirstChange) {
  auto s = Load();
  EXPECT_EQ(s->Get("rubinot"), ClientSettings{});
  EXPECT_EQ(s->LastClient(), "");
  EXPECT_FALSE(fs::exists(path()));
  ASSERT_TRUE(s->Remember("rubinot"));
  EXPECT_EQ(FileText(), "{\n  \"clients\": {},\n  \"last\": \"rubinot\"\n}");
  EXPECT_FALSE(fs::exists(path().string() + ".tmp"));
}

TEST_F(SettingsTest, FileFormAndRoundTrip) {
  auto s = Load();
  analyser::Glyphs glyphs = {{"1", {{".#", "##", ".#"}}}, {",", {{"#", "#"}}}};
  ASSERT_TRUE(s->Update("rubinot", [](ClientSettings& c) {
    c.Crop = {10, 20, 300, 200};
    c.ClientSize = {1280, 720};
  }));
  ASSERT_TRUE(s->Update("deusot", [&](ClientSettings& c) {
    c.Glyphs = glyphs;
    c.Corner = "bottom-right";
  }));
  // A later change keeps what it does not touch.
  ASSERT_TRUE(s->Update("rubinot", [](ClientSettings& c) { c.Corner = "top-right"; }));
  EXPECT_EQ(FileText(),
            "{\n"
            "  \"clients\": {\n"
            "    \"deusot\": {\n"
            "      \"crop\": {\n        \"x\": 0,\n        \"y\": 0,\n        \"w\": 0,\n"
            "        \"h\": 0\n      },\n"
            "      \"client_size\": {\n        \"X\": 0,\n        \"Y\": 0\n      },\n"
            "      \"glyphs\": {\n"
            "        \",\": [\n          \"#\",\n          \"#\"\n        ],\n"
            "        \"1\": [\n          \".#\",\n          \"##\",\n          \".#\"\n        ]\n"
            "      },\n"
            "      \"corner\": \"bottom-right\"\n"
            "    },\n"
            "    \"rubinot\": {\n"
            "      \"crop\": {\n        \"x\": 10,\n        \"y\": 20,\n        \"w\": 300,\n"
            "        \"h\": 200\n      },\n"
            "      \"client_size\": {\n        \"X\": 1280,\n        \"Y\": 720\n      },\n"
            "      \"corner\": \"top-right\"\n"
            "    }\n"
            "  }\n"
            "}");
  auto again = Load();
  EXPECT_EQ(again->Get("rubinot"),
            (ClientSettings{{10, 20, 300, 200}, {1280, 720}, {}, "top-right"}));
  EXPECT_EQ(again->Get("deusot"), (ClientSettings{{}, {}, glyphs, "bottom-right"}));
  EXPECT_EQ(again->Get("other"), ClientSettings{});
}

TEST_F(SettingsTest, RememberWritesOnlyOnChange) {
  auto s = Load();
  ASSERT_TRUE(s->Remember("rubinot"));
  ASSERT_TRUE(WriteFileAtomic(path(), R"({"clients":{},"last":"rubinot"})"));
  ASSERT_TRUE(s->Remember("rubinot"));
  EXPECT_EQ(FileText(), R"({"clients":{},"last":"rubinot"})") << "the same ID rewrote the file";
  ASSERT_TRUE(s->Remember("deusot"));
  EXPECT_EQ(Load()->LastClient(), "deusot");
}

TEST_F(SettingsTest, AcceptedForms) {
  const char* rows[] = {
      "null",
      "{}",
      R"({"clients":null})",
      R"({"clients":{"a":null},"future":[1,2]})",
      R"({"clients":{"a":{"crop":null,"client_size":null,"glyphs":null,"corner":null}}})",
      R"({"clients":{"a":{"crop":{"x":1},"unknown":true}},"last":null})",
  };
  for (const char* text : rows) {
    SCOPED_TRACE(text);
    auto d = DecodeHuntSettings(text);
    ASSERT_TRUE(d) << d.error().Message();
    auto back = DecodeHuntSettings(EncodeHuntSettings(*d));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, *d);
  }
}

TEST_F(SettingsTest, BadFilesFailAndAreNeverOverwritten) {
  const char* rows[] = {
      "",
      "{not json",
      "[1,2]",
      R"({"clients":[]})",
      R"({"clients":{"a":{"crop":{"x":"1"}}}})",
      R"({"clients":{"a":{"client_size":{"X":1.5}}}})",
      R"({"clients":{"a":{"glyphs":{"1":["#","##"]}}}})",  // rows of two lengths
      R"({"clients":{"a":{"glyphs":{"12":["#"]}}}})",      // not one character
      R"({"clients":{"a":{"corner":7}}})",
      R"({"last":false})",
  };
  for (const char* text : rows) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(WriteFileAtomic(path(), text));
    auto s = LoadSettings(path());
    ASSERT_FALSE(s);
    EXPECT_TRUE(Is(s.error(), ErrSettingsUnreadable)) << s.error().Message();
    EXPECT_EQ(FileText(), text);
  }
}

TEST_F(SettingsTest, FailedSaveKeepsTheChangeInMemory) {
  auto s = Load();
  // A folder where the temporary file should go makes every save fail.
  ASSERT_TRUE(WriteFileAtomic(path().string() + ".tmp" + "/inside", "x"));
  EXPECT_FALSE(s->Update("rubinot", [](ClientSettings& c) { c.Corner = "top-right"; }));
  EXPECT_EQ(s->Get("rubinot").Corner, "top-right");
  EXPECT_FALSE(fs::exists(path()));
}

TEST_F(SettingsTest, ConcurrentChangesAllReachTheFile) {
  auto s = Load();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&s, t] {
      for (int i = 0; i < 25; ++i) {
        std::string id = "client" + std::to_string(t);
        ASSERT_TRUE(s->Update(id, [i](ClientSettings& c) { c.Crop.X = i; }));
      }
    });
  }
  for (auto& th : threads) th.join();
  auto again = Load();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(again->Get("client" + std::to_string(t)).Crop.X, 24);
}

}  // namespace
}  // namespace vantor::hunt
