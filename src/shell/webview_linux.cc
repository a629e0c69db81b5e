// The main window on Linux: a GTK 3 window holding a WebKitGTK 4.1 view.
// Packages: libwebkit2gtk-4.1-dev, libgtk-3-dev.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

#include "base/files.h"
#include "base/secret.h"
#include "shell/test_note.h"
#include "shell/webview.h"
#include "shell/webview_host.h"

namespace vantor::shell {
namespace {

constexpr char kIconName[] = "app.vantor.VantorApp";

template <class T>
struct GFree {
  void operator()(T* p) const { g_object_unref(p); }
};
template <class T>
using GRef = std::unique_ptr<T, GFree<T>>;

struct GCharFree {
  void operator()(char* p) const { g_free(p); }
};

class GtkWebview final : public MainWindow {
 public:
  GtkWebview() : queue_([this] { return (idle_source_ = g_idle_add(RunQueued, this)) != 0; }) {}
  ~GtkWebview() override {
    queue_.Close();
    if (guint source = idle_source_.exchange(0); source != 0) g_source_remove(source);
    if (window_ != nullptr) gtk_widget_destroy(window_);
  }

  Result<void> Create(const WindowOptions& o) {
    ui_thread_ = std::this_thread::get_id();
    std::string data = o.data_folder.string();
    std::string cache = (o.data_folder / "cache").string();
    GRef<WebKitWebsiteDataManager> data_manager(webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
    GRef<WebKitWebContext> context(
        webkit_web_context_new_with_website_data_manager(data_manager.get()));
    content_ = webkit_user_content_manager_new();
    view_ = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(),
                                    "user-content-manager", content_, nullptr));
    if (view_ == nullptr) return Errorf("the web view could not be created");

    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view_));
    webkit_settings_set_enable_developer_extras(settings, o.developer_tools);
    webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
    // One small page needs no GPU compositing: drawing in software saves tens
    // of megabytes and avoids the blank views some GPU drivers give.
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    if (!o.developer_tools) {
      g_signal_connect(view_, "context-menu", G_CALLBACK(+[] { return TRUE; }), nullptr);
    }
    // The page never leaves itself: links and forms go to the browser through
    // the bridge, so any navigation but the page's own load is refused.
    g_signal_connect(view_, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(OnLoadChanged), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(OnWebProcessEnded), this);

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), o.title.c_str());
    // The icon the package installs in the icon theme, under the desktop
    // entry's name: the window lists show the app's own mark.
    gtk_window_set_icon_name(GTK_WINDOW(window_), kIconName);
    gtk_window_set_default_size(GTK_WINDOW(window_), o.width, o.height);
    gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
    gtk_container_add(GTK_CONTAINER(window_), view_);
    g_signal_connect(window_, "destroy", G_CALLBACK(OnDestroy), this);
    gtk_widget_show_all(window_);
    gtk_widget_grab_focus(view_);
    return Ok();
  }

  void Dispatch(std::function<void()> fn) override { queue_.Push(std::move(fn)); }

  void Evaluate(const std::string& script) override {
    if (view_ == nullptr) return;
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view_), script.data(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
#ifdef VANTOR_TEST_HOOKS
    TestNote("eval: " + script.substr(0, 300));
    RecordPageText();
#endif
  }

  Result<void> Bind(const std::string& name, std::function<void(std::string_view)> fn) override {
    ASSIGN_OR_RETURN(std::string script,
                     BindScript(name, "window.webkit.messageHandlers." + name + ".postMessage"));
    if (!webkit_user_content_manager_register_script_message_handler(content_, name.c_str())) {
      return Errorf("cannot bind the name %s", name.c_str());
    }
    messages_.Bind(std::move(fn));
    std::string signal = "script-message-received::" + name;
    g_signal_connect(content_, signal.c_str(), G_CALLBACK(OnScriptMessage), this);
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, user_script);
    webkit_user_script_unref(user_script);
#ifdef VANTOR_TEST_HOOKS
    // Test builds: one call of our own once the page is in, whatever the page
    // itself calls, so a test sees a reply go all the way round.
    std::string probe = "window." + name + "(987654321, 'version', []);";
    WebKitUserScript* probe_script =
        webkit_user_script_new(probe.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, probe_script);
    webkit_user_script_unref(probe_script);
#endif
    return Ok();
  }

  Result<void> SetHtml(const std::string& html) override {
    html_ = html;
    Load();
    return Ok();
  }

  Result<void> Run() override {
    if (window_ != nullptr) gtk_main();
    return Ok();
  }

  void Terminate() override {
    Dispatch([] { gtk_main_quit(); });
  }

  void Destroy() override {
    if (std::this_thread::get_id() == ui_thread_) {
      if (window_ != nullptr) gtk_widget_destroy(window_);
      return;
    }
    Dispatch([this] {
      if (window_ != nullptr) gtk_window_close(GTK_WINDOW(window_));
    });
  }

  void SetSize(int width, int height) override {
    if (window_ != nullptr) gtk_window_resize(GTK_WINDOW(window_), width, height);
  }

  void* NativeWindow() override { return window_; }

 private:
  // Our page, loaded anew: the only navigation the gate lets through.
  void Load() {
    if (view_ == nullptr) return;
    gate_.ExpectOwnLoad();
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view_), html_.c_str(), nullptr);
  }

  static gboolean RunQueued(gpointer self_ptr) {
    auto* self = static_cast<GtkWebview*>(self_ptr);
    self->idle_source_ = 0;
    self->queue_.RunQueued();
    return G_SOURCE_REMOVE;
  }

  static void OnDestroy(GtkWidget*, gpointer self_ptr) {
    auto* self = static_cast<GtkWebview*>(self_ptr);
    self->window_ = nullptr;
    self->view_ = nullptr;
    if (gtk_main_level() > 0) gtk_main_quit();
  }

  // WebKit gives navigations no ids: each navigation decision is a new one,
  // and the last let through is the one whose document is committed next.
  static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self_ptr) {
    auto* self = static_cast<GtkWebview*>(self_ptr);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      uint64_t navigation = ++self->navigations_;
      if (self->gate_.Admit(navigation)) {
        self->started_ = navigation;
        return FALSE;  // our page: WebKit goes on as it would
      }
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION ||
        type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;
  }

  static void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self_ptr) {
    auto* self = static_cast<GtkWebview*>(self_ptr);
    if (event == WEBKIT_LOAD_COMMITTED) {
      const char* uri = webkit_web_view_get_uri(view);
      self->gate_.Committed(self->started_, uri != nullptr ? uri : "");
    }
#ifdef VANTOR_TEST_HOOKS
    if (event == WEBKIT_LOAD_FINISHED) self->RecordPageText();
#endif
  }

  // The page's renderer ended: the page is loaded again, and the app, whose
  // state lives on this side, carries on.
  static void OnWebProcessEnded(WebKitWebView*, WebKitWebProcessTerminationReason,
                                gpointer self_ptr) {
    auto* self = static_cast<GtkWebview*>(self_ptr);
    self->gate_.Lost();
    self->Load();
  }

  static void OnScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result,
                              gpointer self_ptr) {
    auto* self = static_cast<GtkWebview*>(self_ptr);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;
    std::unique_ptr<char, GCharFree> text(jsc_value_to_string(value));
    std::string message(text.get());
    // A call may carry the vault password: leave no copy in this buffer.
    SecureWipe(text.get(), message.size());
    const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(self->view_));
    if (!self->gate_.FromPage(uri != nullptr ? uri : "")) {
      WipeString(message);
      return;
    }
    self->messages_.Deliver(message);
  }

#ifdef VANTOR_TEST_HOOKS
  // Test builds only: what the page shows, as text, written out after every
  // load and every script the bridge runs, so a test outside the process can
  // see it.
  void RecordPageText() {
    webkit_web_view_evaluate_javascript(
        WEBKIT_WEB_VIEW(view_), "document.body ? document.body.innerText : ''", -1, nullptr,
        nullptr, nullptr,
        +[](GObject* view, GAsyncResult* res, gpointer) {
          JSCValue* v =
              webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), res, nullptr);
          if (v == nullptr) return;
          std::unique_ptr<char, GCharFree> text(jsc_value_to_string(v));
          g_object_unref(v);
          (void)WriteFileAtomic(VANTOR_TEST_HOOKS "/page.txt", text.get());
        },
        nullptr);
  }
#endif

  std::thread::id ui_thread_;
  GtkWidget* window_ = nullptr;
  GtkWidget* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;  // owned by the view once made
  PageMessages messages_;
  PageGate gate_;
  std::string html_;          // our page, kept to load it again
  uint64_t navigations_ = 0;  // navigation decisions so far
  uint64_t started_ = 0;      // the last navigation let through

  std::atomic<guint> idle_source_ = 0;  // the pending run of the queue, if any
  DispatchQueue queue_;
};

}  // namespace

Result<std::unique_ptr<MainWindow>> NewMainWindow(const WindowOptions& options) {
  const char* failed = "the web view could not be opened";
  if (!gtk_init_check(nullptr, nullptr)) {
    return Wrap(Errorf("no display to open the window on"), failed);
  }
  auto w = std::make_unique<GtkWebview>();
  if (auto r = w->Create(options); !r) return Wrap(r.error(), failed);
  return std::unique_ptr<MainWindow>(std::move(w));
}

}  // namespace vantor::shell
