#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>

#include "shell/process.h"

namespace vantor::shell {

bool Elevated() { return geteuid() == 0; }

namespace {

void Box(const std::string& text, GtkMessageType type) {
  if (!gtk_init_check(nullptr, nullptr)) {
    // No display to show a box on: the terminal is all there is.
    std::fprintf(stderr, "Vantor App: %s\n", text.c_str());
    return;
  }
  GtkWidget* box =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(box), "Vantor App");
  gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER);
  gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
  while (gtk_events_pending()) gtk_main_iteration();
}

}  // namespace

void ShowFailure(const std::string& text) { Box(text, GTK_MESSAGE_ERROR); }

void ShowNotice(const std::string& text) { Box(text, GTK_MESSAGE_INFO); }

}  // namespace vantor::shell
