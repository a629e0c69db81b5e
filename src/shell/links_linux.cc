// Links and folders handed to xdg-open (package xdg-utils, at run time), as
// the user at the desk: after the relaunch through pkexec the app runs as
// root, and a browser or file manager started from it would too.
#include <fcntl.h>
#include <grp.h>
#include <linux/close_range.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/spawn_linux.h"
#include "shell/links.h"
#include "shell/process.h"

namespace vantor::shell {
namespace {

using namespace std::chrono_literals;

// The user a link or folder is opened for, when that is not this process's
// own: after the relaunch through pkexec the app runs as root, and a browser
// or file manager started from it would too.
struct RaisingUser {
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;
  std::string home, name, shell;
};

// None when the handler may run as this process; the raising user when the
// app runs as root through pkexec; ErrOpenRaised when that user cannot be
// told. Root without pkexec is a root session the user chose: it stays so.
Result<std::optional<RaisingUser>> RaisedFrom() {
  if (geteuid() != 0) return std::optional<RaisingUser>();
  const char* raised = std::getenv("PKEXEC_UID");
  if (raised == nullptr) return std::optional<RaisingUser>();
  std::string_view text = raised;
  uid_t uid = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), uid);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
    return Wrapf(ErrOpenRaised, "PKEXEC_UID %s", raised);
  }
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr) {
    return Wrapf(ErrOpenRaised, "no user %u", static_cast<unsigned>(uid));
  }
  if (uid == 0) return std::optional<RaisingUser>();  // raised by root: nothing to drop
  RaisingUser o{.uid = uid,
                .gid = pw.pw_gid,
                .groups = {},
                .home = pw.pw_dir,
                .name = pw.pw_name,
                .shell = pw.pw_shell};
  int n = 64;
  for (;;) {
    o.groups.resize(static_cast<size_t>(n));
    int want = n;
    if (getgrouplist(pw.pw_name, pw.pw_gid, o.groups.data(), &want) >= 0) {
      o.groups.resize(static_cast<size_t>(want));
      break;
    }
    if (want <= n) return Wrapf(ErrOpenRaised, "groups of %s", pw.pw_name);
    n = want;
  }
  return std::optional<RaisingUser>(std::move(o));
}

// The environment the raising user's handler starts with: what reaches the
// user's session and desktop (kept through pkexec by the relaunch, the
// user's runtime folder and session bus under names of their own), and the
// user's own names; nothing else of root's, its own runtime folder and bus
// least of all.
std::vector<std::string> OpenerEnvironment(const RaisingUser& o) {
  std::vector<std::string> env = {"HOME=" + o.home, "USER=" + o.name, "LOGNAME=" + o.name,
                                  "SHELL=" + o.shell};
  for (const char* name : {"PATH", "DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "XDG_SESSION_TYPE",
                           "LANG", "LANGUAGE", "LC_ALL"}) {
    if (const char* v = std::getenv(name); v != nullptr) env.push_back(std::string(name) + "=" + v);
  }
  for (auto [name, from] : {std::pair{"XDG_RUNTIME_DIR", kDeskRuntimeDir},
                            std::pair{"DBUS_SESSION_BUS_ADDRESS", kDeskSessionBus}}) {
    if (const char* v = std::getenv(from); v != nullptr) env.push_back(std::string(name) + "=" + v);
  }
  return env;
}

// Why a child of StartAs did not become the handler.
enum class ChildFailure : int { kRights = 1, kExec };

// Starts `argv` as the user `o` in a new process. ErrOpenRaised when the
// child could not take on the user's rights; a handler that is not there is
// no error (as for the app's own user).
Result<pid_t> StartAs(const RaisingUser& o, std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = OpenerEnvironment(o);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return Wrapf(ErrOpenRaised, "pipe: %s", strerror(errno));
  // Where the child stops looking for descriptors to close when the system
  // cannot mark them all at once.
  rlimit files{};
  int last_fd = getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY
                    ? static_cast<int>(std::min<rlim_t>(files.rlim_cur, 1 << 20)) - 1
                    : 65535;
  // Between fork and exec only async-signal-safe calls: everything the child
  // needs is made above.
  pid_t pid = fork();
  if (pid < 0) {
    int e = errno;
    close(report[0]);
    close(report[1]);
    return Wrapf(ErrOpenRaised, "fork: %s", strerror(e));
  }
  if (pid == 0) {
    int devnull = ::open("/dev/null", O_RDWR);
    if (devnull >= 0) {
      dup2(devnull, 0);
      dup2(devnull, 1);
      dup2(devnull, 2);
    }
    // Nothing of root's reaches the user's program: every descriptor past
    // the standard streams (the settings, the X connection, the web view's
    // sockets, another program's without close-on-exec) is closed at the
    // exec. Marked rather than closed, so the report pipe still carries a
    // failed exec back.
    if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
      for (int fd = 3; fd <= last_fd; ++fd) fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    int failure[2] = {static_cast<int>(ChildFailure::kRights), 0};
    // Groups first, then the group, then the user: once the user is set,
    // the others can no longer be changed.
    if (setgroups(o.groups.size(), o.groups.data()) != 0 || setresgid(o.gid, o.gid, o.gid) != 0 ||
        setresuid(o.uid, o.uid, o.uid) != 0 || geteuid() != o.uid || getuid() != o.uid) {
      failure[1] = errno;
      (void)!write(report[1], failure, sizeof failure);
      _exit(127);
    }
    if (chdir(o.home.c_str()) != 0) (void)!chdir("/");
    execvpe(argv[0], argv.data(), envp.data());
    failure[0] = static_cast<int>(ChildFailure::kExec);
    failure[1] = errno;
    (void)!write(report[1], failure, sizeof failure);
    _exit(127);
  }
  close(report[1]);
  int failure[2] = {0, 0};
  ssize_t n;
  do {
    n = read(report[0], failure, sizeof failure);
  } while (n < 0 && errno == EINTR);
  close(report[0]);
  if (n == static_cast<ssize_t>(sizeof failure) &&
      failure[0] == static_cast<int>(ChildFailure::kRights)) {
    waitpid(pid, nullptr, 0);
    return Wrapf(ErrOpenRaised, "taking on user %u: %s", static_cast<unsigned>(o.uid),
                 strerror(failure[1]));
  }
  return pid;  // the handler, or a child that already ended: reaped by the waiter
}

// Reaps the handler in the background; the app's end does not wait for it.
void Reap(Tasks& tasks, pid_t pid) {
  tasks.Go([pid](const Context& ctx) {
    for (;;) {
      pid_t done = waitpid(pid, nullptr, WNOHANG);
      if (done == pid || (done < 0 && errno != EINTR)) return;
      if (!ctx.Wait(100ms)) return;
    }
  });
}

}  // namespace

Opener SystemOpener(Tasks& tasks) {
  return [&tasks](const std::string& target) -> Result<void> {
    ASSIGN_OR_RETURN(std::optional<RaisingUser> user, RaisedFrom());
    std::vector<std::string> args = {"xdg-open", target};
    if (user) {
      ASSIGN_OR_RETURN(pid_t pid, StartAs(*user, std::move(args)));
      Reap(tasks, pid);
      return Ok();
    }
    auto pid = Spawn(args, ProgramLookup::kSearchPath, ChildOutput::kQuiet);
    if (!pid) return Ok();  // no handler to start: nothing to report
    Reap(tasks, *pid);
    return Ok();
  };
}

}  // namespace vantor::shell
