// The general calls' desktop on Linux: GTK's clipboard and window stacking,
// links handed to xdg-open. Packages: libgtk-3-dev, xdg-utils (at run time).
#include <fcntl.h>
#include <grp.h>
#include <gtk/gtk.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/secret.h"
#include "base/strings.h"
#include "shell/desktop.h"
#include "shell/present_linux.h"

// After our headers: Xlib defines names (Status, Window) as macros.
#include <gdk/gdkx.h>

extern char** environ;

namespace vantor::shell {
namespace {

using namespace std::chrono_literals;

// How long a worker waits for the UI thread to take the clipboard text or
// to hide the window.
constexpr auto kUiWait = 5s;

// The name the user gave this machine: the "pretty" host name when one is
// set, else the host name.
std::string HostName() {
  if (auto info = ReadFile("/etc/machine-info")) {
    std::string_view rest = *info;
    while (!rest.empty()) {
      size_t end = rest.find('\n');
      std::string_view line = TrimSpace(rest.substr(0, end));
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
      if (!line.starts_with("PRETTY_HOSTNAME=")) continue;
      std::string_view v = line.substr(16);
      if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        v = v.substr(1, v.size() - 2);
      }
      if (!v.empty()) return std::string(v);
    }
  }
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

// Runs fn on the UI thread and waits until it ran. Bounded, and cut short
// when the app ends: the loop may already be gone. False when it did not run
// in time.
bool DispatchAndWait(MainWindow& window, Tasks& tasks, std::function<void()> fn) {
  struct Done {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
  };
  auto done = std::make_shared<Done>();
  window.Dispatch([fn = std::move(fn), done] {
    fn();
    std::lock_guard lock(done->mu);
    done->done = true;
    done->cv.notify_all();
  });
  auto give_up = std::chrono::steady_clock::now() + kUiWait;
  std::unique_lock lock(done->mu);
  while (!done->done) {
    if (tasks.Ctx().Done() || std::chrono::steady_clock::now() >= give_up) return false;
    done->cv.wait_for(lock, 100ms);
  }
  return true;
}

// The user a link or folder is opened for, when that is not this process's
// own: after the relaunch through pkexec the app runs as root, and a browser
// or file manager started from it would too.
struct Opener {
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;
  std::string home, name, shell;
};

// None when the handler may run as this process; the raising user when the
// app runs as root through pkexec; ErrOpenRaised when that user cannot be
// told. Root without pkexec is a root session the user chose: it stays so.
Result<std::optional<Opener>> RaisedFrom() {
  if (geteuid() != 0) return std::optional<Opener>();
  const char* raised = std::getenv("PKEXEC_UID");
  if (raised == nullptr) return std::optional<Opener>();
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
  if (uid == 0) return std::optional<Opener>();  // raised by root: nothing to drop
  Opener o{.uid = uid,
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
  return std::optional<Opener>(std::move(o));
}

// The environment the raising user's handler starts with: what reaches the
// user's session and desktop (kept through pkexec by the relaunch), and the
// user's own names; nothing else of root's.
std::vector<std::string> OpenerEnvironment(const Opener& o) {
  std::vector<std::string> env = {"HOME=" + o.home, "USER=" + o.name, "LOGNAME=" + o.name,
                                  "SHELL=" + o.shell};
  for (const char* name :
       {"PATH", "DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "XDG_RUNTIME_DIR", "XDG_SESSION_TYPE",
        "DBUS_SESSION_BUS_ADDRESS", "LANG", "LANGUAGE", "LC_ALL"}) {
    if (const char* v = std::getenv(name); v != nullptr) env.push_back(std::string(name) + "=" + v);
  }
  return env;
}

// Why a child of StartAs did not become the handler.
enum class ChildFailure : int { kRights = 1, kExec };

// Starts `argv` as the user `o` in a new process. ErrOpenRaised when the
// child could not take on the user's rights; a handler that is not there is
// no error (as for the app's own user).
Result<pid_t> StartAs(const Opener& o, std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = OpenerEnvironment(o);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return Wrapf(ErrOpenRaised, "pipe: %s", strerror(errno));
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

// Starts `argv` as this process's user; -1 when it could not start.
pid_t StartAsSelf(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

class LinuxDesktop final : public Desktop {
 public:
  LinuxDesktop(MainWindow& window, Tasks& tasks) : window_(window), tasks_(tasks) {}

  std::string DeviceName() override { return "Linux · " + HostName(); }

  Result<void> ShellOpen(const std::string& target) override {
    ASSIGN_OR_RETURN(std::optional<Opener> opener, RaisedFrom());
    std::vector<std::string> args = {"xdg-open", target};
    pid_t pid = -1;
    if (opener) {
      ASSIGN_OR_RETURN(pid, StartAs(*opener, std::move(args)));
    } else {
      pid = StartAsSelf(std::move(args));
    }
    if (pid < 0) return Ok();  // no handler to start: nothing to report
    // Reap the handler, but do not hold the app's end for it.
    tasks_.Go([pid](const Context& ctx) {
      for (;;) {
        pid_t done = waitpid(pid, nullptr, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) return;
        if (!ctx.Wait(100ms)) return;
      }
    });
    return Ok();
  }

  Result<void> WriteClipboard(const std::string& text) override {
    bool done = DispatchAndWait(window_, tasks_, [text] {
      GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
      // The text, and the mark clipboard managers honour for a password
      // manager's copy: what the app copies (a code, an e-mail) stays out of
      // their history.
      static const GtkTargetEntry kTargets[] = {
          {const_cast<gchar*>("UTF8_STRING"), 0, 0},
          {const_cast<gchar*>("text/plain;charset=utf-8"), 0, 0},
          {const_cast<gchar*>("STRING"), 0, 0},
          {const_cast<gchar*>("TEXT"), 0, 0},
          {const_cast<gchar*>("x-kde-passwordManagerHint"), 0, 1},
      };
      auto* held = new std::string(text);
      gtk_clipboard_set_with_data(
          clipboard, kTargets, G_N_ELEMENTS(kTargets),
          +[](GtkClipboard*, GtkSelectionData* data, guint info, gpointer p) {
            if (info == 1) {
              gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                                     reinterpret_cast<const guchar*>("secret"), 6);
              return;
            }
            const auto* t = static_cast<const std::string*>(p);
            gtk_selection_data_set_text(data, t->data(), static_cast<gint>(t->size()));
          },
          +[](GtkClipboard*, gpointer p) {
            auto* t = static_cast<std::string*>(p);
            WipeString(*t);
            delete t;
          },
          held);
      // Hands the text to a clipboard manager, where one runs, so that it
      // stays after the app ends.
      gtk_clipboard_store(clipboard);
    });
    if (!done) return Errorf("the clipboard was not written: the window is not answering");
    return Ok();
  }

  Result<void> SetOnTop(bool on) override {
    on_top_ = on;
    window_.Dispatch([this, on] {
      if (void* w = window_.NativeWindow()) gtk_window_set_keep_above(GTK_WINDOW(w), on);
    });
    return Ok();
  }

  // GTK tells whether a window is kept above only through the window
  // manager's state, read on the UI thread; only the app pins its window, so
  // what it last asked for is the answer.
  bool OnTop() override { return on_top_; }

  void HideWindow() override {
    window_.Dispatch([this] {
      if (void* w = window_.NativeWindow()) gtk_widget_hide(GTK_WIDGET(w));
    });
  }

 private:
  MainWindow& window_;
  Tasks& tasks_;
  std::atomic<bool> on_top_{false};
};

// GTK is used from its own thread only: a worker's hide waits for the UI
// thread to have done it, so the settle that follows starts with the window
// already unmapped.
class LinuxHuntWindow final : public HuntWindow {
 public:
  LinuxHuntWindow(MainWindow& window, Tasks& tasks) : window_(window), tasks_(tasks) {}
  void Hide() override {
    DispatchAndWait(window_, tasks_, [this] {
      if (void* w = window_.NativeWindow()) gtk_widget_hide(GTK_WIDGET(w));
    });
  }
  void Show() override {
    window_.Dispatch([this] {
      if (void* w = window_.NativeWindow()) PresentWindow(GTK_WIDGET(w));
    });
  }
  void SetSize(int width, int height) override {
    window_.Dispatch([this, width, height] { window_.SetSize(width, height); });
  }

 private:
  MainWindow& window_;
  Tasks& tasks_;
};

}  // namespace

void PresentWindow(GtkWidget* window) {
  // Un-minimised first: a window mapped while GTK still counts it as
  // minimised comes back minimised.
  gtk_window_deiconify(GTK_WINDOW(window));
  gtk_widget_show(window);
  // A server timestamp lets the window manager give us the focus even
  // though the request did not come with a click on our window.
  GdkWindow* gdk_window = gtk_widget_get_window(window);
  guint32 now = gdk_window != nullptr && GDK_IS_X11_WINDOW(gdk_window)
                    ? gdk_x11_get_server_time(gdk_window)
                    : GDK_CURRENT_TIME;
  gtk_window_present_with_time(GTK_WINDOW(window), now);
}

std::shared_ptr<HuntWindow> NewHuntWindow(MainWindow& window, Tasks& tasks,
                                          std::shared_ptr<desktop::Desktop>) {
  return std::make_shared<LinuxHuntWindow>(window, tasks);
}

std::shared_ptr<Desktop> NewDesktop(MainWindow& window, Tasks& tasks,
                                    std::shared_ptr<desktop::Desktop>) {
  return std::make_shared<LinuxDesktop>(window, tasks);
}

}  // namespace vantor::shell
