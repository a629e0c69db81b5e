#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "base/files.h"
#include "base/strings.h"
#include "shell/process.h"

namespace vantor::shell {
namespace {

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

}  // namespace

std::string DeviceName() { return "Linux · " + HostName(); }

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
