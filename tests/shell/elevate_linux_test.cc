// The relaunch with raised rights on Linux, through stand-ins for pkexec:
// what it is given (the display and session kept), how a dismissed prompt, a
// refusal and a missing pkexec are told apart, the wait for the new copy, and
// that a pkexec found first on the PATH is never the one run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "base/os_error.h"
#include "shell/process.h"
#include "support/temp_dir.h"

namespace vantor::shell {
namespace {

using namespace std::chrono_literals;

class ElevateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kKept) {
      if (const char* v = std::getenv(name)) kept_.emplace_back(name, v);
    }
    setenv("PATH", dir_.Path().c_str(), 1);
    setenv("DISPLAY", ":77", 1);
    setenv("XAUTHORITY", "/tmp/cookie-of-the-user", 1);
    setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus", 1);
  }
  void TearDown() override {
    for (const char* name : kKept) unsetenv(name);
    for (const auto& [name, value] : kept_) setenv(name.c_str(), value.c_str(), 1);
  }
  // What the tests change of this process's environment.
  static constexpr const char* kKept[] = {
      "PATH",       "DISPLAY",       "XAUTHORITY",   "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS",
      "PKEXEC_UID", kDeskRuntimeDir, kDeskSessionBus};

  // A pkexec that runs `body` (a shell script) with its arguments.
  void Pkexec(const std::string& body) {
    std::string file = Pkexec();
    std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
    chmod(file.c_str(), 0755);
  }
  std::string Pkexec() const { return (dir_ / "pkexec").string(); }
  std::string Read(const std::string& name) {
    std::ifstream f(dir_ / name);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }

  testing::TempDir dir_;
  std::vector<std::pair<std::string, std::string>> kept_;
};

// The display goes along by name; the user's runtime folder and session
// bus only under names of their own, so that the raised program, running as
// root, neither writes into the one nor talks on the other.
TEST_F(ElevateTest, AcceptedPromptRunsTheProgramWithTheDisplayKept) {
  std::string args = (dir_ / "args").string();
  Pkexec("printf '%s\\n' \"$@\" > " + args + "\nexec \"$@\"");
  auto r = RelaunchWithPkexec(Context::Background(), Pkexec(), "/bin/sleep", {"2"});
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  std::string got = Read("args");
  EXPECT_EQ(got.rfind("/usr/bin/env\n", 0), 0u) << got;
  EXPECT_NE(got.find("\nDISPLAY=:77\n"), std::string::npos) << got;
  EXPECT_NE(got.find("\nXAUTHORITY=/tmp/cookie-of-the-user\n"), std::string::npos) << got;
  EXPECT_NE(got.find("\n/bin/sleep\n2\n"), std::string::npos) << got;
  EXPECT_EQ(got.find("\nXDG_RUNTIME_DIR="), std::string::npos) << got;
  EXPECT_EQ(got.find("\nDBUS_SESSION_BUS_ADDRESS="), std::string::npos) << got;
  EXPECT_NE(got.find("\n" + std::string(kDeskRuntimeDir) + "=/run/user/1000\n"), std::string::npos)
      << got;
  EXPECT_NE(got.find("\n" + std::string(kDeskSessionBus) + "=unix:path=/run/user/1000/bus\n"),
            std::string::npos)
      << got;
}

// The raised program (root, PKEXEC_UID set) makes a runtime folder of its
// own and points its session bus there, where nothing answers; started
// otherwise, it keeps what it was given.
TEST_F(ElevateTest, RaisedProgramKeepsToASessionOfItsOwn) {
  if (geteuid() != 0) GTEST_SKIP() << "only root runs raised";
  unsetenv("PKEXEC_UID");
  auto plain = SeparateRaisedSession();
  ASSERT_TRUE(plain) << plain.error().Message();
  EXPECT_TRUE(plain->empty());
  EXPECT_STREQ(std::getenv("XDG_RUNTIME_DIR"), "/run/user/1000");

  setenv("PKEXEC_UID", "1000", 1);
  setenv(kDeskRuntimeDir, "/run/user/1000", 1);
  auto own = SeparateRaisedSession();
  ASSERT_TRUE(own) << own.error().Message();
  ASSERT_FALSE(own->empty());
  struct stat st{};
  ASSERT_EQ(stat(own->c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(own->string().starts_with("/run/") || own->string().starts_with("/tmp/"))
      << own->string();
  EXPECT_EQ(std::string(std::getenv("XDG_RUNTIME_DIR")), own->string());
  EXPECT_EQ(std::string(std::getenv("DBUS_SESSION_BUS_ADDRESS")),
            "unix:path=" + own->string() + "/bus");
  EXPECT_STREQ(std::getenv(kDeskRuntimeDir), "/run/user/1000") << "the user's, for the opener";
  std::filesystem::remove_all(*own);
}

TEST_F(ElevateTest, FailuresAreToldApart) {
  struct Row {
    const char* name;
    std::string script;  // empty: no pkexec at all
    std::string text;
    bool declined;
  } rows[] = {
      {"dismissed", "exit 126", "the privilege prompt was dismissed", true},
      {"not authorised", "exit 127", "pkexec did not start the app (status 127)", false},
      {"no pkexec", "",
       "this system has no privilege prompt (pkexec): install it, or start the app as root", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove(dir_ / "pkexec");
    if (!row.script.empty()) Pkexec(row.script);
    auto r = RelaunchWithPkexec(Context::Background(), Pkexec(), "/bin/true", {});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Message(), row.text);
    const OsError* os = As<OsError>(r.error());
    EXPECT_EQ(os != nullptr && os->code == kErrorCancelled, row.declined);
  }
}

TEST_F(ElevateTest, EndingAppTakesThePromptDown) {
  Pkexec("exec /bin/sleep 30");
  auto [ctx, cancel] = WithTimeout(Context::Background(), 200ms);
  auto started = std::chrono::steady_clock::now();
  auto r = RelaunchWithPkexec(ctx, Pkexec(), "/bin/true", {});
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(Is(r.error(), ErrDeadlineExceeded)) << r.error().Message();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  cancel();
}

// The relaunch hands the user's display and session to whatever it runs as
// pkexec: only the system's own may be that, wherever PATH points first.
TEST_F(ElevateTest, PkexecOnThePathIsNeverRun) {
  EXPECT_EQ(std::string(kPkexec), "/usr/bin/pkexec");
  if (std::filesystem::exists(kPkexec)) {
    GTEST_SKIP() << kPkexec << " is installed: the real prompt would run";
  }
  std::string ran = (dir_ / "ran").string();
  Pkexec("touch " + ran + "\nexit 127");
  auto r = RelaunchElevated(Context::Background());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(),
            "this system has no privilege prompt (pkexec): install it, or start the app as root");
  EXPECT_FALSE(std::filesystem::exists(ran)) << "the pkexec found on PATH was run";
}

}  // namespace
}  // namespace vantor::shell
