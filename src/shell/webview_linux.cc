// The main window on Linux: a GTK 3 window holding a WebKitGTK 4.1 view.
// Packages: libwebkit2gtk-4.1-dev, libgtk-3-dev.
//
// The page is served at an origin of its own: a URI scheme of ours
// registered on the view's web context (WebKitGTK has no way to answer
// requests for an https origin, as WebView2 does), marked secure so the page
// is a secure context as it would be over https, and answered from memory.
// The page's way in runs in a script world of its own, in the top frame
// only: a frame's document, whatever its origin, has no way to post to the
// native side.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include "base/files.h"
#include "base/secret.h"
#include "shell/test_note.h"
#include "shell/webview.h"
#include "shell/webview_host.h"

namespace vantor::shell {
namespace {

constexpr char kScheme[] = "vantor";
constexpr char kOrigin[] = "vantor://app";
// The script world that alone may post to the native side.
constexpr char kWorld[] = "vantor-bridge";
constexpr char kIconName[] = "app.vantor.VantorApp";
// Seconds between the page process's measures of its own memory (WebKit's
// default is 30).
constexpr double kMemoryPoll = 300;

template <class T>
struct GFree {
  void operator()(T* p) const { g_object_unref(p); }
};
template <class T>
using GRef = std::unique_ptr<T, GFree<T>>;

struct GCharFree {
  void operator()(char* p) const { g_free(p); }
};

class GtkWebview;

// What the web context's request handler holds: the window while it lives.
// The context may outlive the window by a little (the web process is let go
// asynchronously); a request that comes then finds nothing.
struct Link {
  GtkWebview* window = nullptr;
};

// The event the top document's __call sends its message by, and the world
// that relays it: the page's own scripts see the one, never the other.
std::string Relay(const std::string& name) { return "vantor-bridge-" + name; }

class GtkWebview final : public MainWindow {
 public:
  GtkWebview()
      : link_(std::make_shared<Link>()),
        rule_(kOrigin),
        queue_([this] { return (idle_source_ = g_idle_add(RunQueued, this)) != 0; }) {
    link_->window = this;
  }
  ~GtkWebview() override {
    link_->window = nullptr;
    queue_.Close();
    if (guint source = idle_source_.exchange(0); source != 0) g_source_remove(source);
    if (hang_source_ != 0) g_source_remove(hang_source_);
#ifdef VANTOR_TEST_HOOKS
    if (hooks_monitor_ != nullptr) g_object_unref(hooks_monitor_);
#endif
    if (window_ != nullptr) gtk_widget_destroy(window_);
  }

  Result<void> Create(const WindowOptions& o) {
    ui_thread_ = std::this_thread::get_id();
    std::string data = o.data_folder.string();
    std::string cache = (o.data_folder / "cache").string();
    GRef<WebKitWebsiteDataManager> data_manager(webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
    // The page's process measures its own memory at this interval, reading
    // all of its mappings each time; one small page has no use for doing it
    // twice a minute while the app sits in the tray.
    WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_poll_interval(pressure, kMemoryPoll);
    GRef<WebKitWebContext> context(WEBKIT_WEB_CONTEXT(
        g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data_manager.get(),
                     "memory-pressure-settings", pressure, nullptr)));
    webkit_memory_pressure_settings_free(pressure);
    webkit_web_context_register_uri_scheme(
        context.get(), kScheme, OnRequest, new std::shared_ptr<Link>(link_),
        +[](gpointer p) { delete static_cast<std::shared_ptr<Link>*>(p); });
    webkit_security_manager_register_uri_scheme_as_secure(
        webkit_web_context_get_security_manager(context.get()), kScheme);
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
    // the bridge, so any navigation but to our page is refused.
    g_signal_connect(view_, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(OnLoadChanged), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(OnLoadFailed), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(OnWebProcessEnded), this);
    g_signal_connect(view_, "notify::is-web-process-responsive", G_CALLBACK(OnResponsive), this);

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
#ifdef VANTOR_TEST_HOOKS
    WatchHooks();
#endif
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
    // The page's world: __call hands its message to the relay as an event on
    // the top document, which a frame of another origin cannot reach.
    std::string event = Relay(name);
    ASSIGN_OR_RETURN(std::string script,
                     BindScript(name, "(function (m) { document.dispatchEvent(new CustomEvent('" +
                                          event + "', {detail: m})); })"));
    if (!webkit_user_content_manager_register_script_message_handler_in_world(
            content_, name.c_str(), kWorld)) {
      return Errorf("cannot bind the name %s", name.c_str());
    }
    messages_.Bind(std::move(fn));
    std::string signal = "script-message-received::" + name;
    g_signal_connect(content_, signal.c_str(), G_CALLBACK(OnScriptMessage), this);
    // The relay: the one script that sees the handler, in the top frame alone.
    std::string relay = "document.addEventListener('" + event +
                        "', function (e) { if (typeof e.detail === 'string') "
                        "window.webkit.messageHandlers." +
                        name + ".postMessage(e.detail); });";
    AddScript(relay, kWorld, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START);
    AddScript(script, nullptr, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START);
#ifdef VANTOR_TEST_HOOKS
    // Test builds: one call of our own once the page is in, whatever the page
    // itself calls, so a test sees a reply go all the way round.
    AddScript("window." + name + "(987654321, 'version', []);", nullptr,
              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END);
#endif
    return Ok();
  }

  Result<void> SetPage(ServedPage page) override {
    page_ = std::move(page);
    Load();
    return Ok();
  }

  Result<void> Run() override {
    if (window_ != nullptr) gtk_main();
    if (lost_) return ErrPageNotShown;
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
  void AddScript(const std::string& source, const char* world, WebKitUserScriptInjectionTime when) {
    WebKitUserScript* script =
        world != nullptr
            ? webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               when, world, nullptr, nullptr)
            : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, when,
                                     nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, script);
    webkit_user_script_unref(script);
  }

  // Our page, loaded anew from our origin.
  void Load() {
    if (view_ != nullptr) webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view_), rule_.Address().c_str());
  }

  // Something other than our page showed: ours again, while tries are left;
  // then the window ends and says so.
  void BringBack(const char* what) {
    TestNote(std::string("page: ") + what + ", loading ours again");
    if (rule_.Reload()) {
      Load();
      return;
    }
    lost_ = true;
    if (window_ != nullptr) gtk_widget_destroy(window_);
  }

  // A request for our origin: the file from memory, or "not found"; never
  // anything from outside.
  static void OnRequest(WebKitURISchemeRequest* request, gpointer link_ptr) {
    GtkWebview* self = (*static_cast<std::shared_ptr<Link>*>(link_ptr))->window;
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    std::optional<std::string_view> path;
    if (self != nullptr && uri != nullptr) path = self->rule_.PathAt(uri);
    if (!path) {
      GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "refused");
      webkit_uri_scheme_request_finish_error(request, e);
      g_error_free(e);
      return;
    }
    const PageFile* file = self->page_.Find(*path);
    if (file == nullptr) {
      self->rule_.NotServed();
      TestNote("page: not served: " + std::string(uri));
    }
    GBytes* bytes = file != nullptr ? g_bytes_new(file->body.data(), file->body.size())
                                    : g_bytes_new(nullptr, 0);
    gsize size = g_bytes_get_size(bytes);
    GRef<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size));
    webkit_uri_scheme_response_set_status(response, file != nullptr ? 200 : 404,
                                          file != nullptr ? "OK" : "Not Found");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : ResponseHeaders(file, self->page_.policy)) {
      soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    webkit_uri_scheme_response_set_content_type(
        response, soup_message_headers_get_one(headers, "Content-Type"));
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes them
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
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

  static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self_ptr) {
    auto* self = static_cast<GtkWebview*>(self_ptr);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (self->rule_.Navigation(uri != nullptr ? uri : "")) return FALSE;  // WebKit goes on
      TestNote("page: refused navigation to " + std::string(uri != nullptr ? uri : ""));
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      // Our page opens nothing; not even itself.
      TestNote("page: refused a new window");
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;
  }

  static void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self_ptr) {
    auto* self = static_cast<GtkWebview*>(self_ptr);
    const char* uri = webkit_web_view_get_uri(view);
    bool ours = self->rule_.IsPage(uri != nullptr ? uri : "");
    if (event == WEBKIT_LOAD_COMMITTED && !ours) self->BringBack("another document showed");
    if (event == WEBKIT_LOAD_FINISHED && ours) {
      self->rule_.Shown();
      if (std::string told = self->hang_.Loaded(); !told.empty()) self->Evaluate(told);
#ifdef VANTOR_TEST_HOOKS
      self->RecordPageText();
#endif
    }
  }

  // A load of ours that failed would show WebKit's error page at our
  // address: it is not shown, and ours is tried again.
  static gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError*,
                               gpointer self_ptr) {
    auto* self = static_cast<GtkWebview*>(self_ptr);
    if (!self->rule_.IsPage(uri != nullptr ? uri : "")) return FALSE;
    self->BringBack("our page did not load");
    return TRUE;
  }

  // The page's renderer ended (or was ended because the page stopped
  // answering): the page is loaded again in a new one, and the app, whose
  // state lives on this side, carries on.
  static void OnWebProcessEnded(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                gpointer self_ptr) {
    auto* self = static_cast<GtkWebview*>(self_ptr);
    if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API) self->StopTiming();
    self->Load();
  }

  // WebKit finds the page unresponsive when the web process leaves input
  // unanswered for some seconds; it says so again once it answers.
  static void OnResponsive(GObject*, GParamSpec*, gpointer self_ptr) {
    auto* self = static_cast<GtkWebview*>(self_ptr);
    if (self->view_ == nullptr) return;
    if (webkit_web_view_get_is_web_process_responsive(WEBKIT_WEB_VIEW(self->view_))) {
      self->StopTiming();
      return;
    }
    uint64_t hang = self->hang_.Stopped();
    if (hang == 0) return;
    TestNote("page: stopped answering");
    self->hang_source_ = g_timeout_add_seconds(
        static_cast<guint>(HangWatch::kHangLimit.count()),
        +[](gpointer p) -> gboolean {
          auto* self = static_cast<GtkWebview*>(p);
          self->hang_source_ = 0;
          if (self->hang_.Overdue(self->hang_number_) && self->view_ != nullptr) {
            TestNote("page: still not answering, loading it again");
            webkit_web_view_terminate_web_process(WEBKIT_WEB_VIEW(self->view_));
          }
          return G_SOURCE_REMOVE;
        },
        self);
    self->hang_number_ = hang;
  }

  void StopTiming() {
    hang_.Answered();
    if (hang_source_ != 0) g_source_remove(hang_source_);
    hang_source_ = 0;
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
    const char* uri =
        self->view_ != nullptr ? webkit_web_view_get_uri(WEBKIT_WEB_VIEW(self->view_)) : nullptr;
    if (!self->rule_.Message(uri != nullptr ? uri : "")) {
      TestNote("page: refused a message from " + std::string(uri != nullptr ? uri : ""));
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

  // Test builds only: a script a test puts in the hooks folder as run.js is
  // run in the page (as the page itself would run it) and removed, so a test
  // can play the page's calls and make it stop answering.
  void WatchHooks() {
    GRef<GFile> folder(g_file_new_for_path(VANTOR_TEST_HOOKS));
    hooks_monitor_ = g_file_monitor_directory(folder.get(), G_FILE_MONITOR_NONE, nullptr, nullptr);
    if (hooks_monitor_ == nullptr) return;
    g_signal_connect(hooks_monitor_, "changed", G_CALLBACK(OnHooksChanged), this);
  }
  static void OnHooksChanged(GFileMonitor*, GFile* file, GFile*, GFileMonitorEvent event,
                             gpointer self_ptr) {
    auto* self = static_cast<GtkWebview*>(self_ptr);
    if (event != G_FILE_MONITOR_EVENT_CREATED && event != G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT) {
      return;
    }
    std::unique_ptr<char, GCharFree> name(g_file_get_basename(file));
    if (std::strcmp(name.get(), "run.js") != 0) return;
    std::unique_ptr<char, GCharFree> path(g_file_get_path(file));
    auto script = ReadFile(path.get());
    if (!script || self->view_ == nullptr) return;
    std::remove(path.get());
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(self->view_), script->data(),
                                        static_cast<gssize>(script->size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }
  GFileMonitor* hooks_monitor_ = nullptr;
#endif

  std::shared_ptr<Link> link_;
  std::thread::id ui_thread_;
  GtkWidget* window_ = nullptr;
  GtkWidget* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;  // owned by the view once made
  PageMessages messages_;
  PageRule rule_;
  ServedPage page_;
  HangWatch hang_;
  uint64_t hang_number_ = 0;  // the hang being timed
  guint hang_source_ = 0;     // its timeout, if any
  bool lost_ = false;         // our page could not be brought back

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
