// Bringing the main window back on Linux, shared by the tray and the desktop.
#ifndef VANTOR_SHELL_PRESENT_LINUX_H_
#define VANTOR_SHELL_PRESENT_LINUX_H_

#include <gtk/gtk.h>

namespace vantor::shell {

// Shows the window again from hidden or minimised, in front and focused.
// UI thread only.
void PresentWindow(GtkWidget* window);

}  // namespace vantor::shell

#endif  // VANTOR_SHELL_PRESENT_LINUX_H_
