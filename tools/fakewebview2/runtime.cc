// A substitute for the WebView2 runtime's browser DLL (EmbeddedBrowserWebView
// .dll), so that the Windows program runs its real window under Wine, which
// has no runtime. It renders nothing. It answers as the runtime is published
// to answer: creation completes later on the UI thread's message loop, a
// destroyed parent aborts a creation in progress, a string navigation is
// limited to 2 MiB and shows as about:blank, a cancelled navigation keeps the
// page, an unhandled new window opens one, a dropped file asks for a new
// window, a renderer that ends leaves an error page, a browser process that
// ends closes the controller. The test drives it through its channel
// (channel.h): it plays the page (posting web messages), the user (links,
// drops, closing the window) and the failures; every call the program makes
// is recorded with its slot.
#include <windows.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "channel.h"
#include "published.h"

namespace fakewebview2 {
namespace {

constexpr UINT kTask = WM_APP + 1;
constexpr UINT kCommand = WM_APP + 2;
constexpr size_t kStringNavigationLimit = 2 * 1024 * 1024;  // bytes
const HRESULT kInvalidState = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);

std::string Utf8(const wchar_t* w) {
  if (w == nullptr) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  std::string s(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
  return s;
}

std::wstring Wide(const std::string& s) {
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(n, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

// Text handed out as the API does: allocated with CoTaskMemAlloc, the
// caller's to free.
HRESULT Out(const std::wstring& text, LPWSTR* out) {
  if (out == nullptr) return E_POINTER;
  size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (*out == nullptr) return E_OUTOFMEMORY;
  std::memcpy(*out, text.c_str(), bytes);
  return S_OK;
}

std::string Base64(const std::string& in) {
  static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < in.size(); i += 3) {
    unsigned v = static_cast<unsigned char>(in[i]) << 16;
    if (i + 1 < in.size()) v |= static_cast<unsigned char>(in[i + 1]) << 8;
    if (i + 2 < in.size()) v |= static_cast<unsigned char>(in[i + 2]);
    out += t[(v >> 18) & 63];
    out += t[(v >> 12) & 63];
    out += i + 1 < in.size() ? t[(v >> 6) & 63] : '=';
    out += i + 2 < in.size() ? t[v & 63] : '=';
  }
  return out;
}

// Long addresses (a string navigation's data: address) are cut in records.
std::string Short(const std::wstring& uri) {
  std::string s = Utf8(uri.c_str());
  return s.size() > 120 ? s.substr(0, 120) + "..." : s;
}

void Call(const char* iface, int slot, const char* method, Json args = Json::object()) {
  Record({{"t", "call"}, {"iface", iface}, {"slot", slot}, {"method", method}, {"args", args}});
}

void Note(const std::string& what, Json detail = Json::object()) {
  Json r = {{"t", "note"}, {"what", what}};
  r.update(detail);
  Record(r);
}

// A COM pointer holding one reference.
template <class T>
class Ref {
 public:
  Ref() = default;
  explicit Ref(T* p, bool add = true) : p_(p) {
    if (p_ != nullptr && add) p_->AddRef();
  }
  Ref(const Ref& o) : Ref(o.p_) {}
  Ref& operator=(Ref o) {
    std::swap(p_, o.p_);
    return *this;
  }
  ~Ref() {
    if (p_ != nullptr) p_->Release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// What every object of the runtime shares: a reference count and an answer
// to QueryInterface for the IIDs it implements (all through one vtable, as
// the interfaces derive from each other).
template <class I>
class Object : public I {
 public:
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~Object() = default;
  HRESULT Answer(REFIID riid, void** out, std::initializer_list<GUID> iids) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (IsEqualGUID(riid, IID_IUnknown)) {
      *out = static_cast<I*>(this);
    }
    for (const GUID& g : iids) {
      if (IsEqualGUID(riid, g)) *out = static_cast<I*>(this);
    }
    if (*out == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }

 private:
  std::atomic<ULONG> refs_{1};
};

// A handler the program gave, asked for its own IID as the runtime does;
// empty (and recorded) when it does not answer to it.
template <class T>
Ref<T> Take(IUnknown* handler, const GUID& iid, const char* what) {
  if (handler == nullptr) return {};
  void* p = nullptr;
  if (FAILED(handler->QueryInterface(iid, &p)) || p == nullptr) {
    Note("handler refused its IID", {{"handler", what}});
    return {};
  }
  return Ref<T>(static_cast<T*>(p), false);
}

// ---- The UI thread's own window: tasks, delayed tasks and commands. ----

HWND messages = nullptr;
std::map<UINT_PTR, std::function<void()>> timers;
UINT_PTR next_timer = 1;
void Command(const Json& c);

LRESULT CALLBACK MessageProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == kTask) {
    std::unique_ptr<std::function<void()>> fn(reinterpret_cast<std::function<void()>*>(lp));
    (*fn)();
    return 0;
  }
  if (msg == kCommand) {
    std::unique_ptr<Json> c(reinterpret_cast<Json*>(lp));
    Command(*c);
    return 0;
  }
  if (msg == WM_TIMER) {
    KillTimer(hwnd, wp);
    auto it = timers.find(wp);
    if (it != timers.end()) {
      auto fn = std::move(it->second);
      timers.erase(it);
      fn();
    }
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// Runs fn later on the UI thread, as the runtime's completions and events
// come: through the thread's message loop, never inside the call.
void Post(std::function<void()> fn, UINT delay_ms = 0) {
  if (delay_ms == 0) {
    PostMessageW(messages, kTask, 0,
                 reinterpret_cast<LPARAM>(new std::function<void()>(std::move(fn))));
    return;
  }
  UINT_PTR id = next_timer++;
  timers[id] = std::move(fn);
  SetTimer(messages, id, delay_ms, nullptr);
}

// ---- Event arguments. ----

class StartingArgs final : public Object<ICoreWebView2NavigationStartingEventArgs> {
 public:
  StartingArgs(std::wstring uri, bool user, UINT64 id)
      : uri_(std::move(uri)), user_(user), id_(id) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID r, void** o) override {
    return Answer(r, o, {iid::NavigationStartingArgs});
  }
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* v) override { return Out(uri_, v); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* v) override { return *v = user_, S_OK; }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* v) override { return *v = FALSE, S_OK; }
  HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* v) override { return *v = cancel_, S_OK; }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL v) override {
    Call("ICoreWebView2NavigationStartingEventArgs", 8, "put_Cancel", {{"cancel", v != 0}});
    cancel_ = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* v) override { return *v = id_, S_OK; }
  bool cancelled() const { return cancel_ != FALSE; }

 private:
  std::wstring uri_;
  BOOL user_;
  UINT64 id_;
  BOOL cancel_ = FALSE;
};

class LoadingArgs final : public Object<ICoreWebView2ContentLoadingEventArgs> {
 public:
  LoadingArgs(bool error, UINT64 id) : error_(error), id_(id) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID r, void** o) override {
    return Answer(r, o, {iid::ContentLoadingArgs});
  }
  HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* v) override { return *v = error_, S_OK; }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* v) override { return *v = id_, S_OK; }

 private:
  BOOL error_;
  UINT64 id_;
};

class CompletedArgs final : public Object<ICoreWebView2NavigationCompletedEventArgs> {
 public:
  CompletedArgs(bool ok, int status, UINT64 id) : ok_(ok), status_(status), id_(id) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID r, void** o) override {
    return Answer(r, o, {iid::NavigationCompletedArgs});
  }
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* v) override { return *v = ok_, S_OK; }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(int* v) override { return *v = status_, S_OK; }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* v) override { return *v = id_, S_OK; }

 private:
  BOOL ok_;
  int status_;
  UINT64 id_;
};

class DeferralObject final : public Object<ICoreWebView2Deferral> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID r, void** o) override {
    return Answer(r, o, {iid::Deferral});
  }
  HRESULT STDMETHODCALLTYPE Complete() override {
    Call("ICoreWebView2Deferral", 3, "Complete");
    return S_OK;
  }
};

class NewWindowArgs final : public Object<ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  NewWindowArgs(std::wstring uri, bool user) : uri_(std::move(uri)), user_(user) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID r, void** o) override {
    return Answer(r, o, {iid::NewWindowRequestedArgs});
  }
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* v) override { return Out(uri_, v); }
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* w) override {
    Call("ICoreWebView2NewWindowRequestedEventArgs", 4, "put_NewWindow", {{"given", w != nullptr}});
    given_ = w != nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** w) override { return *w = nullptr, S_OK; }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL v) override {
    Call("ICoreWebView2NewWindowRequestedEventArgs", 6, "put_Handled", {{"handled", v != 0}});
    handled_ = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* v) override { return *v = handled_, S_OK; }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* v) override { return *v = user_, S_OK; }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** d) override {
    Call("ICoreWebView2NewWindowRequestedEventArgs", 9, "GetDeferral");
    return *d = new DeferralObject(), S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures**) override {
    return E_NOTIMPL;
  }
  bool handled() const { return handled_ != FALSE; }
  bool given() const { return given_; }

 private:
  std::wstring uri_;
  BOOL user_;
  BOOL handled_ = FALSE;
  bool given_ = false;
};

class FailedArgs final : public Object<ICoreWebView2ProcessFailedEventArgs> {
 public:
  explicit FailedArgs(int kind) : kind_(kind) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID r, void** o) override {
    return Answer(r, o, {iid::ProcessFailedArgs});
  }
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(int* v) override { return *v = kind_, S_OK; }

 private:
  int kind_;
};

class MessageArgs final : public Object<ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  MessageArgs(std::wstring source, std::wstring json, std::wstring text)
      : source_(std::move(source)), json_(std::move(json)), text_(std::move(text)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID r, void** o) override {
    return Answer(r, o, {iid::WebMessageReceivedArgs});
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* v) override { return Out(source_, v); }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* v) override { return Out(json_, v); }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* v) override { return Out(text_, v); }

 private:
  std::wstring source_, json_, text_;
};

// ---- The browser: one controller's state, shared by its objects. ----

enum Event : int {
  kNavigationStarting,
  kContentLoading,
  kSourceChanged,
  kHistoryChanged,
  kNavigationCompleted,
  kFrameNavigationStarting,
  kFrameNavigationCompleted,
  kScriptDialogOpening,
  kPermissionRequested,
  kProcessFailed,
  kWebMessageReceived,
  kNewWindowRequested,
  kDocumentTitleChanged,
  kContainsFullScreenElementChanged,
  kWebResourceRequested,
  kWindowCloseRequested,
  kEventCount
};

struct EventInfo {
  const char* name;
  GUID handler;
};
const EventInfo kEvents[kEventCount] = {
    {"NavigationStarting", iid::NavigationStarting},
    {"ContentLoading", iid::ContentLoading},
    {"SourceChanged", iid::SourceChanged},
    {"HistoryChanged", iid::HistoryChanged},
    {"NavigationCompleted", iid::NavigationCompleted},
    {"FrameNavigationStarting", iid::NavigationStarting},
    {"FrameNavigationCompleted", iid::NavigationCompleted},
    {"ScriptDialogOpening", iid::ScriptDialogOpening},
    {"PermissionRequested", iid::PermissionRequested},
    {"ProcessFailed", iid::ProcessFailed},
    {"WebMessageReceived", iid::WebMessageReceived},
    {"NewWindowRequested", iid::NewWindowRequested},
    {"DocumentTitleChanged", iid::DocumentTitleChanged},
    {"ContainsFullScreenElementChanged", iid::ContainsFullScreenElementChanged},
    {"WebResourceRequested", iid::WebResourceRequested},
    {"WindowCloseRequested", iid::WindowCloseRequested},
};

class View;
class Controller;
class SettingsObject;

struct Browser {
  HWND parent = nullptr;
  HWND child = nullptr;  // the runtime's window inside the parent
  bool closed = false;
  Ref<ResultHandler> pending;  // the creation's completion, until it is called
  bool late = false;           // complete only once the parent is gone
  View* view = nullptr;        // owned by the controller
  SettingsObject* settings = nullptr;
  Controller* controller = nullptr;
  // Geometry.
  RECT bounds{};
  double scale = 1.0;
  BOOL visible = TRUE;
  BOOL allow_drop = TRUE;
  Color background{255, 255, 255, 255};
  int focus_moves = 0;
  // The document shown.
  std::wstring source = L"about:blank";
  UINT64 document = 0;
  UINT64 next_navigation = 0;
  std::wstring last_html;
  std::vector<std::pair<std::wstring, std::wstring>> scripts;  // id, script
  int next_script = 0;
  // Handlers by event, by token.
  std::map<INT64, Ref<EventHandler>> handlers[kEventCount];
  INT64 next_token = 1;
};

std::shared_ptr<Browser> current;  // the browser the test's commands go to
HWND last_parent = nullptr;        // the window the last controller was asked for
Json settings;                     // the test's settings for this run
int controller_failures = 0;       // creations still to fail

void Raise(Browser& b, Event e, IUnknown* sender, IUnknown* args) {
  std::vector<Ref<EventHandler>> copy;
  for (auto& [token, h] : b.handlers[e]) copy.push_back(h);
  Record({{"t", "event"}, {"name", kEvents[e].name}, {"handlers", copy.size()}});
  for (auto& h : copy) h->Invoke(sender, args);
}

HRESULT AddHandler(Browser& b, Event e, Handler* handler, Token* token, const char* iface,
                   int slot) {
  Call(iface, slot, (std::string("add_") + kEvents[e].name).c_str());
  if (b.closed) return kInvalidState;
  if (handler == nullptr || token == nullptr) return E_POINTER;
  auto h = Take<EventHandler>(handler, kEvents[e].handler, kEvents[e].name);
  if (!h) return E_NOINTERFACE;
  token->value = b.next_token++;
  b.handlers[e][token->value] = h;
  return S_OK;
}

HRESULT RemoveHandler(Browser& b, Event e, Token token, const char* iface, int slot) {
  Call(iface, slot, (std::string("remove_") + kEvents[e].name).c_str(), {{"token", token.value}});
  b.handlers[e].erase(token.value);
  return S_OK;
}

// ---- Settings. ----

class SettingsObject final : public Object<ICoreWebView2Settings3> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID r, void** o) override {
    return Answer(r, o, {iid::Settings, iid::Settings2, iid::Settings3});
  }
#define FAKE_BOOL_SETTING(name, get_slot)                                           \
  HRESULT STDMETHODCALLTYPE get_##name(BOOL* v) override {                          \
    if (v == nullptr) return E_POINTER;                                             \
    *v = values_.count(#name) ? values_[#name] : TRUE;                              \
    return S_OK;                                                                    \
  }                                                                                 \
  HRESULT STDMETHODCALLTYPE put_##name(BOOL v) override {                           \
    Call("ICoreWebView2Settings", get_slot + 1, "put_" #name, {{"value", v != 0}}); \
    values_[#name] = v;                                                             \
    return S_OK;                                                                    \
  }
  FAKE_BOOL_SETTING(IsScriptEnabled, 3)
  FAKE_BOOL_SETTING(IsWebMessageEnabled, 5)
  FAKE_BOOL_SETTING(AreDefaultScriptDialogsEnabled, 7)
  FAKE_BOOL_SETTING(IsStatusBarEnabled, 9)
  FAKE_BOOL_SETTING(AreDevToolsEnabled, 11)
  FAKE_BOOL_SETTING(AreDefaultContextMenusEnabled, 13)
  FAKE_BOOL_SETTING(AreHostObjectsAllowed, 15)
  FAKE_BOOL_SETTING(IsZoomControlEnabled, 17)
  FAKE_BOOL_SETTING(IsBuiltInErrorPageEnabled, 19)
  FAKE_BOOL_SETTING(AreBrowserAcceleratorKeysEnabled, 23)
#undef FAKE_BOOL_SETTING
  HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR* v) override { return Out(Wide(user_agent_), v); }
  HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR v) override {
    Call("ICoreWebView2Settings", 22, "put_UserAgent", {{"value", Utf8(v)}});
    user_agent_ = Utf8(v);
    return S_OK;
  }
  Json Values() const {
    Json out = Json::object();
    for (auto& [k, v] : values_) out[k] = v != 0;
    return out;
  }
  bool On(const char* name) const {
    auto it = values_.find(name);
    return it == values_.end() || it->second != 0;
  }

 private:
  std::map<std::string, BOOL> values_;
  std::string user_agent_ = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) Edg/130.0.2849.39";
};

// ---- The view. ----

#define FAKE_CLOSED_CHECK \
  if (b_->closed) return kInvalidState
#define FAKE_EVENT(name, add_slot)                                        \
  HRESULT STDMETHODCALLTYPE add_##name(Handler* h, Token* t) override {   \
    return AddHandler(*b_, k##name, h, t, "ICoreWebView2", add_slot);     \
  }                                                                       \
  HRESULT STDMETHODCALLTYPE remove_##name(Token t) override {             \
    return RemoveHandler(*b_, k##name, t, "ICoreWebView2", add_slot + 1); \
  }
#define FAKE_UNUSED(slot, name, ...)                     \
  HRESULT STDMETHODCALLTYPE name(__VA_ARGS__) override { \
    Call("ICoreWebView2", slot, #name);                  \
    return E_NOTIMPL;                                    \
  }

class View final : public Object<ICoreWebView2> {
 public:
  explicit View(std::shared_ptr<Browser> b) : b_(std::move(b)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID r, void** o) override {
    return Answer(r, o, {iid::WebView});
  }
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** s) override {
    Call("ICoreWebView2", 3, "get_Settings");
    FAKE_CLOSED_CHECK;
    b_->settings->AddRef();
    return *s = b_->settings, S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* v) override {
    Call("ICoreWebView2", 4, "get_Source");
    FAKE_CLOSED_CHECK;
    return Out(b_->source, v);
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    Call("ICoreWebView2", 5, "Navigate", {{"uri", Utf8(uri)}});
    FAKE_CLOSED_CHECK;
    Start(b_, uri, uri, true, "api");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override {
    std::string text = Utf8(html);
    Call("ICoreWebView2", 6, "NavigateToString", {{"html", text}, {"bytes", text.size()}});
    FAKE_CLOSED_CHECK;
    if (text.size() > kStringNavigationLimit ||
        settings.value("refuse_navigate_to_string", false)) {
      return E_INVALIDARG;
    }
    b_->last_html = html;
    Start(b_, L"data:text/html;charset=utf-8;base64," + Wide(Base64(text)), L"about:blank", true,
          "string");
    return S_OK;
  }
  FAKE_EVENT(NavigationStarting, 7)
  FAKE_EVENT(ContentLoading, 9)
  FAKE_EVENT(SourceChanged, 11)
  FAKE_EVENT(HistoryChanged, 13)
  FAKE_EVENT(NavigationCompleted, 15)
  FAKE_EVENT(FrameNavigationStarting, 17)
  FAKE_EVENT(FrameNavigationCompleted, 19)
  FAKE_EVENT(ScriptDialogOpening, 21)
  FAKE_EVENT(PermissionRequested, 23)
  FAKE_EVENT(ProcessFailed, 25)
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(LPCWSTR script,
                                                                Handler* done) override {
    Call("ICoreWebView2", 27, "AddScriptToExecuteOnDocumentCreated", {{"script", Utf8(script)}});
    FAKE_CLOSED_CHECK;
    auto handler = Take<TextHandler>(done, iid::AddScriptCompleted, "AddScriptCompleted");
    if (done != nullptr && !handler) return E_NOINTERFACE;
    std::wstring id = std::to_wstring(++b_->next_script);
    b_->scripts.emplace_back(id, script != nullptr ? script : L"");
    if (handler) Post([handler, id] { handler->Invoke(S_OK, id.c_str()); });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) override {
    Call("ICoreWebView2", 28, "RemoveScriptToExecuteOnDocumentCreated", {{"id", Utf8(id)}});
    std::erase_if(b_->scripts, [&](auto& s) { return s.first == id; });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, Handler* done) override {
    Call("ICoreWebView2", 29, "ExecuteScript",
         {{"script", Utf8(script)},
          {"document", b_->document},
          {"source", Utf8(b_->source.c_str())}});
    FAKE_CLOSED_CHECK;
    auto handler = Take<TextHandler>(done, iid::ExecuteScriptCompleted, "ExecuteScriptCompleted");
    if (done != nullptr && !handler) return E_NOINTERFACE;
    if (handler) Post([handler] { handler->Invoke(S_OK, L"null"); });
    return S_OK;
  }
  FAKE_UNUSED(30, CapturePreview, int, IStream*, Handler*)
  HRESULT STDMETHODCALLTYPE Reload() override {
    Call("ICoreWebView2", 31, "Reload");
    FAKE_CLOSED_CHECK;
    if (!b_->last_html.empty()) {
      Start(b_, L"data:text/html;charset=utf-8;base64," + Wide(Base64(Utf8(b_->last_html.c_str()))),
            L"about:blank", true, "reload");
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR m) override {
    Call("ICoreWebView2", 32, "PostWebMessageAsJson", {{"message", Utf8(m)}});
    return b_->closed ? kInvalidState : S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR m) override {
    Call("ICoreWebView2", 33, "PostWebMessageAsString", {{"message", Utf8(m)}});
    return b_->closed ? kInvalidState : S_OK;
  }
  FAKE_EVENT(WebMessageReceived, 34)
  FAKE_UNUSED(36, CallDevToolsProtocolMethod, LPCWSTR, LPCWSTR, Handler*)
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* v) override {
    return *v = GetCurrentProcessId(), S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* v) override { return *v = FALSE, S_OK; }
  HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* v) override { return *v = FALSE, S_OK; }
  FAKE_UNUSED(40, GoBack)
  FAKE_UNUSED(41, GoForward)
  FAKE_UNUSED(42, GetDevToolsProtocolEventReceiver, LPCWSTR,
              ICoreWebView2DevToolsProtocolEventReceiver**)
  HRESULT STDMETHODCALLTYPE Stop() override {
    Call("ICoreWebView2", 43, "Stop");
    return S_OK;
  }
  FAKE_EVENT(NewWindowRequested, 44)
  FAKE_EVENT(DocumentTitleChanged, 46)
  HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* v) override { return Out(L"", v); }
  HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR name, VARIANT*) override {
    Call("ICoreWebView2", 49, "AddHostObjectToScript", {{"name", Utf8(name)}});
    return b_->settings->On("AreHostObjectsAllowed") ? S_OK : E_ACCESSDENIED;
  }
  FAKE_UNUSED(50, RemoveHostObjectFromScript, LPCWSTR)
  HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override {
    Call("ICoreWebView2", 51, "OpenDevToolsWindow");
    return S_OK;
  }
  FAKE_EVENT(ContainsFullScreenElementChanged, 52)
  HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* v) override {
    return *v = FALSE, S_OK;
  }
  FAKE_EVENT(WebResourceRequested, 55)
  FAKE_UNUSED(57, AddWebResourceRequestedFilter, LPCWSTR, int)
  FAKE_UNUSED(58, RemoveWebResourceRequestedFilter, LPCWSTR, int)
  FAKE_EVENT(WindowCloseRequested, 59)

  // A navigation of the top document: NavigationStarting; cancelled, the
  // page stays and the navigation completes as cancelled; otherwise the
  // document changes (every document-created script runs in it), then
  // ContentLoading and NavigationCompleted.
  static void Start(std::shared_ptr<Browser> b, std::wstring uri, std::wstring committed, bool user,
                    std::string kind) {
    UINT64 id = ++b->next_navigation;
    Post([b, uri, committed, user, kind, id] {
      if (b->closed) return;
      View* v = b->view;
      Ref<StartingArgs> args(new StartingArgs(uri, user, id), false);
      Raise(*b, kNavigationStarting, v, args.get());
      Json rec = {{"t", "navigation"}, {"id", id}, {"kind", kind}, {"uri", Short(uri)}};
      if (args->cancelled() || b->closed) {
        rec["outcome"] = "cancelled";
        Record(rec);
        Ref<CompletedArgs> done(new CompletedArgs(false, kOperationCanceled, id), false);
        if (!b->closed) Raise(*b, kNavigationCompleted, v, done.get());
        return;
      }
      b->source = committed;
      b->document = id;
      rec["outcome"] = "committed";
      rec["source"] = Utf8(committed.c_str());
      Json scripts = Json::array();
      for (auto& [sid, s] : b->scripts) scripts.push_back(Utf8(s.c_str()));
      rec["scripts"] = scripts;
      Record(rec);
      Ref<LoadingArgs> loading(new LoadingArgs(false, id), false);
      Raise(*b, kContentLoading, v, loading.get());
      Ref<CompletedArgs> done(new CompletedArgs(true, 0, id), false);
      Raise(*b, kNavigationCompleted, v, done.get());
    });
  }

 private:
  std::shared_ptr<Browser> b_;
};
#undef FAKE_EVENT
#undef FAKE_UNUSED

// ---- The controller. ----

#define FAKE_CONTROLLER_EVENT(name, add_slot)                         \
  HRESULT STDMETHODCALLTYPE add_##name(Handler*, Token* t) override { \
    Call("ICoreWebView2Controller", add_slot, "add_" #name);          \
    FAKE_CLOSED_CHECK;                                                \
    if (t != nullptr) t->value = b_->next_token++;                    \
    return S_OK;                                                      \
  }                                                                   \
  HRESULT STDMETHODCALLTYPE remove_##name(Token) override {           \
    Call("ICoreWebView2Controller", add_slot + 1, "remove_" #name);   \
    return S_OK;                                                      \
  }

class Controller final : public Object<ICoreWebView2Controller4> {
 public:
  explicit Controller(std::shared_ptr<Browser> b) : b_(std::move(b)) {
    b_->controller = this;
    b_->settings = new SettingsObject();
    b_->view = new View(b_);
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID r, void** o) override {
    return Answer(r, o, {iid::Controller, iid::Controller2, iid::Controller3, iid::Controller4});
  }
  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* v) override { return *v = b_->visible, S_OK; }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL v) override {
    Call("ICoreWebView2Controller", 4, "put_IsVisible", {{"visible", v != 0}});
    FAKE_CLOSED_CHECK;
    b_->visible = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* r) override { return *r = b_->bounds, S_OK; }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT r) override {
    FAKE_CLOSED_CHECK;
    b_->bounds = r;
    b_->scale = Scale();
    Call("ICoreWebView2Controller", 6, "put_Bounds", Geometry());
    if (b_->child != nullptr) {
      MoveWindow(b_->child, r.left, r.top, r.right - r.left, r.bottom - r.top, FALSE);
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* v) override { return *v = 1.0, S_OK; }
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double v) override {
    Call("ICoreWebView2Controller", 8, "put_ZoomFactor", {{"zoom", v}});
    return S_OK;
  }
  FAKE_CONTROLLER_EVENT(ZoomFactorChanged, 9)
  HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT r, double zoom) override {
    Call("ICoreWebView2Controller", 11, "SetBoundsAndZoomFactor", {{"zoom", zoom}});
    return put_Bounds(r);
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(int reason) override {
    Call("ICoreWebView2Controller", 12, "MoveFocus", {{"reason", reason}});
    FAKE_CLOSED_CHECK;
    ++b_->focus_moves;
    return S_OK;
  }
  FAKE_CONTROLLER_EVENT(MoveFocusRequested, 13)
  FAKE_CONTROLLER_EVENT(GotFocus, 15)
  FAKE_CONTROLLER_EVENT(LostFocus, 17)
  FAKE_CONTROLLER_EVENT(AcceleratorKeyPressed, 19)
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* w) override { return *w = b_->parent, S_OK; }
  HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND w) override {
    Call("ICoreWebView2Controller", 22, "put_ParentWindow");
    FAKE_CLOSED_CHECK;
    b_->parent = w;
    if (b_->child != nullptr) SetParent(b_->child, w);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    Call("ICoreWebView2Controller", 23, "NotifyParentWindowPositionChanged");
    return b_->closed ? kInvalidState : S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    Call("ICoreWebView2Controller", 24, "Close");
    Shut(*b_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** v) override {
    Call("ICoreWebView2Controller", 25, "get_CoreWebView2");
    FAKE_CLOSED_CHECK;
    b_->view->AddRef();
    return *v = b_->view, S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(Color* c) override {
    return *c = b_->background, S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(Color c) override {
    Call("ICoreWebView2Controller2", 27, "put_DefaultBackgroundColor",
         {{"a", c.A}, {"r", c.R}, {"g", c.G}, {"b", c.B}});
    FAKE_CLOSED_CHECK;
    b_->background = c;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_RasterizationScale(double* v) override {
    return *v = b_->scale, S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_RasterizationScale(double v) override {
    Call("ICoreWebView2Controller3", 29, "put_RasterizationScale", {{"scale", v}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ShouldDetectMonitorScaleChanges(BOOL* v) override {
    return *v = TRUE, S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ShouldDetectMonitorScaleChanges(BOOL v) override {
    Call("ICoreWebView2Controller3", 31, "put_ShouldDetectMonitorScaleChanges",
         {{"value", v != 0}});
    return S_OK;
  }
  FAKE_CONTROLLER_EVENT(RasterizationScaleChanged, 32)
  HRESULT STDMETHODCALLTYPE get_BoundsMode(int* v) override { return *v = 0, S_OK; }
  HRESULT STDMETHODCALLTYPE put_BoundsMode(int v) override {
    Call("ICoreWebView2Controller3", 35, "put_BoundsMode", {{"mode", v}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_AllowExternalDrop(BOOL* v) override {
    return *v = b_->allow_drop, S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL v) override {
    Call("ICoreWebView2Controller4", 37, "put_AllowExternalDrop", {{"allow", v != 0}});
    FAKE_CLOSED_CHECK;
    b_->allow_drop = v;
    return S_OK;
  }

  // The monitor's scale, as the runtime takes it for its rasterization.
  double Scale() const {
    UINT dpi = b_->parent != nullptr ? GetDpiForWindow(b_->parent) : 0;
    return dpi != 0 ? dpi / 96.0 : 1.0;
  }
  Json Geometry() const {
    const RECT& r = b_->bounds;
    return {{"bounds", {r.left, r.top, r.right, r.bottom}},
            {"scale", b_->scale},
            {"css", {(r.right - r.left) / b_->scale, (r.bottom - r.top) / b_->scale}}};
  }

  // The browser is over: its handlers are let go and its window goes.
  static void Shut(Browser& b) {
    if (b.closed) return;
    b.closed = true;
    for (auto& list : b.handlers) list.clear();
    if (b.child != nullptr) {
      HWND child = b.child;
      b.child = nullptr;
      DestroyWindow(child);
    }
  }

 private:
  ~Controller() override {
    Shut(*b_);
    if (b_->view != nullptr) b_->view->Release();
    if (b_->settings != nullptr) b_->settings->Release();
    b_->view = nullptr;
    b_->settings = nullptr;
    b_->controller = nullptr;
  }
  std::shared_ptr<Browser> b_;
};
#undef FAKE_CONTROLLER_EVENT
#undef FAKE_CLOSED_CHECK

// Calls the creation's completion once, with a new controller on success.
void Complete(const std::shared_ptr<Browser>& b, HRESULT hr) {
  if (!b->pending) return;
  Ref<ResultHandler> handler = b->pending;
  b->pending = {};
  Record({{"t", "event"}, {"name", "ControllerCompleted"}, {"hr", static_cast<long>(hr)}});
  if (FAILED(hr)) {
    handler->Invoke(hr, nullptr);
    return;
  }
  current = b;
  auto* controller = new Controller(b);
  handler->Invoke(hr, controller);
  controller->Release();
}

// The runtime's window inside the parent: destroyed with it, which aborts a
// creation still under way before DestroyWindow returns.
LRESULT CALLBACK ChildProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_DESTROY) {
    auto* holder =
        reinterpret_cast<std::shared_ptr<Browser>*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (holder != nullptr) {
      std::shared_ptr<Browser> b = *holder;
      b->child = nullptr;
      if (b->pending) {
        if (b->late) {
          Note("parent gone; the controller comes late");
          Post([b] { Complete(b, S_OK); }, 300);
        } else {
          Complete(b, E_ABORT);
        }
      }
    }
  }
  if (msg == WM_NCDESTROY) {
    delete reinterpret_cast<std::shared_ptr<Browser>*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
  }
  if (msg == WM_ERASEBKGND) return 1;  // nothing is rendered
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// ---- The environment. ----

class Environment final : public Object<ICoreWebView2Environment> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID r, void** o) override {
    return Answer(r, o, {iid::Environment});
  }
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(HWND parent, Handler* done) override {
    Call("ICoreWebView2Environment", 3, "CreateCoreWebView2Controller");
    auto handler = Take<ResultHandler>(done, iid::ControllerCompleted, "ControllerCompleted");
    if (!handler) return done == nullptr ? E_POINTER : E_NOINTERFACE;
    if (!IsWindow(parent)) return HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE);
    last_parent = parent;
    auto b = std::make_shared<Browser>();
    b->parent = parent;
    b->pending = handler;
    // The runtime's own window is in the parent before the call returns.
    b->child = CreateWindowExW(0, L"FakeWebView2Child", L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0,
                               parent, nullptr, GetModuleHandleW(nullptr), nullptr);
    SetWindowLongPtrW(b->child, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(new std::shared_ptr<Browser>(b)));
    std::string mode = settings.value("controller", "normal");
    if (controller_failures > 0) {
      --controller_failures;
      Post([b] {
        if (b->child != nullptr) DestroyWindow(b->child);  // after: nothing left to abort
        Complete(b, E_FAIL);
      });
    } else if (mode == "late") {
      b->late = true;
    } else if (mode != "never") {
      Post([b] { Complete(b, S_OK); }, settings.value("controller_delay_ms", 0u));
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream*, int, LPCWSTR, LPCWSTR,
                                                      ICoreWebView2WebResourceResponse**) override {
    Call("ICoreWebView2Environment", 4, "CreateWebResourceResponse");
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* v) override {
    return Out(L"130.0.2849.39", v);
  }
  HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(Handler*, Token* t) override {
    if (t != nullptr) t->value = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(Token) override { return S_OK; }
};

// ---- The test's commands, on the UI thread. ----

void Message(Browser& b, const Json& c) {
  std::string text = c.value("message", "");
  std::wstring source = c.contains("source") ? Wide(c["source"].get<std::string>()) : b.source;
  if (!b.settings->On("IsWebMessageEnabled")) {
    Note("message not delivered: web messages are off");
    return;
  }
  Ref<MessageArgs> args(new MessageArgs(source, Wide(Json(text).dump()), Wide(text)), false);
  Raise(b, kWebMessageReceived, b.view, args.get());
}

void NewWindow(Browser& b, const std::wstring& uri, bool user, const std::string& cause) {
  Ref<NewWindowArgs> args(new NewWindowArgs(uri, user), false);
  Raise(b, kNewWindowRequested, b.view, args.get());
  std::string outcome = args->handled()               ? "handled"
                        : args->given()               ? "given a window"
                        : uri.rfind(L"file:", 0) == 0 ? "opened with the default program"
                                                      : "opened in a popup";
  Record({{"t", "new-window"}, {"cause", cause}, {"uri", Short(uri)}, {"outcome", outcome}});
}

void Fail(const std::shared_ptr<Browser>& b, int kind) {
  Ref<FailedArgs> args(new FailedArgs(kind), false);
  Raise(*b, kProcessFailed, b->view, args.get());
  if (kind == kBrowserProcessExited) {
    Note("browser process ended: the controller is closed");
    Controller::Shut(*b);
    return;
  }
  // A new renderer shows an error page in place of the document.
  Post([b] {
    if (b->closed) return;
    UINT64 id = ++b->next_navigation;
    b->document = id;
    Record({{"t", "navigation"}, {"id", id}, {"kind", "error page"}, {"outcome", "committed"}});
    Ref<LoadingArgs> loading(new LoadingArgs(true, id), false);
    Raise(*b, kContentLoading, b->view, loading.get());
  });
}

void Command(const Json& c) {
  std::string cmd = c.value("cmd", "");
  std::shared_ptr<Browser> b = current;
  if (cmd == "state") {
    Json s = {{"t", "state"}, {"has_browser", b != nullptr}};
    if (b) {
      s.update(
          {{"closed", b->closed},
           {"source", Utf8(b->source.c_str())},
           {"document", b->document},
           {"visible", b->visible != 0},
           {"allow_drop", b->allow_drop != 0},
           {"focus_moves", b->focus_moves},
           {"background", {b->background.A, b->background.R, b->background.G, b->background.B}},
           {"settings", b->settings ? b->settings->Values() : Json::object()},
           {"scripts", b->scripts.size()}});
      if (b->controller != nullptr) s.update(b->controller->Geometry());
    }
    s["id"] = c.value("id", 0);
    Record(s);
    return;
  }
  if (cmd == "parent-message") {
    // What the user does to the program's window (close it, choose in its
    // tray menu), sent as the window would receive it.
    PostMessageW(last_parent, c.value("msg", 0u), c.value("wparam", 0ull), c.value("lparam", 0ll));
    return;
  }
  if (!b || b->closed) {
    Note("command without a browser", {{"cmd", cmd}});
    return;
  }
  if (cmd == "post") {
    Message(*b, c);
  } else if (cmd == "navigate") {
    std::wstring uri = Wide(c.value("uri", ""));
    View::Start(b, uri, uri, c.value("user", true), "page");
  } else if (cmd == "new-window") {
    NewWindow(*b, Wide(c.value("uri", "")), c.value("user", true), "page");
  } else if (cmd == "drop") {
    std::wstring uri = Wide(c.value("uri", ""));
    if (!b->allow_drop) {
      Record({{"t", "drop"}, {"uri", Short(uri)}, {"outcome", "refused: external drop is off"}});
      return;
    }
    NewWindow(*b, uri, true, "drop");
  } else if (cmd == "fail") {
    Fail(b, c.value("kind", kRenderProcessExited));
  } else {
    Note("unknown command", {{"cmd", cmd}});
  }
}

void Register() {
  static bool done = [] {
    HINSTANCE self = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = MessageProc;
    wc.hInstance = self;
    wc.lpszClassName = L"FakeWebView2Messages";
    RegisterClassExW(&wc);
    wc.lpfnWndProc = ChildProc;
    wc.lpszClassName = L"FakeWebView2Child";
    RegisterClassExW(&wc);
    return true;
  }();
  (void)done;
}

}  // namespace
}  // namespace fakewebview2

using namespace fakewebview2;

// The runtime's entry, as the published loader calls it: creates an
// environment and hands it to the handler, later, on this thread's loop.
extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE
CreateWebViewEnvironmentWithOptionsInternal(bool check_running, int runtime_type,
                                            PCWSTR data_folder, IUnknown* options, IUnknown* done) {
  Register();
  if (messages == nullptr) {
    messages = CreateWindowExW(0, L"FakeWebView2Messages", L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                               nullptr, GetModuleHandleW(nullptr), nullptr);
    settings = Connect([](Json c) {
      PostMessageW(messages, kCommand, 0, reinterpret_cast<LPARAM>(new Json(std::move(c))));
    });
    controller_failures = settings.value("controller_failures", 0);
  }
  Call("runtime", 0, "CreateWebViewEnvironmentWithOptionsInternal",
       {{"check_running_instance", check_running},
        {"runtime_type", runtime_type},
        {"user_data_folder", Utf8(data_folder)},
        {"options", options != nullptr}});
  // The browser lives in a single-threaded apartment on the caller's thread.
  HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (com == RPC_E_CHANGED_MODE) return RPC_E_CHANGED_MODE;
  if (com == S_OK) {
    CoUninitialize();
    return CO_E_NOTINITIALIZED;
  }
  CoUninitialize();  // balances the probe's S_FALSE
  auto handler = Take<ResultHandler>(done, iid::EnvironmentCompleted, "EnvironmentCompleted");
  if (!handler) return done == nullptr ? E_POINTER : E_NOINTERFACE;
  Post([handler] {
    auto* environment = new Environment();
    handler->Invoke(S_OK, environment);
    environment->Release();
  });
  return S_OK;
}
