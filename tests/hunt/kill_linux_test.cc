// hunt.json is always either the old or the new complete file, and a journal
// always reads back line by line, whenever the writing process dies.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "base/files.h"
#include "hunt/journal.h"
#include "hunt/settings.h"
#include "support/killed_writer.h"
#include "support/temp_dir.h"

namespace vantor::hunt {
namespace {

TEST(HuntKillTest, KilledWriterLeavesWholeSettingsAndReadableJournals) {
  vantor::testing::TempDir dir;
  auto path = (dir / "hunt.json").string();
  auto journal = dir / "hunts" / "20250301-140509-rubinot.jsonl";
  std::mt19937 rng(4242);
  int mid_save = 0;  // runs killed while a temporary file was open
  size_t lines_seen = 0;
  for (int run = 0; run < 150; ++run) {
    // Under way once the journal has grown by a line since the last run.
    const uintmax_t before =
        std::filesystem::exists(journal) ? std::filesystem::file_size(journal) : 0;
    auto grew = [&] {
      std::error_code ec;
      uintmax_t now = std::filesystem::file_size(journal, ec);
      return !ec && now > before;
    };
    auto killed = vantor::testing::KillWriterOnce({HUNT_WRITER, path, (dir / "hunts").string()},
                                                  path, rng, grew);
    ASSERT_TRUE(killed) << "run " << run << ": " << killed.error().Message();
    if (*killed) ++mid_save;
    auto text = ReadFile(path);
    ASSERT_TRUE(text) << "run " << run << ": " << text.error().Message();
    auto data = DecodeHuntSettings(*text);
    ASSERT_TRUE(data) << "run " << run << ": " << data.error().Message();
    ASSERT_EQ(EncodeHuntSettings(*data), *text) << "run " << run << ": not a complete record";
    ASSERT_GE(data->clients.size(), 1u);

    // The journal is continued by every run; each complete line must read.
    // A kill inside a write may leave the last line without its end (the
    // system can stop a write at a page boundary); that entry is lost, and
    // the next run must not run its own entries into it.
    auto lines = ReadFile(journal);
    ASSERT_TRUE(lines) << "run " << run << ": " << lines.error().Message();
    auto got = ReadJournal(*lines);
    ASSERT_TRUE(got.bad_lines.empty()) << "run " << run << ": line " << got.bad_lines.front();
    size_t newlines = static_cast<size_t>(std::count(lines->begin(), lines->end(), '\n'));
    ASSERT_EQ(got.entries.size(), newlines) << "run " << run;
    ASSERT_GE(got.entries.size(), lines_seen) << "run " << run << ": lines went missing";
    lines_seen = got.entries.size();
  }
  EXPECT_GT(mid_save, 0) << "no kill landed inside a save: the test proved nothing";
  EXPECT_GT(lines_seen, 150u);
}

}  // namespace
}  // namespace vantor::hunt
