// The Linux main window's web view on an X display (run under xvfb-run): the
// page is served at its own origin with its policy as a header, it cannot
// leave itself, no document but ours gets a way in (not a frame, not a
// foreign scheme), a renderer that ends brings the page back, and a page
// stuck in a loop is loaded again and told so.
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "shell/webview.h"
#include "support/temp_dir.h"

namespace vantor::shell {
namespace {

constexpr char kPage[] = "vantor://app/";

struct Window {
  std::unique_ptr<MainWindow> main;
  std::vector<std::string> methods;   // the methods the page called
  std::vector<std::string> messages;  // and the whole messages
};

// A page of one document, with no policy unless one is given.
ServedPage Document(std::string html, std::string policy = "") {
  return ServedPage{{{"/", "text/html; charset=utf-8", std::move(html)}}, std::move(policy)};
}

// A window with the page's way in bound, showing `page`.
Window Open(const testing::TempDir& dir, ServedPage page) {
  Window w;
  auto main = NewMainWindow({.title = "Vantor App test",
                             .width = 440,
                             .height = 700,
                             .data_folder = dir.Path() / "webview"});
  EXPECT_TRUE(main) << main.error().Message();
  if (!main) return w;
  w.main = std::move(*main);
  auto bound = w.main->Bind("__call", [&w](std::string_view m) {
    w.messages.emplace_back(m);
    auto at = m.find("\"method\":\"");
    if (at == std::string_view::npos) return;
    at += 10;
    w.methods.emplace_back(m.substr(at, m.find('"', at) - at));
  });
  EXPECT_TRUE(bound) << bound.error().Message();
  auto shown = w.main->SetPage(std::move(page));
  EXPECT_TRUE(shown) << shown.error().Message();
  return w;
}

// Runs the window's loop until `done` holds (looked at every 20 ms) or
// `limit_ms` have passed: a bound, never a wait of its own.
void RunUntil(MainWindow& main, std::function<bool()> done, int limit_ms) {
  struct Watch {
    MainWindow& main;
    std::function<bool()> done;
    gint64 until;
    bool over = false;
  } watch{main, std::move(done), g_get_monotonic_time() + limit_ms * 1000LL};
  guint source = g_timeout_add(
      20,
      +[](gpointer p) -> gboolean {
        auto* w = static_cast<Watch*>(p);
        if (!w->done() && g_get_monotonic_time() < w->until) return G_SOURCE_CONTINUE;
        w->main.Terminate();
        w->over = true;
        return G_SOURCE_REMOVE;
      },
      &watch);
  (void)main.Run();
  if (!watch.over) g_source_remove(source);
}

int Count(const std::vector<std::string>& v, const std::string& s) {
  return static_cast<int>(std::count(v.begin(), v.end(), s));
}

WebKitWebView* View(MainWindow& main) {
  return WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(main.NativeWindow())));
}

// One round trip through the page after everything it did: its messages
// and the navigations it asked for reach this side in order, so whatever the
// page tried before is decided by the time this comes back.
void RoundTrip(Window& w) {
  int before = Count(w.methods, "round trip");
  w.main->Evaluate("window.__call(0, 'round trip', []);");
  RunUntil(*w.main, [&] { return Count(w.methods, "round trip") > before; }, 20000);
  ASSERT_GT(Count(w.methods, "round trip"), before) << "the page no longer answers";
  std::erase(w.methods, "round trip");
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
  int Requests() const { return requests_; }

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
        ++requests_;
        std::string_view r(request, static_cast<size_t>(got));
        auto from = r.find(' ') + 1;
        path = std::string(r.substr(from + 1, r.find(' ', from) - from - 1));
      }
      std::string body = "<!doctype html><script>window.__call && window.__call(9, '" + path +
                         "', []);"
                         "try { window.webkit.messageHandlers.__call.postMessage("
                         "JSON.stringify({id: 9, method: 'posted " +
                         path + "', args: []})); } catch (e) {}</script>";
      std::string reply = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\n\r\n" + body;
      (void)!write(c, reply.data(), reply.size());
      close(c);
    }
  }
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_ = false;
  std::atomic<int> requests_ = 0;
  std::thread thread_;
};

// Each row: what our page tries once it has called in, and the methods that
// must have reached this side by the round trip after it (its own calls,
// never one of a document it reached).
TEST(WebviewLinuxTest, ThePageNeverLeavesItselfAndOnlyItCallsIn) {
  ForeignSite site;
  const std::string s = site.Origin();
  // A frame's own document posts straight to the handler, and through the
  // way in, should either be there in it.
  const std::string frame_poster =
      "try { window.webkit.messageHandlers.__call.postMessage("
      "JSON.stringify({id: 8, method: 'from a frame', args: []})); } catch (e) {}"
      "try { window.__call(8, 'frame way in', []); } catch (e) {}";
  struct Row {
    const char* name;
    std::string act;
    std::vector<std::string> want;
  } rows[] = {
      {"a link to a site", "location.href = '" + s + "/navigated';", {"loaded", "still here"}},
      {"a new window", "window.open('" + s + "/opened');", {"loaded", "still here"}},
      {"a link to a new window",
       "const a = document.createElement('a'); a.href = '" + s +
           "/clicked'; a.target = '_blank'; document.body.appendChild(a); a.click();",
       {"loaded", "still here"}},
      {"a form posted to a site",
       "const f = document.createElement('form'); f.action = '" + s +
           "/posted'; f.method = 'post'; document.body.appendChild(f); f.submit();",
       {"loaded", "still here"}},
      {"a foreign scheme: data",
       "location.href = 'data:text/html,<script>window.__call(7, \"data page\", [])<\\/script>';",
       {"loaded", "still here"}},
      {"a foreign scheme: file",
       "location.href = 'file:///etc/hostname';",
       {"loaded", "still here"}},
      {"a foreign scheme: about:blank", "location.href = 'about:blank';", {"loaded", "still here"}},
      {"another path of our origin", "location.href = '/other.html';", {"loaded", "still here"}},
      {"a message from a frame of our origin",
       "const f = document.createElement('iframe'); document.body.appendChild(f);"
       "const d = f.contentWindow.document; const p = d.createElement('script');"
       "p.textContent = \"" +
           frame_poster + "\"; d.documentElement.appendChild(p);",
       {"loaded", "still here"}},
      {"a frame of a foreign site",
       "const f = document.createElement('iframe'); f.src = '" + s +
           "/framed'; document.body.appendChild(f);",
       {"loaded", "still here"}},
      {"a reload",
       "if (window.name !== 'reloaded') { window.name = 'reloaded'; location.reload();"
       "  await new Promise(() => {}); }",
       {"loaded", "loaded", "still here"}},
  };
  for (auto& row : rows) {
    SCOPED_TRACE(row.name);
    testing::TempDir dir;
    Window w = Open(dir, Document("<!doctype html><body><script>\n"
                                  "window.__call(1, 'loaded', []);\n"
                                  "(async () => { " +
                                  row.act +
                                  " })().then(() => window.__call(2, 'still here', []));\n"
                                  "</script></body>"));
    ASSERT_TRUE(w.main);
    RunUntil(*w.main, [&] { return Count(w.methods, "still here") == 1; }, 20000);
    RoundTrip(w);
    EXPECT_EQ(w.methods, row.want);
    EXPECT_STREQ(webkit_web_view_get_uri(View(*w.main)), kPage) << "our page is still shown";
  }
  EXPECT_EQ(site.Requests(), 0) << "nothing reached the foreign site";
}

TEST(WebviewLinuxTest, ServesItsFilesFromMemoryWithThePolicyAsAHeader) {
  testing::TempDir dir;
  ServedPage page = Document(
      "<!doctype html><body><script>window.__call(1, 'inline', []);</script>"
      "<script src=\"ours.js\"></script>"
      "<script src=\"missing.js\" onerror=\"window.__call(3, 'missing', [])\"></script>"
      "<script src=\"missing.js\"></script><script>window.__call(4, 'end', []);</script>"
      "</body>",
      // The header alone: our own files run, no inline script does.
      "default-src 'none'; script-src 'self'");
  page.files.push_back({"/ours.js", "text/javascript", "window.__call(2, 'from a file', []);"});
  Window w = Open(dir, std::move(page));
  ASSERT_TRUE(w.main);
  RunUntil(*w.main, [&] { return Count(w.methods, "from a file") == 1; }, 20000);
  RoundTrip(w);
  EXPECT_EQ(w.methods, std::vector<std::string>{"from a file"})
      << "the header's policy holds: no inline script ran, and a file not served loaded nothing";
}

TEST(WebviewLinuxTest, ARendererThatEndsBringsThePageBack) {
  testing::TempDir dir;
  Window w = Open(dir, Document("<!doctype html><script>window.__call(1, 'loaded', []);</script>"));
  ASSERT_TRUE(w.main);
  RunUntil(*w.main, [&] { return Count(w.methods, "loaded") == 1; }, 20000);
  ASSERT_EQ(Count(w.methods, "loaded"), 1);
  webkit_web_view_terminate_web_process(View(*w.main));
  RunUntil(*w.main, [&] { return Count(w.methods, "loaded") == 2; }, 20000);
  EXPECT_EQ(Count(w.methods, "loaded"), 2) << "the page came back and called again";
}

// A key the page never answers: WebKit finds its process unresponsive when
// input goes unanswered.
void PressKey(MainWindow& main) {
  GtkWidget* view = GTK_WIDGET(View(main));
  GdkEvent* key = gdk_event_new(GDK_KEY_PRESS);
  key->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(view)));
  key->key.keyval = GDK_KEY_a;
  key->key.time = GDK_CURRENT_TIME;
  gdk_event_set_device(
      key, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
  gtk_widget_event(view, key);
  gdk_event_free(key);
}

TEST(WebviewLinuxTest, APageStuckInALoopIsLoadedAgainAndToldOnce) {
  testing::TempDir dir;
  Window w = Open(dir, Document("<!doctype html><script>\n"
                                "window.__reloaded = t => window.__call(3, 'told', [t]);\n"
                                "window.__call(1, 'loaded', []);\n"
                                "</script>"));
  ASSERT_TRUE(w.main);
  RunUntil(*w.main, [&] { return Count(w.methods, "loaded") == 1; }, 20000);
  ASSERT_EQ(Count(w.methods, "loaded"), 1);
  w.main->Evaluate("setTimeout(() => { for (;;) {} }, 0);");
  RoundTrip(w);  // answered before the loop starts
  PressKey(*w.main);
  // WebKit takes some seconds to call it unresponsive, the window
  // HangWatch::kHangLimit more; the bound is a failure limit only.
  gint64 stuck = g_get_monotonic_time();
  RunUntil(*w.main, [&] { return Count(w.methods, "told") == 1; }, 60000);
  double took = (g_get_monotonic_time() - stuck) / 1e6;
  EXPECT_EQ(Count(w.methods, "loaded"), 2) << "loaded again, after " << took << " s";
  ASSERT_EQ(Count(w.methods, "told"), 1) << "told, after " << took << " s";
  EXPECT_NE(w.messages.back().find("A tela travou e foi recarregada."), std::string::npos)
      << w.messages.back();
  std::printf("the stuck page was back after %.1f s\n", took);
  RoundTrip(w);
  EXPECT_EQ(Count(w.methods, "told"), 1) << "told once";
}

}  // namespace
}  // namespace vantor::shell
