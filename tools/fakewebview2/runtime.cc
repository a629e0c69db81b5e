// A substitute for the WebView2 runtime's browser DLL (EmbeddedBrowserWebView
// .dll), so that the Windows program runs its real window under Wine, which
// has no runtime. It renders nothing and runs no script. It answers as the
// runtime is published (or reported) to answer: creation completes later on
// the UI thread's message loop, a destroyed parent aborts a creation in
// progress; a request matching a web-resource filter raises
// WebResourceRequested and takes the response the handler made with
// CreateWebResourceResponse (a document's own files are requested once it
// is shown), and one it leaves unanswered goes to the network, where a name
// under "localhost" finds nothing; a string navigation is limited to the
// 1,572,834 characters a real runtime takes and shows as about:blank, and a
// relative link in it raises no NavigationStarting; a cancelled navigation
// keeps the page, but an about:blank one ignores the cancel; an unhandled new
// window opens one, a dropped file asks for a new window; a renderer that
// ends is followed by the runtime's own navigation to an error page; a page
// that stops answering holds its scripts' completions and is reported
// unresponsive every few seconds until it answers or a navigation replaces
// it; a browser process that ends closes the controller. The test drives it
// through its channel (channel.h): it plays the page (posting web messages,
// following links, stopping), the user (links, drops, closing the window)
// and the failures; every call the program makes is recorded with its slot.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cwctype>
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
// The longest string page a real runtime takes, in UTF-16 characters
// (measured; a longer one is refused with E_INVALIDARG).
constexpr size_t kStringNavigationLimit = 1572834;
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

// The version this runtime's file states (version.rc).
constexpr char kFileVersion[] = "130.0.2849.39";

// Where this runtime was loaded from.
std::wstring OwnPath() {
  HMODULE self = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&OwnPath), &self);
  std::wstring path(MAX_PATH, L'\0');
  path.resize(GetModuleFileNameW(self, path.data(), static_cast<DWORD>(path.size())));
  return path;
}

// The version it answers: an installed runtime's is its folder's name
// (<version>\EBWebView\x64\EmbeddedBrowserWebView.dll), a fixed one's its file's.
std::string OwnVersion() {
  std::wstring path = OwnPath();
  for (int up = 0; up < 3 && !path.empty(); ++up) path = path.substr(0, path.find_last_of(L'\\'));
  std::wstring folder = path.substr(path.find_last_of(L'\\') + 1);
  if (!folder.empty() && iswdigit(folder[0]) && folder.find(L'.') != std::wstring::npos) {
    return Utf8(folder.c_str());
  }
  return kFileVersion;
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

// Header lines as the runtime keeps them: names compared without case, in
// the order given.
using HeaderList = std::vector<std::pair<std::wstring, std::wstring>>;

bool SameName(const std::wstring& a, const std::wstring& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](wchar_t x, wchar_t y) { return towlower(x) == towlower(y); });
}

// "Name: value" lines, separated by CR LF, as CreateWebResourceResponse
// takes them.
HeaderList ParseHeaders(const wchar_t* text) {
  HeaderList out;
  std::wstring all = text != nullptr ? text : L"";
  size_t at = 0;
  while (at < all.size()) {
    size_t end = all.find(L"\r\n", at);
    if (end == std::wstring::npos) end = all.size();
    std::wstring line = all.substr(at, end - at);
    at = end + 2;
    size_t colon = line.find(L':');
    if (colon == std::wstring::npos) continue;
    std::wstring value = line.substr(colon + 1);
    while (!value.empty() && value.front() == L' ') value.erase(0, 1);
    out.emplace_back(line.substr(0, colon), value);
  }
  return out;
}

class ResponseHeaders final : public Object<ICoreWebView2HttpResponseHeaders> {
 public:
  explicit ResponseHeaders(HeaderList h) : h_(std::move(h)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID r, void** o) override {
    return Answer(r, o, {iid::HttpResponseHeaders});
  }
  HRESULT STDMETHODCALLTYPE AppendHeader(LPCWSTR name, LPCWSTR value) override {
    if (name == nullptr || value == nullptr) return E_INVALIDARG;
    h_.emplace_back(name, value);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* v) override {
    if (name == nullptr || v == nullptr) return E_POINTER;
    *v = std::any_of(h_.begin(), h_.end(), [&](auto& p) { return SameName(p.first, name); });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* v) override {
    if (name == nullptr) return E_INVALIDARG;
    std::wstring joined;
    bool found = false;
    for (auto& [n, value] : h_) {
      if (!SameName(n, name)) continue;
      if (found) joined += L", ";
      joined += value;
      found = true;
    }
    if (!found) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    return Out(joined, v);
  }
  HRESULT STDMETHODCALLTYPE GetHeaders(LPCWSTR,
                                       ICoreWebView2HttpHeadersCollectionIterator**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator**) override {
    return E_NOTIMPL;
  }
  const HeaderList& List() const { return h_; }

 private:
  HeaderList h_;
};

class ResponseObject final : public Object<ICoreWebView2WebResourceResponse> {
 public:
  ResponseObject(IStream* content, int status, std::wstring reason, HeaderList headers)
      : content_(content),
        status_(status),
        reason_(std::move(reason)),
        headers_(new ResponseHeaders(std::move(headers)), false) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID r, void** o) override {
    return Answer(r, o, {iid::WebResourceResponse});
  }
  HRESULT STDMETHODCALLTYPE get_Content(IStream** v) override {
    if (v == nullptr) return E_POINTER;
    *v = content_.get();
    if (*v != nullptr) (*v)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Content(IStream* v) override {
    content_ = Ref<IStream>(v);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders** v) override {
    if (v == nullptr) return E_POINTER;
    headers_->AddRef();
    return *v = headers_.get(), S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_StatusCode(int* v) override { return *v = status_, S_OK; }
  HRESULT STDMETHODCALLTYPE put_StatusCode(int v) override { return status_ = v, S_OK; }
  HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* v) override { return Out(reason_, v); }
  HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR v) override {
    reason_ = v != nullptr ? v : L"";
    return S_OK;
  }

  // The body, read through the stream as the runtime reads it: from where
  // the stream stands to its end.
  std::string Body() const {
    std::string out;
    if (!content_) return out;
    char buffer[16384];
    for (;;) {
      ULONG got = 0;
      HRESULT hr = content_->Read(buffer, sizeof buffer, &got);
      out.append(buffer, got);
      if (FAILED(hr) || got == 0) break;
    }
    return out;
  }
  int Status() const { return status_; }
  const std::wstring& Reason() const { return reason_; }
  const ResponseHeaders& Headers() const { return *headers_.get(); }

 private:
  Ref<IStream> content_;
  int status_;
  std::wstring reason_;
  Ref<ResponseHeaders> headers_;
};

class RequestObject final : public Object<ICoreWebView2WebResourceRequest> {
 public:
  explicit RequestObject(std::wstring uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID r, void** o) override {
    return Answer(r, o, {iid::WebResourceRequest});
  }
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* v) override { return Out(uri_, v); }
  HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR v) override {
    Call("ICoreWebView2WebResourceRequest", 4, "put_Uri", {{"uri", Utf8(v)}});
    uri_ = v != nullptr ? v : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* v) override { return Out(L"GET", v); }
  HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_Content(IStream** v) override { return *v = nullptr, S_OK; }
  HRESULT STDMETHODCALLTYPE put_Content(IStream*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders**) override {
    return E_NOTIMPL;
  }

 private:
  std::wstring uri_;
};

class RequestedArgs final : public Object<ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  RequestedArgs(std::wstring uri, int context)
      : request_(new RequestObject(std::move(uri)), false), context_(context) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID r, void** o) override {
    return Answer(r, o, {iid::WebResourceRequestedArgs});
  }
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** v) override {
    if (v == nullptr) return E_POINTER;
    request_->AddRef();
    return *v = request_.get(), S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** v) override {
    if (v == nullptr) return E_POINTER;
    *v = response_.get();
    if (*v != nullptr) (*v)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* v) override {
    Call("ICoreWebView2WebResourceRequestedEventArgs", 5, "put_Response");
    // Only a response the environment made can be taken.
    void* ours = nullptr;
    if (v == nullptr || FAILED(v->QueryInterface(iid::WebResourceResponse, &ours))) {
      return E_INVALIDARG;
    }
    static_cast<IUnknown*>(ours)->Release();
    response_ = Ref<ResponseObject>(static_cast<ResponseObject*>(v));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** d) override {
    Call("ICoreWebView2WebResourceRequestedEventArgs", 6, "GetDeferral");
    return *d = new DeferralObject(), S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ResourceContext(int* v) override { return *v = context_, S_OK; }
  const ResponseObject* Response() const { return response_.get(); }

 private:
  Ref<RequestObject> request_;
  Ref<ResponseObject> response_;
  int context_;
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
  bool string_page = false;  // the document came from NavigateToString
  bool error_page = false;
  // The requests the program answers itself: URI wildcards and contexts.
  std::vector<std::pair<std::wstring, int>> filters;
  // A page that stopped answering: its scripts' completions are held, and
  // it is reported every few seconds, until it answers or is replaced.
  bool hung = false;
  UINT64 hang = 0;
  std::vector<Ref<TextHandler>> held;
  // Messages the next document posts as soon as it exists, before
  // ContentLoading reaches the program.
  std::vector<Json> early;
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

// ---- Navigations. ----

// One navigation of the top document, as the runtime carries it out.
struct Navigation {
  std::wstring uri;   // what NavigationStarting names, and what is requested
  std::string kind;   // "api", "string", "page", "link", "reload", "error page"
  bool user = true;   // started by the user (or the page), not by the runtime
  bool raise = true;  // false: the runtime raises no NavigationStarting for it
  std::wstring html;  // a string page's document
  UINT delay_ms = 0;  // before it starts
};
void Start(std::shared_ptr<Browser> b, Navigation n);
// What a request brought: answered by the program, or not (the network).
struct Fetched {
  bool answered = false;
  int status = 0;
  std::string body;
};
Fetched Fetch(Browser& b, const std::wstring& uri, int context);
void ReleaseHeld(Browser& b, HRESULT hr);
void Message(Browser& b, const Json& c);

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
    if (uri == nullptr || *uri == 0) return E_INVALIDARG;
    // A test's refusal, as for an address the runtime cannot take.
    if (settings.value("refuse_navigate", false)) return E_INVALIDARG;
    Start(b_, {.uri = uri, .kind = "api"});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override {
    std::string text = Utf8(html);
    Call("ICoreWebView2", 6, "NavigateToString", {{"html", text}, {"bytes", text.size()}});
    FAKE_CLOSED_CHECK;
    if (html == nullptr || wcslen(html) > kStringNavigationLimit ||
        settings.value("refuse_navigate_to_string", false)) {
      return E_INVALIDARG;
    }
    b_->last_html = html;
    Start(b_, {.uri = L"data:text/html;charset=utf-8;base64," + Wide(Base64(text)),
               .kind = "string",
               .html = html});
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
    if (!handler) return S_OK;
    if (b_->hung) {
      // The page's thread is busy: the script runs, and completes, once it
      // answers again.
      b_->held.push_back(handler);
      Note("script held: the page is not answering");
      return S_OK;
    }
    Post([handler] { handler->Invoke(S_OK, L"null"); });
    return S_OK;
  }
  FAKE_UNUSED(30, CapturePreview, int, IStream*, Handler*)
  HRESULT STDMETHODCALLTYPE Reload() override {
    Call("ICoreWebView2", 31, "Reload");
    FAKE_CLOSED_CHECK;
    if (b_->string_page) {
      Start(b_, {.uri = L"data:text/html;charset=utf-8;base64," +
                        Wide(Base64(Utf8(b_->last_html.c_str()))),
                 .kind = "string",
                 .html = b_->last_html});
    } else {
      Start(b_, {.uri = b_->source, .kind = "reload"});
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
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, int context) override {
    Call("ICoreWebView2", 57, "AddWebResourceRequestedFilter",
         {{"uri", Utf8(uri)}, {"context", context}});
    FAKE_CLOSED_CHECK;
    if (uri == nullptr) return E_INVALIDARG;
    b_->filters.emplace_back(uri, context);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(LPCWSTR uri, int context) override {
    Call("ICoreWebView2", 58, "RemoveWebResourceRequestedFilter",
         {{"uri", Utf8(uri)}, {"context", context}});
    auto it = std::find(b_->filters.begin(), b_->filters.end(),
                        std::pair<std::wstring, int>(uri != nullptr ? uri : L"", context));
    if (it == b_->filters.end()) return E_INVALIDARG;
    b_->filters.erase(it);
    return S_OK;
  }
  FAKE_EVENT(WindowCloseRequested, 59)

 private:
  std::shared_ptr<Browser> b_;
};
#undef FAKE_EVENT
#undef FAKE_UNUSED

// A glob as AddWebResourceRequestedFilter takes it: "*" any run of
// characters, "?" any one.
bool Matches(const wchar_t* pattern, const wchar_t* text) {
  if (*pattern == 0) return *text == 0;
  if (*pattern == L'*')
    return Matches(pattern + 1, text) || (*text != 0 && Matches(pattern, text + 1));
  return *text != 0 && (*pattern == L'?' || *pattern == *text) && Matches(pattern + 1, text + 1);
}

// Schemes whose documents and files come through a request.
bool Requested(const std::wstring& uri) {
  return uri.rfind(L"http://", 0) == 0 || uri.rfind(L"https://", 0) == 0;
}

// `ref` as the document at `base` would resolve it.
std::wstring Resolve(const std::wstring& base, const std::wstring& ref) {
  if (ref.find(L"://") != std::wstring::npos || ref.rfind(L"about:", 0) == 0 ||
      ref.rfind(L"javascript:", 0) == 0 || ref.rfind(L"data:", 0) == 0) {
    return ref;
  }
  size_t authority = base.find(L"://");
  if (authority == std::wstring::npos) return ref;
  size_t path = base.find(L'/', authority + 3);
  std::wstring origin = base.substr(0, path);
  if (!ref.empty() && ref[0] == L'/') return origin + ref;
  std::wstring folder = path == std::wstring::npos ? L"/" : base.substr(path);
  folder = folder.substr(0, folder.find_first_of(L"?#"));
  folder = folder.substr(0, folder.rfind(L'/') + 1);
  return origin + folder + ref;
}

// The files a document asks for as the engine reads it: its src="..."
// attributes and its styles' url(...) (not the data: ones), each with the
// kind of request it makes.
std::vector<std::pair<std::wstring, int>> FilesOf(const std::string& body) {
  std::vector<std::pair<std::wstring, int>> out;
  auto add = [&](std::string ref) {
    if (!ref.empty() && (ref.front() == '"' || ref.front() == '\'')) ref.erase(0, 1);
    if (!ref.empty() && (ref.back() == '"' || ref.back() == '\'')) ref.pop_back();
    if (ref.empty() || ref.rfind("data:", 0) == 0 || ref[0] == '#') return;
    int context = ref.ends_with(".js")      ? kResourceScript
                  : ref.ends_with(".woff2") ? kResourceFont
                                            : kResourceOther;
    out.emplace_back(Wide(ref), context);
  };
  for (size_t at = body.find("src=\""); at != std::string::npos; at = body.find("src=\"", at)) {
    at += 5;
    add(body.substr(at, body.find('"', at) - at));
  }
  for (size_t at = body.find("url("); at != std::string::npos; at = body.find("url(", at)) {
    at += 4;
    // A quoted address ends at its quote (a data: one may hold parentheses
    // and url() of its own, which are its content, not requests).
    size_t end = at < body.size() && (body[at] == '"' || body[at] == '\'')
                     ? body.find(body[at], at + 1) + 1
                     : body.find(')', at);
    if (end == std::string::npos || end == 0) break;
    add(body.substr(at, end - at));
    at = end;
  }
  return out;
}

Fetched Fetch(Browser& b, const std::wstring& uri, int context) {
  Json rec = {{"t", "request"}, {"uri", Short(uri)}, {"context", context}};
  bool filtered = std::any_of(b.filters.begin(), b.filters.end(), [&](auto& f) {
    return (f.second == kResourceAll || f.second == context) &&
           Matches(f.first.c_str(), uri.c_str());
  });
  Fetched got;
  if (filtered) {
    Ref<RequestedArgs> args(new RequestedArgs(uri, context), false);
    Raise(b, kWebResourceRequested, b.view, args.get());
    if (const ResponseObject* r = args->Response()) {
      got = {true, r->Status(), r->Body()};
      Json headers = Json::object();
      for (auto& [name, value] : r->Headers().List())
        headers[Utf8(name.c_str())] = Utf8(value.c_str());
      rec.update({{"outcome", "answered"},
                  {"status", got.status},
                  {"reason", Utf8(r->Reason().c_str())},
                  {"headers", headers},
                  {"bytes", got.body.size()},
                  {"body", Base64(got.body)}});
      Record(rec);
      return got;
    }
  }
  // Not answered by the program: the network. Nothing here has one; a name
  // under "localhost" would reach this machine's own servers.
  rec["outcome"] =
      filtered ? "left unanswered: went to the network" : "not filtered: went to the network";
  Record(rec);
  return got;
}

void ReleaseHeld(Browser& b, HRESULT hr) {
  for (auto& handler : b.held) Post([handler, hr] { handler->Invoke(hr, L"null"); });
  b.held.clear();
}

// A navigation of the top document: NavigationStarting, which may cancel
// it (but not an about:blank one); then the document is requested (through
// WebResourceRequested when a filter matches) and replaces the one shown
// (every document-created script runs in it), raising ContentLoading, its
// own files are requested, and NavigationCompleted. A document nobody
// answered for is the runtime's error page; so is the one it shows after a
// renderer ended. A page that stopped answering is replaced only after the
// runtime has given up waiting for it.
void Start(std::shared_ptr<Browser> b, Navigation n) {
  UINT64 id = ++b->next_navigation;
  UINT delay = n.delay_ms;
  if (b->hung) delay = std::max(delay, settings.value("hung_unload_ms", 1000u));
  Post(
      [b, n, id] {
        if (b->closed) return;
        View* v = b->view;
        Json rec = {{"t", "navigation"}, {"id", id}, {"kind", n.kind}, {"uri", Short(n.uri)}};
        if (n.raise) {
          Ref<StartingArgs> args(new StartingArgs(n.uri, n.user, id), false);
          Raise(*b, kNavigationStarting, v, args.get());
          if (b->closed) return;
          if (args->cancelled() && n.uri == L"about:blank") {
            rec["cancel"] = "ignored";  // as reported of about:blank
          } else if (args->cancelled()) {
            rec["outcome"] = "cancelled";
            Record(rec);
            Ref<CompletedArgs> done(new CompletedArgs(false, kOperationCanceled, id), false);
            Raise(*b, kNavigationCompleted, v, done.get());
            return;
          }
        } else {
          rec["raised"] = false;
        }
        bool error = n.kind == "error page";
        int status = 200;
        std::string body;
        if (n.kind == "string") {
          body = Utf8(n.html.c_str());
        } else if (!error && Requested(n.uri)) {
          Fetched got = Fetch(*b, n.uri, kResourceDocument);
          error = !got.answered;
          status = got.status;
          body = std::move(got.body);
        }
        if (b->closed) return;
        // A new document: a stuck one is gone with its renderer.
        if (b->hung) {
          b->hung = false;
          ReleaseHeld(*b, E_ABORT);
        }
        b->document = id;
        b->error_page = error;
        b->string_page = n.kind == "string";
        b->source = b->string_page ? L"about:blank" : n.uri;
        rec["outcome"] = "committed";
        rec["source"] = Utf8(b->source.c_str());
        rec["error_page"] = error;
        Json scripts = Json::array();
        if (!error) {
          for (auto& [sid, script] : b->scripts) scripts.push_back(Utf8(script.c_str()));
        }
        rec["scripts"] = scripts;
        Record(rec);
        // What the document posts the moment it exists, before the program
        // hears that it loads.
        std::vector<Json> early;
        early.swap(b->early);
        if (!error) {
          for (auto& m : early) Message(*b, m);
        }
        Ref<LoadingArgs> loading(new LoadingArgs(error, id), false);
        Raise(*b, kContentLoading, v, loading.get());
        if (!error && !b->string_page) {
          for (auto& [ref, context] : FilesOf(body)) {
            if (b->closed || b->document != id) return;
            Fetch(*b, Resolve(b->source, ref), context);
          }
        }
        if (b->closed || b->document != id) return;
        bool ok = !error && status < 400;
        Ref<CompletedArgs> done(
            new CompletedArgs(
                ok, error ? (n.kind == "error page" ? kUnexpectedError : kCannotConnect) : 0, id),
            false);
        Raise(*b, kNavigationCompleted, v, done.get());
      },
      delay);
}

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
  HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                            ICoreWebView2WebResourceResponse** response) override {
    Call("ICoreWebView2Environment", 4, "CreateWebResourceResponse",
         {{"status", status}, {"reason", Utf8(reason)}, {"headers", Utf8(headers)}});
    if (response == nullptr) return E_POINTER;
    *response = new ResponseObject(content, status, reason != nullptr ? reason : L"",
                                   ParseHeaders(headers));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* v) override {
    return Out(Wide(OwnVersion()), v);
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
  if (b.hung) {
    Note("message not delivered: the page is not answering");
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

// Reports a page that stopped answering, every few seconds while it does not.
void Report(const std::shared_ptr<Browser>& b, UINT64 hang, UINT delay) {
  Post(
      [b, hang] {
        if (b->closed || !b->hung || b->hang != hang) return;
        Ref<FailedArgs> args(new FailedArgs(kRenderProcessUnresponsive), false);
        Raise(*b, kProcessFailed, b->view, args.get());
        Report(b, hang, settings.value("unresponsive_every_ms", 3000u));
      },
      delay);
}

void Fail(const std::shared_ptr<Browser>& b, const Json& c) {
  int kind = c.value("kind", kRenderProcessExited);
  Ref<FailedArgs> args(new FailedArgs(kind), false);
  Raise(*b, kProcessFailed, b->view, args.get());
  if (kind == kBrowserProcessExited) {
    Note("browser process ended: the controller is closed");
    Controller::Shut(*b);
    return;
  }
  if (kind != kRenderProcessExited) return;
  // The renderer is gone, and a stuck page with it; a new one is navigated
  // to an error page for the address that was shown, by the runtime itself.
  if (b->hung) {
    b->hung = false;
    ReleaseHeld(*b, E_ABORT);
  }
  Start(b, {.uri = b->source,
            .kind = "error page",
            .user = false,
            .delay_ms = c.value("error_page_after_ms", 0u)});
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
           {"scripts", b->scripts.size()},
           {"error_page", b->error_page},
           {"hung", b->hung}});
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
    Start(b, {.uri = Wide(c.value("uri", "")), .kind = "page", .user = c.value("user", true)});
  } else if (cmd == "link") {
    // A link the page follows. A relative one in a string page raises no
    // NavigationStarting, as reported (it goes to about:blank); "silent"
    // asks for the same of any page, the worst a runtime could do.
    std::wstring href = Wide(c.value("href", ""));
    bool relative = href.find(L':') == std::wstring::npos;
    bool silent = c.value("silent", false) || (relative && b->string_page);
    std::wstring to = relative && b->string_page ? L"about:blank" : Resolve(b->source, href);
    Start(b, {.uri = to, .kind = "link", .raise = !silent});
  } else if (cmd == "hang") {
    // The page's script loops: it stops answering.
    if (!b->hung) {
      b->hung = true;
      Report(b, ++b->hang, settings.value("unresponsive_after_ms", 1000u));
    }
  } else if (cmd == "answer") {
    // It answers again: what was held completes.
    b->hung = false;
    ReleaseHeld(*b, S_OK);
  } else if (cmd == "early-post") {
    // The next document posts this as soon as it exists.
    b->early.push_back(c);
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
    Fail(b, c);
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
        {"options", options != nullptr},
        {"module", Utf8(OwnPath().c_str())},
        {"version", OwnVersion()}});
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
