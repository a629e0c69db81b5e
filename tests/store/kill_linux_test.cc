// settings.json is either the old or the new complete file, whenever the
// writing process dies.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <thread>

#include "base/files.h"
#include "store/store.h"
#include "support/temp_dir.h"

namespace vantor::store {
namespace {

TEST(SettingsKillTest, KilledWriterNeverLeavesAPartialFile) {
  vantor::testing::TempDir dir;
  auto path = (dir / "settings.json").string();
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> delay_us(0, 20000);
  int mid_save = 0;  // runs killed while a temporary file was open
  for (int run = 0; run < 150; ++run) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
    std::filesystem::remove(path + ".tmp", ec);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      execl(SETTINGS_WRITER, SETTINGS_WRITER, path.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    // Let the writer get going (start-up time varies a lot, sanitizers
    // included), then kill it at a random moment.
    for (int i = 0; i < 5000 && !std::filesystem::exists(path, ec); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "writer ended by itself, status " << status;

    if (std::filesystem::exists(path + ".tmp", ec)) ++mid_save;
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
