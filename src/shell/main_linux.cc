#include <gdk/gdk.h>

#include "shell/build_settings.h"
#include "shell/program.h"

int main() {
  // X11 even in a Wayland session (through XWayland): the login's input,
  // the captures and the HUD are X11's, and reach only the game clients
  // that run there too. GTK would otherwise pick Wayland by itself.
  gdk_set_allowed_backends("x11");
  return vantor::shell::Main(vantor::shell::ThisBuild());
}
