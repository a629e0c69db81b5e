// The Linux main window's web view on an X display (run under xvfb-run): the
// page cannot leave itself, a document it navigates to gets no way in, and a
// renderer that ends brings the page back.
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "shell/webview.h"
#include "support/temp_dir.h"

namespace vantor::shell {
namespace {

using namespace std::chrono_literals;

struct Window {
  std::unique_ptr<MainWindow> main;
  std::vector<std::string> messages;  // the methods the page called
};

Window Open(const testing::TempDir& dir) {
  Window w;
  auto main = NewMainWindow({.title = "Vantor App test",
                             .width = 440,
                             .height = 700,
                             .data_folder = dir.Path() / "webview"});
  EXPECT_TRUE(main) << main.error().Message();
  if (!main) return w;
  w.main = std::move(*main);
  auto bound = w.main->Bind("__call", [&w](std::string_view m) {
    auto at = m.find("\"method\":\"");
    if (at == std::string_view::npos) return;
    at += 10;
    w.messages.emplace_back(m.substr(at, m.find('"', at) - at));
  });
  EXPECT_TRUE(bound) << bound.error().Message();
  return w;
}

// Runs the window's loop until `done` holds (looked at every 20 ms) or
// `limit_ms` have passed.
void RunUntil(MainWindow& main, std::function<bool()> done, int limit_ms) {
  struct Watch {
    MainWindow& main;
    std::function<bool()> done;
    gint64 until;
  } watch{main, std::move(done), g_get_monotonic_time() + limit_ms * 1000LL};
  guint source = g_timeout_add(
      20,
      +[](gpointer p) -> gboolean {
        auto* w = static_cast<Watch*>(p);
        if (!w->done() && g_get_monotonic_time() < w->until) return G_SOURCE_CONTINUE;
        w->main.Terminate();
        return G_SOURCE_REMOVE;
      },
      &watch);
  (void)main.Run();
  g_source_remove(source);
}

// Runs the window's loop for `ms` milliseconds.
void RunFor(MainWindow& main, int ms) {
  RunUntil(main, [] { return false; }, ms);
}

int Count(const std::vector<std::string>& v, const std::string& s) {
  return static_cast<int>(std::count(v.begin(), v.end(), s));
}

WebKitWebView* View(MainWindow& main) {
  return WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(main.NativeWindow())));
}

// A foreign site on loopback: every page it serves calls the way in at once,
// naming its own path, should the page be able to reach it.
class ForeignSite {
 public:
  ForeignSite() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t n = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
    listen(fd_, 8);
    thread_ = std::thread([this] { Serve(); });
  }
  ~ForeignSite() {
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  std::string Origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  void Serve() {
    while (!stop_) {
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      // A browser may open a connection ahead and never use it.
      timeval wait{0, 200000};
      setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
      char request[2048] = {};
      ssize_t got = read(c, request, sizeof request - 1);
      std::string path = "?";
      if (got > 0) {
        std::string_view r(request, static_cast<size_t>(got));
        auto from = r.find(' ') + 1;
        path = std::string(r.substr(from + 1, r.find(' ', from) - from - 1));
      }
      std::string body =
          "<!doctype html><script>window.__call && window.__call(9, '" + path + "', []);</script>";
      std::string reply = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\n\r\n" + body;
      (void)!write(c, reply.data(), reply.size());
      close(c);
    }
  }
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

// The page tries every way out it has; a call before and after shows it was
// still there, and each document it tries to reach would call in at once.
std::string HostilePage(const std::string& site) {
  return "<!doctype html><script>\n"
         "window.__call(1, 'loaded', []);\n"
         "const site = '" +
         site +
         "';\n"
         "setTimeout(() => { location.href = site + '/navigated'; }, 50);\n"
         "setTimeout(() => { window.open(site + '/opened'); }, 150);\n"
         "setTimeout(() => { const a = document.createElement('a'); a.href = site + '/clicked';\n"
         "  a.target = '_blank'; document.body.appendChild(a); a.click(); }, 250);\n"
         "setTimeout(() => { const f = document.createElement('form'); f.action = site + "
         "'/posted';\n"
         "  f.method = 'post'; document.body.appendChild(f); f.submit(); }, 350);\n"
         "setTimeout(() => window.__call(2, 'still here', []), 900);\n"
         "</script><body></body>";
}

TEST(WebviewLinuxTest, ThePageNeverLeavesItself) {
  ForeignSite site;
  testing::TempDir dir;
  Window w = Open(dir);
  ASSERT_TRUE(w.main);
  ASSERT_TRUE(w.main->SetHtml(HostilePage(site.Origin())));
  // The page's last call comes 900 ms after it loaded; whatever it tried
  // before has had its chance by then.
  RunUntil(*w.main, [&] { return Count(w.messages, "still here") == 1; }, 20000);
  RunFor(*w.main, 300);
  EXPECT_EQ(w.messages, (std::vector<std::string>{"loaded", "still here"}));
}

TEST(WebviewLinuxTest, ARendererThatEndsBringsThePageBack) {
  testing::TempDir dir;
  Window w = Open(dir);
  ASSERT_TRUE(w.main);
  ASSERT_TRUE(w.main->SetHtml("<!doctype html><script>window.__call(1, 'loaded', []);</script>"));
  RunUntil(*w.main, [&] { return Count(w.messages, "loaded") == 1; }, 20000);
  ASSERT_EQ(Count(w.messages, "loaded"), 1);
  webkit_web_view_terminate_web_process(View(*w.main));
  RunUntil(*w.main, [&] { return Count(w.messages, "loaded") == 2; }, 20000);
  EXPECT_EQ(Count(w.messages, "loaded"), 2) << "the page came back and called again";
}

}  // namespace
}  // namespace vantor::shell
