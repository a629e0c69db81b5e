// Two copies of the program saving settings.json at once (a second start
// that slipped past the one-instance guard, or one of an older build): every
// save of each succeeds, and the file is a whole record whenever it is read,
// never empty, torn or missing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/files.h"
#include "store/store.h"
#include "support/temp_dir.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <spawn.h>
#include <sys/wait.h>
extern char** environ;
#endif

namespace vantor::store {
namespace {

namespace fs = std::filesystem;

// A writer process, started and waited for.
class Writer {
 public:
  Writer(const fs::path& path, int saves) {
#ifdef _WIN32
    std::wstring line =
        L"\"" SETTINGS_WRITER L"\" \"" + path.wstring() + L"\" " + std::to_wstring(saves);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    started_ = CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                              &si, &pi_) != 0;
#else
    std::string program = SETTINGS_WRITER, file = path.string(), count = std::to_string(saves);
    char* argv[] = {program.data(), file.data(), count.data(), nullptr};
    started_ = posix_spawn(&pid_, argv[0], nullptr, nullptr, argv, environ) == 0;
#endif
  }
  bool Started() const { return started_; }
  // Whether it is still running.
  bool Running() {
#ifdef _WIN32
    return WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT;
#else
    if (code_ >= 0) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
    code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    return false;
#endif
  }
  // Its exit code, once it ended.
  int Wait() {
#ifdef _WIN32
    WaitForSingleObject(pi_.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(pi_.hProcess, &code);
    CloseHandle(pi_.hProcess);
    CloseHandle(pi_.hThread);
    return static_cast<int>(code);
#else
    while (Running()) {
      int status = 0;
      if (waitpid(pid_, &status, 0) == pid_) code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    }
    return code_;
#endif
  }

 private:
  bool started_ = false;
#ifdef _WIN32
  PROCESS_INFORMATION pi_{};
#else
  pid_t pid_ = 0;
  int code_ = -1;
#endif
};

TEST(TwoWritersTest, BothSaveAndTheFileIsAlwaysWhole) {
  testing::TempDir dir;
  const fs::path path = dir / "VantorLogin" / "settings.json";
  constexpr int kSaves = 600;
  Writer a(path, kSaves), b(path, kSaves);
  ASSERT_TRUE(a.Started() && b.Started());
  int reads = 0, missing = 0, torn = 0;
  bool seen = false;
  std::string first_torn;
  // Read as fast as the writers write, until both have ended.
  while (a.Running() || b.Running()) {
    auto text = ReadFile(path);
    ++reads;
    if (!text) {
      // Before the first save there is no file; after it, it never goes.
      if (seen || !Is(text.error(), ErrNotExist)) ++missing;
      continue;
    }
    seen = true;
    auto data = DecodeSettings(*text);
    if (!data || data->positions.empty() || EncodeSettings(*data) != *text) {
      if (torn++ == 0) first_torn = text->substr(0, 200);
    }
  }
  EXPECT_EQ(a.Wait(), 0) << "a save of the first writer failed";
  EXPECT_EQ(b.Wait(), 0) << "a save of the second writer failed";
  EXPECT_EQ(torn, 0) << "of " << reads << " reads; the first: " << first_torn;
  EXPECT_EQ(missing, 0) << "of " << reads << " reads";
  auto text = ReadFile(path);
  ASSERT_TRUE(text) << text.error().Message();
  auto data = DecodeSettings(*text);
  ASSERT_TRUE(data) << data.error().Message();
  EXPECT_EQ(EncodeSettings(*data), *text);
}

}  // namespace
}  // namespace vantor::store
