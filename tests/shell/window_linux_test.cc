// What the calls reach around the main window on Linux, against a real GTK
// window on an X display (run under xvfb-run): the clipboard written through
// the system's desktop as another reader sees it, links handed to the
// desktop's handler with the child reaped (and, in an app raised through
// pkexec, run as the user who raised it), and the window moved from workers
// while the UI thread runs its loop.
#include <gtk/gtk.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "base/files.h"
#include "desktop/desktop.h"
#include "shell/links.h"
#include "shell/process.h"
#include "shell/window_control.h"
#include "support/temp_dir.h"

namespace vantor::shell {
namespace {

using namespace std::chrono_literals;

// A main window without the web view: a plain GTK window and the same
// dispatching onto the loop.
class PlainWindow final : public MainWindow {
 public:
  PlainWindow() : window_(gtk_window_new(GTK_WINDOW_TOPLEVEL)) { gtk_widget_show(window_); }
  ~PlainWindow() override { gtk_widget_destroy(window_); }
  void Dispatch(std::function<void()> fn) override {
    g_idle_add(
        +[](gpointer p) {
          std::unique_ptr<std::function<void()>> f(static_cast<std::function<void()>*>(p));
          (*f)();
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(fn)));
  }
  void Evaluate(const std::string&) override {}
  Result<void> Bind(const std::string&, std::function<void(std::string_view)>) override {
    return Ok();
  }
  Result<void> SetPage(ServedPage) override { return Ok(); }
  Result<void> Run() override { return Ok(); }
  void Terminate() override {}
  void Destroy() override {}
  void SetSize(int width, int height) override {
    gtk_window_resize(GTK_WINDOW(window_), width, height);
  }
  void* NativeWindow() override { return window_; }

 private:
  GtkWidget* window_;
};

// Runs the GTK loop on this (the UI) thread until `done`.
void Pump(const std::atomic<bool>& done) {
  auto until = std::chrono::steady_clock::now() + 20s;
  while (!done && std::chrono::steady_clock::now() < until) {
    while (gtk_events_pending()) gtk_main_iteration();
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(done) << "the worker did not finish";
}

// This process's children, reaped or not, as the kernel lists them.
std::string Children() {
  std::string all;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    if (auto c = ReadFile(task.path() / "children")) all += *c;
  }
  return all;
}

class DesktopTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no X display"; }
};

// The copy call writes through the system's desktop, from a worker, while
// GTK runs its loop on the UI thread.
TEST_F(DesktopTest, ClipboardFromAWorker) {
  auto system = desktop::OpenSystemDesktop();
  ASSERT_TRUE(system) << system.error().Message();
  const std::string text = "código 123 · <ok>";
  std::atomic<bool> done = false;
  Result<void> wrote;
  std::thread worker([&] {
    wrote = system->desktop->WriteClipboard(text);
    done = true;
  });
  Pump(done);
  worker.join();
  ASSERT_TRUE(wrote) << wrote.error().Message();
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  char* got = gtk_clipboard_wait_for_text(clipboard);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(std::string(got), text);
  g_free(got);
  // Marked as a password manager marks its copy: clipboard managers keep it
  // out of their history.
  GtkSelectionData* hint = gtk_clipboard_wait_for_contents(
      clipboard, gdk_atom_intern_static_string("x-kde-passwordManagerHint"));
  ASSERT_NE(hint, nullptr);
  int length = gtk_selection_data_get_length(hint);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(gtk_selection_data_get_data(hint)),
                        length > 0 ? length : 0),
            "secret");
  gtk_selection_data_free(hint);
}

TEST_F(DesktopTest, OpenHandsTheLinkOverAndReapsTheHandler) {
  testing::TempDir dir;
  auto seen = dir / "opened.txt";
  // A stand-in for the desktop's handler, found first on PATH.
  ASSERT_TRUE(WriteFileAtomic(
      dir / "xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > '" + seen.string() + ".tmp' && mv '" +
                            seen.string() + ".tmp' '" + seen.string() + "'\n"));
  std::filesystem::permissions(dir / "xdg-open", std::filesystem::perms::owner_all);
  std::string path = dir.Path().string() + ":" + std::getenv("PATH");
  setenv("PATH", path.c_str(), 1);

  Tasks tasks;
  Opener open = SystemOpener(tasks);
  const std::string link = "https://vantor.test/device?user_code=AB-12&x=$(id)";
  ASSERT_TRUE(open(link));
  for (int i = 0; i < 200 && !std::filesystem::exists(seen); ++i) std::this_thread::sleep_for(25ms);
  auto got = ReadFile(seen);
  ASSERT_TRUE(got) << "the handler was not started";
  EXPECT_EQ(*got, link) << "the link must arrive as one argument, untouched";
  // The waiter reaps the handler: soon no child of ours is left, not even a
  // zombie, without anyone else waiting for it.
  for (int i = 0; i < 200 && !Children().empty(); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(Children(), "") << "a handler was left unreaped";
  EXPECT_TRUE(tasks.Shutdown(5s));
}

// An app raised through pkexec runs as root: what it opens must run as the
// user who raised it (pkexec names them in PKEXEC_UID), or not at all.
TEST_F(DesktopTest, RaisedAppOpensAsTheUserWhoRaisedIt) {
  if (geteuid() != 0) GTEST_SKIP() << "the raised app runs as root; this test must too";
  testing::TempDir dir;
  // The stand-in handler runs as another user: it must reach and write here.
  std::filesystem::permissions(dir.Path(), std::filesystem::perms::all);
  auto seen = dir / "opened.txt";
  ASSERT_TRUE(WriteFileAtomic(dir / "xdg-open",
                              "#!/bin/sh\nprintf '%s|%s|%s' \"$(id -u)\" \"$(id -g)\" \"$1\" > '" +
                                  seen.string() + ".tmp' && mv '" + seen.string() + ".tmp' '" +
                                  seen.string() + "'\n"));
  std::filesystem::permissions(dir / "xdg-open", std::filesystem::perms::owner_all |
                                                     std::filesystem::perms::group_read |
                                                     std::filesystem::perms::group_exec |
                                                     std::filesystem::perms::others_read |
                                                     std::filesystem::perms::others_exec);
  std::string path = dir.Path().string() + ":" + std::getenv("PATH");
  setenv("PATH", path.c_str(), 1);

  const std::string target = "https://vantor.test/device?user_code=AB-12&x=1";
  struct Row {
    const char* name;
    const char* pkexec_uid;  // null: not raised through pkexec
    const char* ran_as;      // "uid|gid" the handler ran with; null: not opened
  } rows[] = {
      {"not raised", nullptr, "0|0"},
      {"raised by nobody", "65534", "65534|65534"},
      {"raised by root", "0", "0|0"},
      {"raised by a user this system does not know", "4123456", nullptr},
      {"raiser unreadable", "12ab", nullptr},
      {"raiser empty", "", nullptr},
  };
  Tasks tasks;
  Opener open = SystemOpener(tasks);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove(seen);
    if (row.pkexec_uid != nullptr) {
      setenv("PKEXEC_UID", row.pkexec_uid, 1);
    } else {
      unsetenv("PKEXEC_UID");
    }
    auto opened = open(target);
    unsetenv("PKEXEC_UID");
    if (row.ran_as == nullptr) {
      ASSERT_FALSE(opened);
      EXPECT_TRUE(Is(opened.error(), ErrOpenRaised)) << opened.error().Message();
      // Refused before anything started: there is nothing to wait for.
      EXPECT_FALSE(std::filesystem::exists(seen)) << "opened anyway";
      continue;
    }
    ASSERT_TRUE(opened) << opened.error().Message();
    for (int i = 0; i < 200 && !std::filesystem::exists(seen); ++i) {
      std::this_thread::sleep_for(25ms);
    }
    auto got = ReadFile(seen);
    ASSERT_TRUE(got) << "the handler was not started";
    EXPECT_EQ(*got, std::string(row.ran_as) + "|" + target);
  }
  EXPECT_TRUE(tasks.Shutdown(5s));
}

// The hunt calls hide the window around a capture of the game and then
// settle: the hide must have happened when it returns, from a worker.
TEST_F(DesktopTest, WindowHidesBeforeReturningAndShowsAgain) {
  PlainWindow window;
  Tasks tasks;
  auto hunt_window = NewWindowControl(window, tasks, nullptr);
  auto* widget = static_cast<GtkWidget*>(window.NativeWindow());
  ASSERT_TRUE(gtk_widget_get_visible(widget));

  std::atomic<bool> done = false;
  bool visible_after_hide = true;
  std::thread worker([&] {
    hunt_window->Hide();
    // Read on the worker right after Hide returned: the UI thread has run it.
    visible_after_hide = gtk_widget_get_visible(widget);
    hunt_window->SetSize(700, 500);
    hunt_window->Show();
    done = true;
  });
  Pump(done);
  worker.join();
  EXPECT_FALSE(visible_after_hide) << "Hide returned before the window was hidden";
  // Show and SetSize are only handed to the UI thread: let it run them.
  for (int i = 0; i < 100 && !gtk_widget_get_visible(widget); ++i) {
    while (gtk_events_pending()) gtk_main_iteration();
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(gtk_widget_get_visible(widget)) << "Show did not bring the window back";
  int width = 0, height = 0;
  for (int i = 0; i < 100 && width != 700; ++i) {
    while (gtk_events_pending()) gtk_main_iteration();
    gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(width, 700);
  EXPECT_EQ(height, 500);
}

TEST_F(DesktopTest, DeviceNameIsThisMachine) {
  std::string name = DeviceName();
  EXPECT_TRUE(name.starts_with("Linux · ")) << name;
  EXPECT_GT(name.size(), std::string("Linux · ").size()) << "no host name";
}

}  // namespace
}  // namespace vantor::shell
