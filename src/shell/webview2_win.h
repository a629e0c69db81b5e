// The WebView2 interfaces the main window calls, declared from their
// published slot order and IIDs (the SDK's header is not shipped by any
// package here, nor its loader). Only the slots the window calls are named;
// the ones before them are placeholders so that the named ones line up.
// Windows only.
#ifndef VANTOR_SHELL_WEBVIEW2_WIN_H_
#define VANTOR_SHELL_WEBVIEW2_WIN_H_

#include <windows.h>

#include <objidl.h>
#include <unknwn.h>

#include <atomic>
#include <functional>
#include <utility>

namespace vantor::shell::webview2 {

// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" as a GUID, at compile time.
constexpr int Hex(char c) { return c <= '9' ? c - '0' : (c <= 'F' ? c - 'A' + 10 : c - 'a' + 10); }
constexpr unsigned long long HexAt(const char* s, int at, int digits) {
  unsigned long long v = 0;
  for (int i = 0; i < digits; ++i) v = v * 16 + Hex(s[at + i]);
  return v;
}
constexpr GUID Iid(const char* s) {
  GUID g{static_cast<unsigned long>(HexAt(s, 0, 8)),
         static_cast<unsigned short>(HexAt(s, 9, 4)),
         static_cast<unsigned short>(HexAt(s, 14, 4)),
         {}};
  g.Data4[0] = static_cast<unsigned char>(HexAt(s, 19, 2));
  g.Data4[1] = static_cast<unsigned char>(HexAt(s, 21, 2));
  for (int i = 0; i < 6; ++i) g.Data4[2 + i] = static_cast<unsigned char>(HexAt(s, 24 + 2 * i, 2));
  return g;
}

// The handlers the window implements: each is IUnknown and one Invoke.
inline constexpr GUID kEnvironmentCompleted = Iid("4E8A3389-C9D8-4BD2-B6B5-124FEE6CC14D");
inline constexpr GUID kControllerCompleted = Iid("6C4819F3-C9B7-4260-8127-C9F5BDE7F68C");
inline constexpr GUID kAddScriptCompleted = Iid("B99369F3-9B11-47B5-BC6F-8E7895FCEA17");
inline constexpr GUID kExecuteScriptCompleted = Iid("49511172-CC67-4BCA-9923-137112F4C4CC");
inline constexpr GUID kNavigationStarting = Iid("9ADBE429-F36D-432B-9DDC-F8881FBD76E3");
inline constexpr GUID kContentLoading = Iid("364471E7-F2BE-4910-BDBA-D72077D51C4B");
inline constexpr GUID kNavigationCompleted = Iid("D33A35BF-1C49-4F98-93AB-006E0533FE1C");
inline constexpr GUID kWebResourceRequested = Iid("AB00B74C-15F1-4646-80E8-E76341D25D71");
inline constexpr GUID kNewWindowRequested = Iid("D4C185FE-C81C-4989-97AF-2D3FA7AB5651");
inline constexpr GUID kProcessFailed = Iid("79E0AEA4-990B-42D9-AA1D-0FCC2E5BC7F1");
inline constexpr GUID kWebMessageReceived = Iid("57213F19-00E6-49FA-8E07-898EA01ECBD2");

// Later versions of the controller and the settings, asked for by IID: a
// runtime too old to have them leaves their features as they are.
inline constexpr GUID kController2 = Iid("C979903E-D4CA-4228-92EB-47EE3FA96EAB");
inline constexpr GUID kController4 = Iid("97D418D5-A426-4E49-A151-E1A10F327D9E");
inline constexpr GUID kSettings3 = Iid("FDB5AB74-AF33-4854-84F0-0A631DEB5EBA");

// The kinds of process failure the window acts on.
enum ProcessFailedKind : int {
  kBrowserProcessExited = 0,
  kRenderProcessExited = 1,
  kRenderProcessUnresponsive = 2,
};

// A web-resource filter for every kind of request (documents, scripts,
// fonts, ...).
inline constexpr int kAllResources = 0;

struct Color {
  BYTE a, r, g, b;
};

// The slot tables below are laid out by hand, several unused slots to a
// line, as the interfaces list them.
// clang-format off
#define VANTOR_SLOT(n) virtual HRESULT STDMETHODCALLTYPE slot##n() = 0;

struct ICoreWebView2Settings : IUnknown {
  VANTOR_SLOT(3)
  virtual HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL) = 0;  // 4
  VANTOR_SLOT(5)
  virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL) = 0;  // 6
  VANTOR_SLOT(7)
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL) = 0;  // 8
  VANTOR_SLOT(9)
  virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL) = 0;  // 10
  VANTOR_SLOT(11)
  virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL) = 0;  // 12
  VANTOR_SLOT(13)
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL) = 0;  // 14
  VANTOR_SLOT(15)
  virtual HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL) = 0;  // 16
  VANTOR_SLOT(17)
  virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL) = 0;  // 18
  VANTOR_SLOT(19)
  virtual HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL) = 0;  // 20
};

// Settings2 adds the user agent (21, 22); Settings3 the browser's own keys.
struct ICoreWebView2Settings3 : ICoreWebView2Settings {
  VANTOR_SLOT(21) VANTOR_SLOT(22) VANTOR_SLOT(23)
  virtual HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL) = 0;  // 24
};

struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;  // 3
  VANTOR_SLOT(4) VANTOR_SLOT(5) VANTOR_SLOT(6) VANTOR_SLOT(7)
  virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;  // 8
};

struct ICoreWebView2ContentLoadingEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* error) = 0;  // 3
};

struct ICoreWebView2NavigationCompletedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) = 0;  // 3
};

// What a request the window answers itself brings, and what it is answered
// with (made by the environment, handed back whole).
struct ICoreWebView2WebResourceRequest : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;  // 3
};
struct ICoreWebView2WebResourceResponse : IUnknown {};

struct ICoreWebView2WebResourceRequestedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) = 0;  // 3
  VANTOR_SLOT(4)
  virtual HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) = 0;  // 5
};

struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
  VANTOR_SLOT(3) VANTOR_SLOT(4) VANTOR_SLOT(5)
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;  // 6
};

struct ICoreWebView2ProcessFailedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(int* kind) = 0;  // 3
};

struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) = 0;  // 3
  VANTOR_SLOT(4)
  virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) = 0;  // 5
};

struct ICoreWebView2 : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;  // 3
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;                         // 4
  virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;                           // 5
  VANTOR_SLOT(6)
  virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(IUnknown* handler,
                                                           INT64* token) = 0;  // 7
  VANTOR_SLOT(8)
  virtual HRESULT STDMETHODCALLTYPE add_ContentLoading(IUnknown* handler, INT64* token) = 0;  // 9
  VANTOR_SLOT(10) VANTOR_SLOT(11) VANTOR_SLOT(12) VANTOR_SLOT(13) VANTOR_SLOT(14)
  virtual HRESULT STDMETHODCALLTYPE add_NavigationCompleted(IUnknown* handler,
                                                            INT64* token) = 0;  // 15
  VANTOR_SLOT(16) VANTOR_SLOT(17) VANTOR_SLOT(18) VANTOR_SLOT(19)
  VANTOR_SLOT(20) VANTOR_SLOT(21) VANTOR_SLOT(22) VANTOR_SLOT(23) VANTOR_SLOT(24)
  virtual HRESULT STDMETHODCALLTYPE add_ProcessFailed(IUnknown* handler, INT64* token) = 0;  // 25
  VANTOR_SLOT(26)
  virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, IUnknown* completed) = 0;  // 27
  VANTOR_SLOT(28)
  virtual HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, IUnknown* completed) = 0;  // 29
  VANTOR_SLOT(30) VANTOR_SLOT(31) VANTOR_SLOT(32) VANTOR_SLOT(33)
  virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(IUnknown* handler,
                                                           INT64* token) = 0;  // 34
  VANTOR_SLOT(35) VANTOR_SLOT(36) VANTOR_SLOT(37) VANTOR_SLOT(38) VANTOR_SLOT(39)
  VANTOR_SLOT(40) VANTOR_SLOT(41) VANTOR_SLOT(42) VANTOR_SLOT(43)
  virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(IUnknown* handler,
                                                           INT64* token) = 0;  // 44
  VANTOR_SLOT(45) VANTOR_SLOT(46) VANTOR_SLOT(47) VANTOR_SLOT(48) VANTOR_SLOT(49)
  VANTOR_SLOT(50) VANTOR_SLOT(51) VANTOR_SLOT(52) VANTOR_SLOT(53) VANTOR_SLOT(54)
  virtual HRESULT STDMETHODCALLTYPE add_WebResourceRequested(IUnknown* handler,
                                                             INT64* token) = 0;  // 55
  VANTOR_SLOT(56)
  virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri,
                                                                  int context) = 0;  // 57
};

struct ICoreWebView2Controller : IUnknown {
  VANTOR_SLOT(3)
  virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) = 0;  // 4
  VANTOR_SLOT(5)
  virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;  // 6
  VANTOR_SLOT(7) VANTOR_SLOT(8) VANTOR_SLOT(9) VANTOR_SLOT(10) VANTOR_SLOT(11)
  virtual HRESULT STDMETHODCALLTYPE MoveFocus(int reason) = 0;  // 12
  VANTOR_SLOT(13) VANTOR_SLOT(14) VANTOR_SLOT(15) VANTOR_SLOT(16) VANTOR_SLOT(17)
  VANTOR_SLOT(18) VANTOR_SLOT(19) VANTOR_SLOT(20) VANTOR_SLOT(21) VANTOR_SLOT(22)
  virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;     // 23
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;                                 // 24
  virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) = 0;  // 25
};

// Controller2: the colour shown before the page paints.
struct ICoreWebView2Controller2 : ICoreWebView2Controller {
  VANTOR_SLOT(26)
  virtual HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(Color color) = 0;  // 27
};

// Controller3 adds the rasterization scale and bounds mode (28-35);
// Controller4 whether things dropped from outside are taken.
struct ICoreWebView2Controller4 : ICoreWebView2Controller2 {
  VANTOR_SLOT(28) VANTOR_SLOT(29) VANTOR_SLOT(30) VANTOR_SLOT(31) VANTOR_SLOT(32)
  VANTOR_SLOT(33) VANTOR_SLOT(34) VANTOR_SLOT(35) VANTOR_SLOT(36)
  virtual HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL allow) = 0;  // 37
};

struct ICoreWebView2Environment : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(HWND parent,
                                                                 IUnknown* completed) = 0;  // 3
  // The headers are one text, "Name: value" lines joined by CR LF.
  virtual HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(
      IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
      ICoreWebView2WebResourceResponse** response) = 0;  // 4
};

#undef VANTOR_SLOT
// clang-format on

// The runtime's entry (what the published loader calls): made with the
// installed runtime (kind 0), a data folder and no options.
using CreateEnvironmentFn = HRESULT(STDMETHODCALLTYPE*)(bool, int, PCWSTR, IUnknown*, IUnknown*);

// A completion or event handler: IUnknown plus one Invoke. The runtime asks
// each for its own IID, so the handler answers that one. It owns what its
// function captures, so a callback that comes late (after the window has
// gone) touches only what it holds itself.
template <class... A>
class ComHandler final : public IUnknown {
 public:
  ComHandler(const GUID& iid, std::function<HRESULT(A...)> fn) : iid_(iid), fn_(std::move(fn)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualGUID(riid, iid_) || IsEqualGUID(riid, IID_IUnknown)) {
      *out = this;
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  virtual HRESULT STDMETHODCALLTYPE Invoke(A... a) { return fn_(a...); }

 private:
  ~ComHandler() = default;
  GUID iid_;
  std::function<HRESULT(A...)> fn_;
  std::atomic<ULONG> refs_{1};
};

// A COM pointer released on every path.
template <class T>
class Com {
 public:
  Com() = default;
  explicit Com(T* p) : p_(p) {}
  Com(Com&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Com& operator=(Com&& o) noexcept {
    if (this != &o) reset(std::exchange(o.p_, nullptr));
    return *this;
  }
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  ~Com() { reset(); }
  void reset(T* q = nullptr) {
    if (p_ != nullptr) p_->Release();
    p_ = q;
  }
  T** out() {
    reset();
    return &p_;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// Makes a handler; the caller's Com holds its first reference.
template <class... A, class F>
Com<ComHandler<A...>> MakeHandler(const GUID& iid, F fn) {
  return Com<ComHandler<A...>>(
      new ComHandler<A...>(iid, std::function<HRESULT(A...)>(std::move(fn))));
}

// A later interface of `from`, or empty when the runtime lacks it.
template <class T, class F>
Com<T> Ask(const Com<F>& from, const GUID& iid) {
  Com<T> out;
  if (from) from->QueryInterface(iid, reinterpret_cast<void**>(out.out()));
  return out;
}

}  // namespace vantor::shell::webview2

#endif  // VANTOR_SHELL_WEBVIEW2_WIN_H_
