// The notification-area icon and window behaviour: minimising hides the main
// window to the tray; the icon's "Abrir", the hot key Ctrl+Alt+T bring it
// back to the front; "Sair" closes it, which ends the app.
#ifndef VANTOR_SHELL_TRAY_H_
#define VANTOR_SHELL_TRAY_H_

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "shell/webview.h"

namespace vantor::shell {

class Tray {
 public:
  virtual ~Tray() = default;  // removes the icon and gives the hot key back
  // Restores the window and brings it to the front. UI thread.
  virtual void Show() = 0;
};

// Sets up the icon (from the icon folder), the menu, the hot key and the
// minimise-to-tray behaviour for the window. What cannot be had (no tray, a
// hot key held by another program) is told through `note` and left out: the
// app runs without it. `hot_key`, when given, runs on the UI thread each time
// the hot key has brought the window back (the tray's "Abrir" does not).
std::unique_ptr<Tray> SetupTray(MainWindow& window, const std::filesystem::path& icon_folder,
                                const std::function<void(const std::string&)>& note,
                                std::function<void()> hot_key = {});

}  // namespace vantor::shell

#endif  // VANTOR_SHELL_TRAY_H_
