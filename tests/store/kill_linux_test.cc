// settings.json is either the old or the new complete file, whenever the
// writing process dies.
#include <gtest/gtest.h>

#include <random>

#include "base/files.h"
#include "store/store.h"
#include "support/killed_writer.h"
#include "support/temp_dir.h"

namespace vantor::store {
namespace {

TEST(SettingsKillTest, KilledWriterNeverLeavesAPartialFile) {
  vantor::testing::TempDir dir;
  auto path = (dir / "settings.json").string();
  std::mt19937 rng(12345);
  int mid_save = 0;  // runs killed while a temporary file was open
  for (int run = 0; run < 150; ++run) {
    auto killed = vantor::testing::KillWriterOnce({SETTINGS_WRITER, path}, path, rng);
    ASSERT_TRUE(killed) << "run " << run << ": " << killed.error().Message();
    if (*killed) ++mid_save;
    auto text = ReadFile(path);
    ASSERT_TRUE(text) << "run " << run << ": " << text.error().Message();
    auto data = DecodeSettings(*text);
    ASSERT_TRUE(data) << "run " << run << ": " << data.error().Message();
    ASSERT_EQ(EncodeSettings(*data), *text) << "run " << run << ": not a complete record";
    ASSERT_GE(data->positions.size(), 1u);
  }
  EXPECT_GT(mid_save, 0) << "no kill landed inside a save: the test proved nothing";
}

}  // namespace
}  // namespace vantor::store
