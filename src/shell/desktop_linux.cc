// The general calls' desktop on Linux: GTK's clipboard and window stacking,
// links handed to xdg-open. Packages: libgtk-3-dev, xdg-utils (at run time).
#include <fcntl.h>
#include <gtk/gtk.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "base/files.h"
#include "base/strings.h"
#include "shell/desktop.h"

extern char** environ;

namespace vantor::shell {
namespace {

using namespace std::chrono_literals;

// How long a worker waits for the UI thread to take the clipboard text.
constexpr auto kClipboardWait = 5s;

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

class LinuxDesktop final : public Desktop {
 public:
  LinuxDesktop(MainWindow& window, Tasks& tasks) : window_(window), tasks_(tasks) {}

  std::string DeviceName() override { return "Linux · " + HostName(); }

  void ShellOpen(const std::string& target) override {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string program = "xdg-open";
    char* argv[] = {program.data(), const_cast<char*>(target.c_str()), nullptr};
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, "xdg-open", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return;  // no handler to start: nothing to report
    // Reap the handler, but do not hold the app's end for it.
    tasks_.Go([pid](const Context& ctx) {
      for (;;) {
        pid_t done = waitpid(pid, nullptr, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) return;
        if (!ctx.Wait(100ms)) return;
      }
    });
  }

  Result<void> WriteClipboard(const std::string& text) override {
    struct Done {
      std::mutex mu;
      std::condition_variable cv;
      bool done = false;
    };
    auto done = std::make_shared<Done>();
    window_.Dispatch([text, done] {
      GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
      gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
      // Hands the text to a clipboard manager, where one runs, so that it
      // stays after the app ends.
      gtk_clipboard_store(clipboard);
      std::lock_guard lock(done->mu);
      done->done = true;
      done->cv.notify_all();
    });
    // Bounded, and cut short when the app ends: the loop may already be gone.
    auto give_up = std::chrono::steady_clock::now() + kClipboardWait;
    std::unique_lock lock(done->mu);
    while (!done->done) {
      if (tasks_.ctx().Done() || std::chrono::steady_clock::now() >= give_up) {
        return Errorf("the clipboard was not written: the window is not answering");
      }
      done->cv.wait_for(lock, 100ms);
    }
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

 private:
  MainWindow& window_;
  Tasks& tasks_;
  std::atomic<bool> on_top_{false};
};

}  // namespace

std::shared_ptr<Desktop> NewDesktop(MainWindow& window, Tasks& tasks) {
  return std::make_shared<LinuxDesktop>(window, tasks);
}

}  // namespace vantor::shell
