// hunt.json is always either the old or the new complete file, and a journal
// always reads back line by line, whenever the writing process dies.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <thread>

#include "base/files.h"
#include "hunt/journal.h"
#include "hunt/settings.h"
#include "support/temp_dir.h"

namespace vantor::hunt {
namespace {

TEST(HuntKillTest, KilledWriterLeavesWholeSettingsAndReadableJournals) {
  vantor::testing::TempDir dir;
  auto path = (dir / "hunt.json").string();
  auto journal = dir / "hunts" / "20250301-140509-rubinot.jsonl";
  std::mt19937 rng(4242);
  std::uniform_int_distribution<int> delay_us(0, 20000);
  int mid_save = 0;  // runs killed while a temporary file was open
  size_t lines_seen = 0;
  for (int run = 0; run < 150; ++run) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
    std::filesystem::remove(path + ".tmp", ec);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      execl(HUNT_WRITER, HUNT_WRITER, path.c_str(), (dir / "hunts").c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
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
    auto data = DecodeHuntSettings(*text);
    ASSERT_TRUE(data) << "run " << run << ": " << data.error().Message();
    ASSERT_EQ(EncodeHuntSettings(*data), *text) << "run " << run << ": not a complete record";
    ASSERT_GE(data->clients.size(), 1u);

    // The journal is continued by every run; each complete line must read.
    auto lines = ReadFile(journal);
    ASSERT_TRUE(lines) << "run " << run << ": " << lines.error().Message();
    auto got = ReadJournal(*lines);
    ASSERT_TRUE(got.bad_lines.empty()) << "run " << run << ": line " << got.bad_lines.front();
    ASSERT_FALSE(got.torn_tail) << "run " << run << ": a line was written in pieces";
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
