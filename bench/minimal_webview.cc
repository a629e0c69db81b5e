// The yardstick for the app's start-up and memory: the smallest WebKitGTK
// window that loads the same page (no bridge, no tray, no service). Writes
// the marker file once the page has loaded in a shown window.
// Usage: minimal_webview PAGE.html MARKER
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {
const char* marker = nullptr;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: minimal_webview PAGE.html MARKER\n");
    return 2;
  }
  marker = argv[2];
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream page;
  page << in.rdbuf();
  gtk_init(nullptr, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 440, 700);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                     if (event != WEBKIT_LOAD_FINISHED) return;
                     if (FILE* f = std::fopen(marker, "w")) std::fclose(f);
                   }),
                   nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page.str().c_str(), nullptr);
  gtk_main();
  return 0;
}
