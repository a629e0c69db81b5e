// The raised app's links on Linux: opened as the user who raised it, by a
// stand-in xdg-open that tells what it was started with: whose it is, the
// runtime folder and session bus it was given, and the descriptors it holds.
// Root only (the app is raised to root, and only root can become the user).
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "base/tasks.h"
#include "shell/links.h"
#include "shell/process.h"
#include "support/temp_dir.h"

namespace vantor::shell {
namespace {

using namespace std::chrono_literals;

TEST(RaisedOpenerTest, UsersHandlerGetsTheUsersSessionAndNothingOfRoots) {
  if (geteuid() != 0) GTEST_SKIP() << "only root runs raised";
  passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no user to be raised from";
  testing::TempDir dir;
  // The user reaches the stand-in and writes its answer beside it.
  std::filesystem::permissions(
      dir.Path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                      std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                      std::filesystem::perms::others_exec);
  const std::filesystem::path out_dir = dir / "out";
  std::filesystem::create_directory(out_dir);
  std::filesystem::permissions(out_dir, std::filesystem::perms::all);
  const std::filesystem::path out = out_dir / "started";
  {
    std::ofstream f(dir / "xdg-open");
    f << "#!/bin/sh\n"
      << "{ id -u; echo \"runtime=$XDG_RUNTIME_DIR\"; echo \"bus=$DBUS_SESSION_BUS_ADDRESS\";\n"
      << "  for fd in /proc/$$/fd/*; do readlink \"$fd\"; done; } > '" << out.string() << ".tmp'\n"
      << "mv '" << out.string() << ".tmp' '" << out.string() << "'\n";
  }
  std::filesystem::permissions(dir / "xdg-open", std::filesystem::perms::owner_all |
                                                     std::filesystem::perms::group_exec |
                                                     std::filesystem::perms::group_read |
                                                     std::filesystem::perms::others_exec |
                                                     std::filesystem::perms::others_read);
  // Something of root's that a careless child would inherit: a descriptor
  // without close-on-exec.
  const std::filesystem::path secret = dir / "root-only";
  std::ofstream(secret) << "root's";
  int leak = ::open(secret.c_str(), O_RDONLY);
  ASSERT_GE(leak, 0);

  std::vector<std::pair<std::string, std::string>> kept;
  for (const char* name : {"PATH", "PKEXEC_UID", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS",
                           kDeskRuntimeDir, kDeskSessionBus}) {
    if (const char* v = std::getenv(name)) kept.emplace_back(name, v);
  }
  const std::string uid = std::to_string(nobody->pw_uid);
  setenv("PATH", (dir.Path().string() + ":/usr/bin:/bin").c_str(), 1);
  setenv("PKEXEC_UID", uid.c_str(), 1);
  // The raised app's own session, and the user's under the names the
  // relaunch gave them.
  setenv("XDG_RUNTIME_DIR", "/run/vantor-app-raised-own", 1);
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/vantor-app-raised-own/bus", 1);
  setenv(kDeskRuntimeDir, ("/run/user/" + uid).c_str(), 1);
  setenv(kDeskSessionBus, ("unix:path=/run/user/" + uid + "/bus").c_str(), 1);
  Result<void> opened = Ok();
  {
    Tasks tasks;
    opened = SystemOpener(tasks)("https://vantor.test/authenticator");
    for (int i = 0; i < 500 && !std::filesystem::exists(out); ++i) {
      std::this_thread::sleep_for(20ms);
    }
    (void)tasks.Shutdown(5s);
  }
  ::close(leak);
  for (const char* name : {"PKEXEC_UID", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS",
                           kDeskRuntimeDir, kDeskSessionBus}) {
    unsetenv(name);
  }
  for (const auto& [name, value] : kept) setenv(name.c_str(), value.c_str(), 1);

  ASSERT_TRUE(opened) << opened.error().Message();
  std::ifstream f(out);
  std::stringstream got;
  got << f.rdbuf();
  const std::string text = got.str();
  ASSERT_FALSE(text.empty()) << "the handler never ran";
  EXPECT_EQ(text.rfind(uid + "\n", 0), 0u) << "not the user's: " << text;
  EXPECT_NE(text.find("\nruntime=/run/user/" + uid + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nbus=unix:path=/run/user/" + uid + "/bus\n"), std::string::npos) << text;
  EXPECT_EQ(text.find(secret.string()), std::string::npos) << "root's descriptor reached it:\n"
                                                           << text;
}

}  // namespace
}  // namespace vantor::shell
