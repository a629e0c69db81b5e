// The yardstick for the app's start-up and memory: the smallest WebKitGTK
// window that loads the same page the same way (its files from memory at an
// origin of its own; no bridge, no tray, no service). Writes the marker file
// once the page has loaded in a shown window.
// Usage: minimal_webview PAGE_FOLDER MARKER   (the folder bench/page_dump writes)
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {
const char* marker = nullptr;
std::map<std::string, std::pair<std::string, std::string>> files;  // path: type, bytes

void Add(const std::string& folder, const std::string& path, const char* type) {
  std::ifstream in(folder + (path == "/" ? "/index.html" : path), std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  files[path] = {type, bytes.str()};
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: minimal_webview PAGE_FOLDER MARKER\n");
    return 2;
  }
  marker = argv[2];
  Add(argv[1], "/", "text/html; charset=utf-8");
  Add(argv[1], "/hunt.js", "text/javascript; charset=utf-8");
  Add(argv[1], "/fonts/sans.woff2", "font/woff2");
  Add(argv[1], "/fonts/display.woff2", "font/woff2");
  gtk_init(nullptr, nullptr);
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(
      context, "page",
      +[](WebKitURISchemeRequest* request, gpointer) {
        auto it = files.find(webkit_uri_scheme_request_get_path(request));
        if (it == files.end()) {
          GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
          webkit_uri_scheme_request_finish_error(request, e);
          g_error_free(e);
          return;
        }
        const std::string& body = it->second.second;
        GInputStream* stream =
            g_memory_input_stream_new_from_data(body.data(), body.size(), nullptr);
        webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(body.size()),
                                         it->second.first.c_str());
        g_object_unref(stream);
      },
      nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(context), "page");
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
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "page://app/");
  gtk_main();
  return 0;
}
