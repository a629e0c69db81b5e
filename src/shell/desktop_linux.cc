// The general calls' desktop on Linux: GTK's clipboard and window stacking,
// links handed to xdg-open. Packages: libgtk-3-dev, xdg-utils (at run time).
#include <fcntl.h>
#include <gtk/gtk.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "base/files.h"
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
    if (tasks.ctx().Done() || std::chrono::steady_clock::now() >= give_up) return false;
    done->cv.wait_for(lock, 100ms);
  }
  return true;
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
    bool done = DispatchAndWait(window_, tasks_, [text] {
      GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
      gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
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

std::shared_ptr<HuntWindow> NewHuntWindow(MainWindow& window, Tasks& tasks) {
  return std::make_shared<LinuxHuntWindow>(window, tasks);
}

std::shared_ptr<Desktop> NewDesktop(MainWindow& window, Tasks& tasks) {
  return std::make_shared<LinuxDesktop>(window, tasks);
}

}  // namespace vantor::shell
