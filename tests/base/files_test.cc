#include "base/files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <set>
#include <thread>

#include "support/temp_dir.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace vantor {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// What is in `path`'s folder under its name: itself and the temporary files
// of its writes.
std::vector<fs::path> Siblings(const fs::path& path) {
  std::vector<fs::path> out;
  for (const auto& entry : fs::directory_iterator(path.parent_path())) {
    if (entry.path().filename().string().starts_with(path.filename().string())) {
      out.push_back(entry.path());
    }
  }
  return out;
}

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

  // A temporary file left by an earlier crash is neither read nor reused.
  const fs::path leftover = fs::path(target) += ".0123456789abcdef.tmp";
  ASSERT_TRUE(WriteFileAtomic(leftover, "stale leftover that is longer"));
  ASSERT_TRUE(WriteFileAtomic(target, "second"));
  EXPECT_EQ(ReadFile(target).value(), "second");
  EXPECT_EQ(ReadFile(leftover).value(), "stale leftover that is longer");
  EXPECT_EQ(Siblings(target).size(), 2u) << "a write left its temporary file behind";

  std::string big(3 << 20, 'x');
  ASSERT_TRUE(WriteFileAtomic(target, big));
  EXPECT_EQ(ReadFile(target).value().size(), big.size());
  ASSERT_TRUE(WriteFileAtomic(target, ""));
  EXPECT_EQ(ReadFile(target).value(), "");
}

TEST(FilesTest, UnicodePathsWork) {
  TempDir dir;
  fs::path target = dir.Path() / fs::u8path("Configurações") / fs::u8path("ação.json");
  ASSERT_TRUE(WriteFileAtomic(target, "ok"));
  EXPECT_EQ(ReadFile(target).value(), "ok");
}

TEST(FilesTest, FailedWriteLeavesWhatWasThere) {
  TempDir dir;
  // A folder where the file should go: the new file cannot take its place,
  // what is there stays, and the temporary file goes.
  fs::path target = dir / "settings.json";
  ASSERT_TRUE(WriteFileAtomic(target / "inside", "old"));
  EXPECT_FALSE(WriteFileAtomic(target, "new"));
  EXPECT_EQ(ReadFile(target / "inside").value(), "old");
  EXPECT_EQ(Siblings(target).size(), 1u) << "a failed write left its temporary file behind";

  // A folder that cannot be created because a file is in the way.
  ASSERT_TRUE(WriteFileAtomic(dir / "blocker", "x"));
  EXPECT_FALSE(WriteFileAtomic(dir / "blocker" / "inner.json", "y"));
}

// Two writers at once (two threads here; two copies of the program in the
// store's test): every write puts a whole file in place, and a reader sees
// one whole file or the other, never a mix, an empty file or none at all.
TEST(FilesTest, WritersAtOnceEachPutAWholeFile) {
  TempDir dir;
  const fs::path target = dir / "settings.json";
  const std::string a(40000, 'a'), b(30000, 'b');
  ASSERT_TRUE(WriteFileAtomic(target, a));
  std::atomic<int> failed = 0, torn = 0, running = 2;
  auto writer = [&](const std::string& text) {
    for (int i = 0; i < 300; ++i) {
      if (!WriteFileAtomic(target, text)) ++failed;
    }
    --running;
  };
  std::thread first(writer, a), second(writer, b);
  int reads = 0;
  while (running > 0) {
    auto text = ReadFile(target);
    ++reads;
    if (!text || (*text != a && *text != b)) ++torn;
  }
  first.join();
  second.join();
  EXPECT_EQ(failed, 0) << "writes that failed";
  EXPECT_EQ(torn, 0) << "reads of a torn or missing file, of " << reads;
  EXPECT_EQ(Siblings(target).size(), 1u) << "temporary files left behind";
}

#ifndef _WIN32
// A link planted where a temporary file used to go (its fixed name, once)
// is never written through.
TEST(FilesTest, LinkAtTheOldTemporaryNameIsNotWrittenThrough) {
  TempDir dir;
  const fs::path target = dir / "settings.json";
  ASSERT_TRUE(WriteFileAtomic(dir / "victim", "someone's file"));
  fs::create_symlink(dir / "victim", fs::path(target) += ".tmp");
  ASSERT_TRUE(WriteFileAtomic(target, "ours"));
  EXPECT_EQ(ReadFile(dir / "victim").value(), "someone's file");
  EXPECT_EQ(ReadFile(target).value(), "ours");
}
#endif

// Each write's temporary file has a name of its own beside the target.
TEST(FilesTest, TemporaryNamesAreTheirOwn) {
  const fs::path target = fs::path("folder") / "settings.json";
  std::set<fs::path> seen;
  for (int i = 0; i < 100; ++i) {
    fs::path tmp = TempSibling(target);
    EXPECT_EQ(tmp.parent_path(), target.parent_path());
    std::string name = tmp.filename().string();
    EXPECT_TRUE(name.starts_with("settings.json.") && name.ends_with(".tmp")) << name;
    EXPECT_EQ(name.size(), std::string("settings.json.").size() + 16 + 4) << name;
    seen.insert(tmp);
  }
  EXPECT_EQ(seen.size(), 100u);
}

#ifdef _WIN32
// A file being read is not held against a rename: an update moving the
// program aside, or a save moving a fresh file in, must not fail because
// the same file is being read at that moment.
TEST(FilesTest, AFileBeingReadCanBeMovedAway) {
  TempDir dir;
  const fs::path a = dir / "settings.json", b = dir / "moved.json";
  ASSERT_TRUE(WriteFileAtomic(a, std::string(16 << 20, 'x')));
  std::atomic<bool> stop = false;
  std::atomic<int> reads = 0;
  std::thread reader([&] {
    while (!stop) {
      (void)ReadFile(a);
      (void)ReadFile(b);
      ++reads;
    }
  });
  while (reads == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  int refused = 0;
  for (int i = 0; i < 40; ++i) {
    // The system's own rename, with no second try.
    if (!MoveFileExW(a.c_str(), b.c_str(), 0)) ++refused;
    if (!MoveFileExW(b.c_str(), a.c_str(), 0)) ++refused;
  }
  stop = true;
  reader.join();
  EXPECT_EQ(refused, 0) << "renames refused while the file was read";
}

// A virus scanner or an indexer opens a fresh file for a moment, sharing
// nothing: a rename waits for it; one that holds on fails, and nothing moved.
TEST(FilesTest, MoveOverWaitsForAMomentaryHolder) {
  struct Row {
    const char* name;
    bool hold_target;                               // else the file being moved is held
    std::optional<std::chrono::milliseconds> hold;  // none: until the move has given up
    bool moved;
  } rows[] = {
      {"file held for a moment", false, std::chrono::milliseconds(300), true},
      {"target held for a moment", true, std::chrono::milliseconds(300), true},
      {"file held throughout", false, std::nullopt, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    const fs::path from = dir / "fresh.json", to = dir / "hunt.json";
    ASSERT_TRUE(WriteFileAtomic(from, "new"));
    ASSERT_TRUE(WriteFileAtomic(to, "old"));
    HANDLE held = CreateFileW((row.hold_target ? to : from).c_str(), GENERIC_READ, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::thread holder;
    if (row.hold) {
      holder = std::thread([&] {
        std::this_thread::sleep_for(*row.hold);
        CloseHandle(held);
      });
    }
    auto r = MoveOver(from, to);
    if (row.hold) {
      holder.join();
    } else {
      CloseHandle(held);
    }
    EXPECT_EQ(r.has_value(), row.moved) << (r ? "" : r.error().Message());
    EXPECT_EQ(ReadFile(to).value_or("<missing>"), row.moved ? "new" : "old");
  }
}
#endif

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
