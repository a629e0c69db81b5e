// The tray on Linux: an AppIndicator (StatusNotifierItem with its menu over
// D-Bus, or the older system tray where no watcher runs), minimise-to-tray on
// the GTK window, and Ctrl+Alt+T grabbed on the X root window.
// Packages: libayatana-appindicator3-dev, libgtk-3-dev, libx11-dev.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <vector>

#include "shell/present_linux.h"
#include "shell/tray.h"

namespace vantor::shell {
namespace {

constexpr unsigned kHotKeyMods = ControlMask | Mod1Mask;  // Ctrl+Alt

// The modifier bit a key sits on (NumLock and ScrollLock move between
// keyboards), or 0.
unsigned ModifierOf(Display* display, KeySym sym) {
  KeyCode code = XKeysymToKeycode(display, sym);
  if (code == 0) return 0;
  XModifierKeymap* map = XGetModifierMapping(display);
  if (map == nullptr) return 0;
  unsigned mask = 0;
  for (int mod = 0; mod < 8 && mask == 0; ++mod) {
    for (int k = 0; k < map->max_keypermod; ++k) {
      if (map->modifiermap[mod * map->max_keypermod + k] == code) mask = 1u << mod;
    }
  }
  XFreeModifiermap(map);
  return mask;
}

class LinuxTray final : public Tray {
 public:
  LinuxTray(MainWindow& window, const std::filesystem::path& icon_folder,
            const std::function<void(const std::string&)>& note, std::function<void()> hot_key)
      : window_(GTK_WIDGET(window.NativeWindow())), main_(window), hot_key_(std::move(hot_key)) {
    SetUpIcon(icon_folder);
    g_signal_connect(window_, "window-state-event", G_CALLBACK(OnWindowState), this);
    GrabHotKey(note);
  }

  ~LinuxTray() override {
    if (display_ != nullptr) {
      gdk_window_remove_filter(gdk_get_default_root_window(), OnRootEvent, this);
      for (unsigned mods : grabbed_) XUngrabKey(display_, keycode_, mods, root_);
      XFlush(display_);
    }
    RemoveIcon();
    if (menu_ != nullptr) gtk_widget_destroy(menu_);
  }

  void Show() override {
    if (window_ == nullptr || main_.NativeWindow() == nullptr) return;
    PresentWindow(window_);
  }

 private:
  void SetUpIcon(const std::filesystem::path& icon_folder) {
    indicator_ =
        app_indicator_new("vantor-app", "vantor-app", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    app_indicator_set_icon_theme_path(indicator_, icon_folder.c_str());
    app_indicator_set_icon_full(indicator_, "vantor-app", "Vantor App");
    app_indicator_set_title(indicator_, "Vantor App");

    menu_ = gtk_menu_new();
    g_object_ref_sink(menu_);
    GtkWidget* open = gtk_menu_item_new_with_label("Abrir");
    GtkWidget* quit = gtk_menu_item_new_with_label("Sair");
    g_signal_connect(open, "activate", G_CALLBACK(OnOpen), this);
    g_signal_connect(quit, "activate", G_CALLBACK(OnQuit), this);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_), open);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_), quit);
    gtk_widget_show_all(menu_);
    app_indicator_set_menu(indicator_, GTK_MENU(menu_));
    // A click on the icon itself (where the tray host forwards one) opens.
    app_indicator_set_secondary_activate_target(indicator_, open);
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
  }

  void RemoveIcon() {
    if (indicator_ == nullptr) return;
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
    g_object_unref(indicator_);
    indicator_ = nullptr;
  }

  void GrabHotKey(const std::function<void(const std::string&)>& note) {
    GdkDisplay* gdk_display = gdk_display_get_default();
    if (!GDK_IS_X11_DISPLAY(gdk_display)) {
      note("Ctrl+Alt+T is only available on an X11 session");
      return;
    }
    Display* display = gdk_x11_display_get_xdisplay(gdk_display);
    keycode_ = XKeysymToKeycode(display, XK_t);
    if (keycode_ == 0) {
      note("the keyboard has no T key: Ctrl+Alt+T is off");
      return;
    }
    root_ = DefaultRootWindow(display);
    // The grab must hold whatever lock keys are on.
    lock_mods_ = LockMask | ModifierOf(display, XK_Num_Lock) | ModifierOf(display, XK_Scroll_Lock);
    std::vector<unsigned> combos;
    for (unsigned subset = lock_mods_;; subset = (subset - 1) & lock_mods_) {
      combos.push_back(kHotKeyMods | subset);
      if (subset == 0) break;
    }
    gdk_x11_display_error_trap_push(gdk_display);
    for (unsigned mods : combos) {
      XGrabKey(display, keycode_, mods, root_, False, GrabModeAsync, GrabModeAsync);
    }
    XSync(display, False);
    if (gdk_x11_display_error_trap_pop(gdk_display) != 0) {
      // Another program holds it (maybe another copy of this app): give back
      // what we got, so the key keeps serving the other one whole.
      gdk_x11_display_error_trap_push(gdk_display);
      for (unsigned mods : combos) XUngrabKey(display, keycode_, mods, root_);
      XSync(display, False);
      gdk_x11_display_error_trap_pop_ignored(gdk_display);
      note("Ctrl+Alt+T is held by another program: the hot key is off");
      return;
    }
    display_ = display;
    grabbed_ = std::move(combos);
    gdk_window_add_filter(gdk_get_default_root_window(), OnRootEvent, this);
  }

  static GdkFilterReturn OnRootEvent(GdkXEvent* xevent, GdkEvent*, gpointer self_ptr) {
    auto* self = static_cast<LinuxTray*>(self_ptr);
    auto* e = static_cast<XEvent*>(xevent);
    if (e->type != KeyPress || e->xkey.keycode != self->keycode_) return GDK_FILTER_CONTINUE;
    if ((e->xkey.state & ~self->lock_mods_) != kHotKeyMods) return GDK_FILTER_CONTINUE;
    self->Show();
    if (self->hot_key_) self->hot_key_();
    return GDK_FILTER_REMOVE;
  }

  static gboolean OnWindowState(GtkWidget* widget, GdkEventWindowState* event, gpointer) {
    // Minimising hides to the tray: no minimised window, no taskbar entry.
    if ((event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) &&
        (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED)) {
      gtk_widget_hide(widget);
    }
    return FALSE;
  }

  static void OnOpen(GtkMenuItem*, gpointer self_ptr) { static_cast<LinuxTray*>(self_ptr)->Show(); }

  static void OnQuit(GtkMenuItem*, gpointer self_ptr) {
    auto* self = static_cast<LinuxTray*>(self_ptr);
    self->RemoveIcon();  // at once, before the window goes
    self->main_.Destroy();
  }

  GtkWidget* window_;
  MainWindow& main_;
  std::function<void()> hot_key_;
  AppIndicator* indicator_ = nullptr;
  GtkWidget* menu_ = nullptr;
  Display* display_ = nullptr;  // set once the hot key is held
  Window root_ = 0;
  KeyCode keycode_ = 0;
  unsigned lock_mods_ = 0;
  std::vector<unsigned> grabbed_;
};

}  // namespace

std::unique_ptr<Tray> SetupTray(MainWindow& window, const std::filesystem::path& icon_folder,
                                const std::function<void(const std::string&)>& note,
                                std::function<void()> hot_key) {
  return std::make_unique<LinuxTray>(window, icon_folder, note, std::move(hot_key));
}

}  // namespace vantor::shell
