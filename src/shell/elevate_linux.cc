// The relaunch with raised rights on Linux: the desktop's standard privilege
// prompt, pkexec (package pkexec), which asks for the password through the
// session's polkit agent and then runs the program as root; and the session
// of its own that the raised program keeps to.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "base/files.h"
#include "base/os_error.h"
#include "base/spawn_linux.h"
#include "shell/process.h"

namespace vantor::shell {
namespace {

using namespace std::chrono_literals;

// pkexec's status when the user dismissed its prompt.
constexpr int kPkexecDismissed = 126;
// How often the started prompt is looked at.
constexpr auto kPoll = 50ms;

// The process's arguments as the kernel holds them, NUL-separated.
std::vector<std::string> CommandLine(pid_t pid) {
  std::vector<std::string> out;
  auto raw = ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
  if (!raw) return out;
  size_t start = 0;
  while (start < raw->size()) {
    size_t end = raw->find('\0', start);
    if (end == std::string::npos) end = raw->size();
    out.push_back(raw->substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace

Result<void> RelaunchWithPkexec(const Context& ctx, const std::string& pkexec,
                                const std::string& exe, const std::vector<std::string>& args) {
  // pkexec clears the environment: the display that the new copy shows its
  // window on goes along by name, through env. The X cookie is the user's
  // own file, which root can read. The user's runtime folder and session
  // bus go under names of their own: the raised copy keeps to its own
  // (SeparateRaisedSession) and hands the user's only to what it starts as
  // the user.
  std::vector<std::string> argv = {pkexec, "/usr/bin/env"};
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE"}) {
    if (const char* v = std::getenv(name); v != nullptr && *v != '\0') {
      argv.push_back(std::string(name) + "=" + v);
    }
  }
  for (auto [name, as] : {std::pair{"XDG_RUNTIME_DIR", kDeskRuntimeDir},
                          std::pair{"DBUS_SESSION_BUS_ADDRESS", kDeskSessionBus}}) {
    if (const char* v = std::getenv(name); v != nullptr && *v != '\0') {
      argv.push_back(std::string(as) + "=" + v);
    }
  }
  std::string xauthority;
  if (const char* v = std::getenv("XAUTHORITY"); v != nullptr && *v != '\0') {
    xauthority = v;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    // Where X keeps the cookie when nothing says otherwise; root's own home
    // would not hold it.
    if (std::filesystem::exists(std::string(home) + "/.Xauthority")) {
      xauthority = std::string(home) + "/.Xauthority";
    }
  }
  if (!xauthority.empty()) argv.push_back("XAUTHORITY=" + xauthority);
  argv.push_back(exe);
  argv.insert(argv.end(), args.begin(), args.end());

  auto started = Spawn(argv, ProgramLookup::kExactPath, ChildOutput::kInherited);
  if (!started) {
    if (const OsError* os = As<OsError>(started.error()); os != nullptr && os->code == ENOENT) {
      return Errorf(
          "this system has no privilege prompt (pkexec): install it, or start the app as root");
    }
    return Wrap(started.error(), "starting pkexec failed");
  }
  pid_t pid = *started;

  // pkexec becomes the program once the user said yes (same process, new
  // arguments); it ends at once when the prompt was dismissed or refused.
  for (;;) {
    int status = 0;
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      if (code == kPkexecDismissed) {
        return MakeError<OsError>("the privilege prompt was dismissed", kErrorCancelled);
      }
      return Errorf("pkexec did not start the app (status %d)", code);
    }
    if (std::vector<std::string> now = CommandLine(pid); !now.empty() && now.front() == exe) {
      return Ok();  // runs on its own; this process ends and leaves it to init
    }
    if (auto waited = ctx.Wait(kPoll); !waited) {
      kill(pid, SIGTERM);  // the app is ending: take the prompt down with it
      waitpid(pid, nullptr, 0);
      return waited.error();
    }
  }
}

Result<std::filesystem::path> SeparateRaisedSession() {
  if (geteuid() != 0 || std::getenv("PKEXEC_UID") == nullptr) return std::filesystem::path();
  // Root's runtime files belong in /run, which only root writes and which
  // the next boot empties; /tmp where that is not to be had.
  std::string folder;
  for (const char* under : {"/run", "/tmp"}) {
    std::string pattern = std::string(under) + "/vantor-app-raised-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) {
      folder = pattern;
      break;
    }
  }
  if (folder.empty()) return Errorf("a runtime folder for the raised app: %s", strerror(errno));
  setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
  // Set, and set to a bus that is not there: left unset, GLib would start
  // a bus of its own for root on the user's display.
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + folder + "/bus").c_str(), 1);
  return std::filesystem::path(folder);
}

Result<void> RelaunchElevated(const Context& ctx) {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return Errorf("the program's own file is unknown: %s", ec.message().c_str());
  std::vector<std::string> args = CommandLine(getpid());
  if (!args.empty()) args.erase(args.begin());
  return RelaunchWithPkexec(ctx, kPkexec, exe.string(), args);
}

}  // namespace vantor::shell
