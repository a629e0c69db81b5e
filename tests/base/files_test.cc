#include "base/files.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace vantor {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

TEST(FilesTest, MissingFileIsErrNotExist) {
  TempDir dir;
  auto r = ReadFile(dir / "nope.json");
  ASSERT_FALSE(r);
  EXPECT_TRUE(Is(r.error(), ErrNotExist)) << r.error().Message();
  EXPECT_NE(r.error().Message().find("nope.json"), std::string::npos);
}

TEST(FilesTest, AtomicWriteCreatesFoldersAndReplaces) {
  TempDir dir;
  fs::path target = dir / "a" / "b" / "settings.json";
  ASSERT_TRUE(WriteFileAtomic(target, "first"));
  EXPECT_EQ(ReadFile(target).value(), "first");

  // A temporary file left by an earlier crash is simply replaced.
  ASSERT_TRUE(WriteFileAtomic(fs::path(target) += ".tmp", "stale leftover that is longer"));
  ASSERT_TRUE(WriteFileAtomic(target, "second"));
  EXPECT_EQ(ReadFile(target).value(), "second");
  EXPECT_FALSE(fs::exists(fs::path(target) += ".tmp"));

  std::string big(3 << 20, 'x');
  ASSERT_TRUE(WriteFileAtomic(target, big));
  EXPECT_EQ(ReadFile(target).value().size(), big.size());
  ASSERT_TRUE(WriteFileAtomic(target, ""));
  EXPECT_EQ(ReadFile(target).value(), "");
}

TEST(FilesTest, UnicodePathsWork) {
  TempDir dir;
  fs::path target = dir.path() / fs::u8path("Configurações") / fs::u8path("ação.json");
  ASSERT_TRUE(WriteFileAtomic(target, "ok"));
  EXPECT_EQ(ReadFile(target).value(), "ok");
}

TEST(FilesTest, FailedWriteLeavesTheOldFile) {
  TempDir dir;
  fs::path target = dir / "settings.json";
  ASSERT_TRUE(WriteFileAtomic(target, "old"));
  // The temporary file's name is taken by a folder: the write cannot happen.
  fs::create_directory(fs::path(target) += ".tmp");
  EXPECT_FALSE(WriteFileAtomic(target, "new"));
  EXPECT_EQ(ReadFile(target).value(), "old");

  // A folder that cannot be created because a file is in the way.
  ASSERT_TRUE(WriteFileAtomic(dir / "blocker", "x"));
  EXPECT_FALSE(WriteFileAtomic(dir / "blocker" / "inner.json", "y"));
}

#ifndef _WIN32
TEST(FilesTest, OwnerOnlyPermissions) {
  TempDir dir;
  fs::path target = dir / "new-folder" / "settings.json";
  ASSERT_TRUE(WriteFileAtomic(target, "x"));
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(dir / "new-folder").permissions() & fs::perms::all, fs::perms::owner_all);
}
#endif

TEST(FilesTest, AppendFileOnlyAppends) {
  TempDir dir;
  fs::path journal = dir / "hunt.jsonl";
  {
    auto f = AppendFile::Open(journal);
    ASSERT_TRUE(f);
    ASSERT_TRUE(f->AppendLine(R"({"kind":"hunt"})"));
    ASSERT_TRUE(f->AppendLine(R"({"kind":"reading"})"));
    auto bad = f->AppendLine("two\nlines");
    EXPECT_FALSE(bad);
  }
  {
    auto f = AppendFile::Open(journal);  // reopening continues at the end
    ASSERT_TRUE(f);
    ASSERT_TRUE(f->AppendLine(R"({"kind":"event"})"));
  }
  EXPECT_EQ(ReadFile(journal).value(),
            "{\"kind\":\"hunt\"}\n{\"kind\":\"reading\"}\n{\"kind\":\"event\"}\n");
  EXPECT_FALSE(AppendFile::Open(dir / "missing-folder" / "x.jsonl"));
}

}  // namespace
}  // namespace vantor
