// The main window on Linux, moved as the calls ask: GTK's own hide, present,
// keep-above and resize, always run on the UI thread. Packages: libgtk-3-dev.
#include <gtk/gtk.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "shell/present_linux.h"
#include "shell/window_control.h"

// After our headers: Xlib defines names (Status, Window) as macros.
#include <gdk/gdkx.h>

namespace vantor::shell {
namespace {

using namespace std::chrono_literals;

// How long a worker waits for the UI thread to have hidden the window.
constexpr auto kUiWait = 5s;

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

class GtkWindowControl final : public WindowControl {
 public:
  GtkWindowControl(MainWindow& window, Tasks& tasks) : window_(window), tasks_(tasks) {}

  // Waits for the UI thread, so that a capture that follows starts with the
  // window already unmapped.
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

  void SetSize(int width, int height) override {
    window_.Dispatch([this, width, height] { window_.SetSize(width, height); });
  }

 private:
  MainWindow& window_;
  Tasks& tasks_;
  std::atomic<bool> on_top_{false};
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

std::shared_ptr<WindowControl> NewWindowControl(MainWindow& window, Tasks& tasks,
                                                std::shared_ptr<desktop::Desktop>) {
  return std::make_shared<GtkWindowControl>(window, tasks);
}

}  // namespace vantor::shell
