#include <gtk/gtk.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdio>
#include <system_error>

#include "shell/process.h"

extern char** environ;

namespace vantor::shell {

Result<std::filesystem::path> ExecutablePath() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return Errorf("finding the executable: %s", ec.message().c_str());
  return path;
}

bool Elevated() { return geteuid() == 0; }

void ShowFailure(const std::string& text) {
  if (!gtk_init_check(nullptr, nullptr)) {
    // No display to show a box on: the terminal is all there is.
    std::fprintf(stderr, "Vantor App: %s\n", text.c_str());
    return;
  }
  GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                          GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(box), "Vantor App");
  gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER);
  gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
  while (gtk_events_pending()) gtk_main_iteration();
}

void Relaunch(const std::filesystem::path& executable) {
  std::string program = executable.string();
  char* argv[] = {program.data(), nullptr};
  pid_t pid;
  (void)posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ);
}

}  // namespace vantor::shell
