#include "hunt/settings.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/files.h"
#include "hunt_fixtures.h"
#include "support/temp_dir.h"

namespace vantor::hunt {
namespace {

namespace fs = std::filesystem;
using vantor::testing::TempDir;

class SettingsTest : public ::testing::Test {
 protected:
  fs::path Path() const { return dir_ / "VantorLogin" / "hunt.json"; }
  std::unique_ptr<Settings> Load() {
    auto s = LoadSettings(Path());
    EXPECT_TRUE(s) << s.error().Message();
    return s ? std::move(*s) : nullptr;
  }
  std::string FileText() const { return ReadFile(Path()).value_or("<missing>"); }
  TempDir dir_;
};

TEST_F(SettingsTest, MissingFileIsEmptyUntilTheFirstChange) {
  auto s = Load();
  EXPECT_EQ(s->Get("rubinot"), ClientSettings{});
  EXPECT_EQ(s->LastClient(), "");
  EXPECT_FALSE(fs::exists(Path()));
  ASSERT_TRUE(s->Remember("rubinot"));
  EXPECT_EQ(FileText(), "{\n  \"clients\": {},\n  \"last\": \"rubinot\"\n}");
  EXPECT_FALSE(fs::exists(Path().string() + ".tmp"));
}

TEST_F(SettingsTest, FileFormAndRoundTrip) {
  auto s = Load();
  analyser::Glyphs glyphs = {{"1", {{".#", "##", ".#"}}}, {",", {{"#", "#"}}}};
  ASSERT_TRUE(s->Update("rubinot", [](ClientSettings& c) {
    c.crop = {10, 20, 300, 200};
    c.client_size = {1280, 720};
  }));
  ASSERT_TRUE(s->Update("deusot", [&](ClientSettings& c) {
    c.glyphs = glyphs;
    c.corner = "bottom-right";
  }));
  // A later change keeps what it does not touch.
  ASSERT_TRUE(s->Update("rubinot", [](ClientSettings& c) { c.corner = "top-right"; }));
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
  ASSERT_TRUE(WriteFileAtomic(Path(), R"({"clients":{},"last":"rubinot"})"));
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

// A file that is not hunt settings does not stop the app, nor is it lost to
// the next save: it is moved aside whole, named after the moment it was
// found, and the settings start empty.
TEST_F(SettingsTest, BadFilesAreSetAsideWholeAndTheSettingsStartEmpty) {
  const WallTime found = testing::LocalTime(2026, 3, 1, 14, 5, 9);
  const fs::path aside = Path().string() + ".damaged-20260301-140509";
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
    fs::remove(aside);
    ASSERT_TRUE(WriteFileAtomic(Path(), text));
    auto s = LoadSettings(Path(), found);
    ASSERT_TRUE(s) << s.error().Message();
    EXPECT_EQ((*s)->Damaged(), Settings::Damage::kSetAside);
    EXPECT_EQ((*s)->SetAside(), aside);
    EXPECT_EQ(ReadFile(aside).value_or("<missing>"), text);
    EXPECT_FALSE(fs::exists(Path()));
    EXPECT_EQ((*s)->Get("a"), ClientSettings{});
    EXPECT_EQ((*s)->LastClient(), "");
    // The next change writes a fresh file and leaves the damaged one be.
    ASSERT_TRUE((*s)->Remember("rubinot"));
    EXPECT_EQ(FileText(), "{\n  \"clients\": {},\n  \"last\": \"rubinot\"\n}");
    EXPECT_EQ(ReadFile(aside).value_or("<missing>"), text);
  }
}

TEST_F(SettingsTest, DamagedFilesNeverReplaceOneAnother) {
  const WallTime found = testing::LocalTime(2026, 3, 1, 14, 5, 9);
  const std::string base = Path().string() + ".damaged-20260301-140509";
  // Within the same second: each gets a name of its own.
  for (const char* text : {"{first", "{second", "{third"}) {
    ASSERT_TRUE(WriteFileAtomic(Path(), text));
    ASSERT_TRUE(LoadSettings(Path(), found));
  }
  EXPECT_EQ(ReadFile(base).value_or("<missing>"), "{first");
  EXPECT_EQ(ReadFile(base + "-2").value_or("<missing>"), "{second");
  EXPECT_EQ(ReadFile(base + "-3").value_or("<missing>"), "{third");
  // A folder where the file should be cannot be read either: it goes aside too.
  fs::create_directories(Path() / "inside");
  auto s = LoadSettings(Path(), found);
  ASSERT_TRUE(s);
  EXPECT_EQ((*s)->Damaged(), Settings::Damage::kSetAside);
  EXPECT_TRUE(fs::is_directory(base + "-4" + "/inside"));
}

// When the damaged file cannot be moved aside (here: no free name left), it
// stays exactly as it was; the settings work in memory and nothing is
// written over it.
TEST_F(SettingsTest, DamagedFileThatCannotMoveIsNeverOverwritten) {
  const WallTime found = testing::LocalTime(2026, 3, 1, 14, 5, 9);
  const std::string base = Path().string() + ".damaged-20260301-140509";
  ASSERT_TRUE(WriteFileAtomic(base, "x"));
  for (int n = 2; n <= 100; ++n) ASSERT_TRUE(WriteFileAtomic(base + "-" + std::to_string(n), "x"));
  ASSERT_TRUE(WriteFileAtomic(Path(), "{not json"));
  auto s = LoadSettings(Path(), found);
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ((*s)->Damaged(), Settings::Damage::kKept);
  EXPECT_TRUE((*s)->Update("rubinot", [](ClientSettings& c) { c.corner = "top-right"; }));
  EXPECT_EQ((*s)->Get("rubinot").corner, "top-right");
  EXPECT_EQ(FileText(), "{not json");
}

// A mark with an area must lie inside the client size stored with it, in
// numbers that cannot overflow, as a mark from the page must: one that does
// not is no mark. What else the client has stays.
TEST_F(SettingsTest, StoredMarksAreRangeChecked) {
  struct Row {
    const char* name;
    Box crop;
    Size size;
    bool kept;
  } rows[] = {
      {"inside", {10, 20, 300, 200}, {1280, 720}, true},
      {"to the very edge", {980, 520, 300, 200}, {1280, 720}, true},
      {"one past the right edge", {981, 520, 300, 200}, {1280, 720}, false},
      {"one past the bottom edge", {980, 521, 300, 200}, {1280, 720}, false},
      {"left of the client", {-1, 20, 300, 200}, {1280, 720}, false},
      {"right edge past the largest number", {2147483000, 0, 2000, 10}, {1280, 720}, false},
      {"bottom edge past the largest number", {0, 2147483647, 10, 1}, {1280, 720}, false},
      {"no client size", {10, 20, 300, 200}, {0, 0}, false},
      {"negative client size", {0, 0, 1, 1}, {-5, -5}, false},
  };
  analyser::Glyphs glyphs = {{"1", {{".#", "##", ".#"}}}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Settings::Saved d;
    d.clients["rubinot"] = {r.crop, r.size, glyphs, "bottom-right"};
    auto back = DecodeHuntSettings(EncodeHuntSettings(d));
    ASSERT_TRUE(back) << back.error().Message();
    const ClientSettings& c = back->clients["rubinot"];
    EXPECT_EQ(c.crop, r.kept ? r.crop : Box{});
    EXPECT_EQ(c.client_size, r.kept ? r.size : Size{});
    EXPECT_EQ(c.glyphs, glyphs);
    EXPECT_EQ(c.corner, "bottom-right");
  }
}

TEST_F(SettingsTest, FailedSaveKeepsTheChangeInMemory) {
  auto s = Load();
  // A folder where the file should go makes every save fail.
  ASSERT_TRUE(WriteFileAtomic(Path() / "inside", "x"));
  EXPECT_FALSE(s->Update("rubinot", [](ClientSettings& c) { c.corner = "top-right"; }));
  EXPECT_EQ(s->Get("rubinot").corner, "top-right");
  EXPECT_TRUE(fs::is_directory(Path()));
}

TEST_F(SettingsTest, ConcurrentChangesAllReachTheFile) {
  auto s = Load();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&s, t] {
      for (int i = 0; i < 25; ++i) {
        std::string id = "client" + std::to_string(t);
        ASSERT_TRUE(s->Update(id, [i](ClientSettings& c) { c.crop.x = i; }));
      }
    });
  }
  for (auto& th : threads) th.join();
  auto again = Load();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(again->Get("client" + std::to_string(t)).crop.x, 24);
}

}  // namespace
}  // namespace vantor::hunt
