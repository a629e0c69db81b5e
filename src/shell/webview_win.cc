// The main window on Windows: a Win32 window holding a WebView2 browser.
// Packages: none beyond the system. The WebView2 SDK is not used: the few
// COM interfaces the window calls are declared below from their published
// slot order and IIDs, and the runtime is found and loaded directly.
#include <windows.h>

#include <objbase.h>

#include <atomic>
#include <deque>
#include <mutex>

#include "base/utf.h"
#include "base/win_error.h"
#include "shell/system_win.h"
#include "shell/webview.h"
#include "shell/webview2_runtime.h"

namespace vantor::shell {
namespace {

// What the user reads when the browser cannot be had: tells them what to do.
const Error ErrNoBrowser = NewSentinel(
    "o Windows não tem o WebView2. Instale o Microsoft Edge WebView2 Runtime e abra de novo");

constexpr wchar_t kWindowClass[] = L"VantorMain";
constexpr UINT kDispatchMessage = WM_APP + 7;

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

constexpr GUID kEnvironmentCompleted = Iid("4E8A3389-C9D8-4BD2-B6B5-124FEE6CC14D");
constexpr GUID kControllerCompleted = Iid("6C4819F3-C9B7-4260-8127-C9F5BDE7F68C");
constexpr GUID kAddScriptCompleted = Iid("B99369F3-9B11-47B5-BC6F-8E7895FCEA17");
constexpr GUID kWebMessageReceived = Iid("57213F19-00E6-49FA-8E07-898EA01ECBD2");

// The interfaces, slot by slot after IUnknown's three. Slots the window
// never calls are kept as placeholders so the ones it does call line up.
#define VANTOR_UNUSED(n) virtual HRESULT STDMETHODCALLTYPE unused##n() = 0;

struct ICoreWebView2Settings : IUnknown {
  VANTOR_UNUSED(3)
  virtual HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL) = 0;  // 4
  VANTOR_UNUSED(5)
  virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL) = 0;  // 6
  VANTOR_UNUSED(7)
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL) = 0;  // 8
  VANTOR_UNUSED(9)
  virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL) = 0;  // 10
  VANTOR_UNUSED(11)
  virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL) = 0;  // 12
  VANTOR_UNUSED(13)
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL) = 0;  // 14
  VANTOR_UNUSED(15)
  virtual HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL) = 0;  // 16
  VANTOR_UNUSED(17)
  virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL) = 0;  // 18
};

struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
  VANTOR_UNUSED(3)
  VANTOR_UNUSED(4)
  virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) = 0;  // 5
};

struct ICoreWebView2 : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;  // 3
  VANTOR_UNUSED(4)
  VANTOR_UNUSED(5)
  virtual HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) = 0;  // 6
  VANTOR_UNUSED(7)
  VANTOR_UNUSED(8)
  VANTOR_UNUSED(9)
  VANTOR_UNUSED(10) VANTOR_UNUSED(11) VANTOR_UNUSED(12) VANTOR_UNUSED(13) VANTOR_UNUSED(14)
      VANTOR_UNUSED(15) VANTOR_UNUSED(16) VANTOR_UNUSED(17) VANTOR_UNUSED(18) VANTOR_UNUSED(19)
          VANTOR_UNUSED(20) VANTOR_UNUSED(21) VANTOR_UNUSED(22) VANTOR_UNUSED(23) VANTOR_UNUSED(24)
              VANTOR_UNUSED(25) VANTOR_UNUSED(26) virtual HRESULT STDMETHODCALLTYPE
      AddScriptToExecuteOnDocumentCreated(LPCWSTR script, IUnknown* completed) = 0;  // 27
  VANTOR_UNUSED(28)
  virtual HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, IUnknown* completed) = 0;  // 29
  VANTOR_UNUSED(30)
  VANTOR_UNUSED(31)
  VANTOR_UNUSED(32)
  VANTOR_UNUSED(33) virtual HRESULT STDMETHODCALLTYPE
      add_WebMessageReceived(IUnknown* handler,
                             INT64* token) = 0;  // 34
};

struct ICoreWebView2Controller : IUnknown {
  VANTOR_UNUSED(3)
  virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) = 0;  // 4
  VANTOR_UNUSED(5)
  virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;  // 6
  VANTOR_UNUSED(7)
  VANTOR_UNUSED(8)
  VANTOR_UNUSED(9)
  VANTOR_UNUSED(10) VANTOR_UNUSED(11) virtual HRESULT STDMETHODCALLTYPE
      MoveFocus(int reason) = 0;  // 12
  VANTOR_UNUSED(13)
  VANTOR_UNUSED(14)
  VANTOR_UNUSED(15)
  VANTOR_UNUSED(16) VANTOR_UNUSED(17) VANTOR_UNUSED(18) VANTOR_UNUSED(19) VANTOR_UNUSED(20)
      VANTOR_UNUSED(21) VANTOR_UNUSED(22) virtual HRESULT STDMETHODCALLTYPE
      NotifyParentWindowPositionChanged() = 0;                                   // 23
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;                                 // 24
  virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) = 0;  // 25
};

struct ICoreWebView2Environment : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(HWND parent,
                                                                 IUnknown* completed) = 0;  // 3
};
#undef VANTOR_UNUSED

// The runtime's entry (what the published loader calls): made with the
// installed runtime (kind 0), a data folder and no options.
using CreateEnvironmentFn = HRESULT(STDMETHODCALLTYPE*)(bool, int, PCWSTR, IUnknown*, IUnknown*);

// Every completion and event handler is IUnknown plus one Invoke; the
// runtime asks each for its own IID, so the handler answers that one.
template <class... A>
class Handler final : public IUnknown {
 public:
  Handler(const GUID& iid, std::function<HRESULT(A...)> fn) : iid_(iid), fn_(std::move(fn)) {}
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
  ~Handler() = default;
  GUID iid_;
  std::function<HRESULT(A...)> fn_;
  std::atomic<ULONG> refs_{1};
};

// Makes a handler and hands its first reference to the caller's scope.
template <class... A>
struct HandlerRef {
  Handler<A...>* p;
  HandlerRef(const GUID& iid, std::function<HRESULT(A...)> fn) : p(new Handler<A...>(iid, fn)) {}
  ~HandlerRef() { p->Release(); }
  HandlerRef(const HandlerRef&) = delete;
  HandlerRef& operator=(const HandlerRef&) = delete;
};

// A COM pointer released on every path.
template <class T>
struct Com {
  T* p = nullptr;
  Com() = default;
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  ~Com() { reset(); }
  void reset(T* q = nullptr) {
    if (p != nullptr) p->Release();
    p = q;
  }
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

std::string Narrow(const wchar_t* w) {
  return Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(w)));
}

// Loads the runtime's DLL by its full path (its own dependencies are found
// beside it) and finds its entry. Kept loaded for the life of the process.
Result<CreateEnvironmentFn> LoadRuntime(const WebView2Runtime& runtime) {
  HMODULE dll = LoadLibraryExW(runtime.dll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (dll == nullptr) {
    return Wrap(WinError("loading the WebView2 runtime", GetLastError()), ErrNoBrowser.Message());
  }
  auto create = reinterpret_cast<CreateEnvironmentFn>(
      reinterpret_cast<void*>(GetProcAddress(dll, "CreateWebViewEnvironmentWithOptionsInternal")));
  if (create == nullptr) {
    return Wrap(WinError("finding the WebView2 runtime's entry", ERROR_PROC_NOT_FOUND),
                ErrNoBrowser.Message());
  }
  return create;
}

class Win32Webview final : public MainWindow {
 public:
  ~Win32Webview() override {
    {
      std::lock_guard lock(mu_);
      closed_ = true;
      queue_.clear();
    }
    if (controller_) controller_->Close();
    view_.reset();
    controller_.reset();
    if (hwnd_ != nullptr) Sys().DestroyWindow(hwnd_);
    if (com_) Sys().CoUninitialize();
  }

  Result<void> Create(const WindowOptions& o) {
    // The runtime first: without it there is no window to show at all.
    auto runtime = FindWebView2Runtime();
    if (!runtime) return ErrNoBrowser;
    ASSIGN_OR_RETURN(CreateEnvironmentFn create, LoadRuntime(*runtime));
    const System& sys = Sys();
    if (!sys.missing.empty()) return WinError(sys.missing.c_str(), ERROR_PROC_NOT_FOUND);
    HRESULT hr = sys.CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(hr)) return WinError("CoInitializeEx", static_cast<unsigned long>(hr));
    com_ = true;

    HINSTANCE instance = GetModuleHandleW(nullptr);
    auto icon = static_cast<HICON>(sys.LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, 0, 0,
                                                  LR_DEFAULTSIZE | LR_SHARED));
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = instance;
    wc.hIcon = icon;
    wc.hCursor = nullptr;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kWindowClass;
    if (sys.RegisterClassExW(&wc) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
      return WinError("RegisterClassExW", GetLastError());
    }
    int left = (sys.GetSystemMetrics(SM_CXSCREEN) - o.width) / 2;
    int top = (sys.GetSystemMetrics(SM_CYSCREEN) - o.height) / 2;
    hwnd_ = sys.CreateWindowExW(0, kWindowClass, Wide(o.title).c_str(), WS_OVERLAPPEDWINDOW, left,
                                top, o.width, o.height, nullptr, nullptr, instance, this);
    if (hwnd_ == nullptr) return WinError("CreateWindowExW", GetLastError());
    sys.ShowWindow(hwnd_, SW_SHOW);
    sys.UpdateWindow(hwnd_);
    sys.SetFocus(hwnd_);

    RETURN_IF_ERROR(Embed(create, o));
    return Ok();
  }

  void Dispatch(std::function<void()> fn) override {
    std::lock_guard lock(mu_);
    if (closed_ || hwnd_ == nullptr) return;  // the loop is over: nobody would run it
    queue_.push_back(std::move(fn));
    if (!posted_) posted_ = Sys().PostMessageW(hwnd_, kDispatchMessage, 0, 0) != 0;
  }

  void Evaluate(const std::string& script) override {
    if (view_) view_->ExecuteScript(Wide(script).c_str(), nullptr);
  }

  Result<void> Bind(const std::string& name, std::function<void(std::string_view)> fn) override {
    for (char c : name) {
      bool ok =
          (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
      if (!ok) return Errorf("cannot bind the name %s", name.c_str());
    }
    if (!view_) return Errorf("cannot bind the name %s: no web view", name.c_str());
    bound_ = std::move(fn);
    std::string script = "window." + name + " = function (id, method, args) {" +
                         " window.chrome.webview.postMessage(JSON.stringify(" +
                         "{id: id, method: method, args: args})); };";
    HRESULT hr = view_->AddScriptToExecuteOnDocumentCreated(Wide(script).c_str(), nullptr);
    if (FAILED(hr)) return WinError("AddScriptToExecuteOnDocumentCreated", hr);
    return Ok();
  }

  void SetHtml(const std::string& html) override {
    if (view_) view_->NavigateToString(Wide(html).c_str());
  }

  void Run() override {
    const System& sys = Sys();
    MSG msg;
    while (sys.GetMessageW(&msg, nullptr, 0, 0) > 0) {
      sys.TranslateMessage(&msg);
      sys.DispatchMessageW(&msg);
    }
  }

  void Terminate() override {
    Dispatch([] { Sys().PostQuitMessage(0); });
  }

  void Destroy() override {
    std::lock_guard lock(mu_);
    if (!closed_ && hwnd_ != nullptr) Sys().PostMessageW(hwnd_, WM_CLOSE, 0, 0);
  }

  void SetSize(int width, int height) override {
    if (hwnd_ == nullptr) return;
    RECT r{0, 0, width, height};
    AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, 0);
    Sys().SetWindowPos(hwnd_, nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  void* NativeWindow() override { return hwnd_; }

 private:
  // Creates the browser in the window; returns once it is there (or failed),
  // pumping messages meanwhile as the runtime's creation needs.
  Result<void> Embed(CreateEnvironmentFn create, const WindowOptions& o) {
    HRESULT result = E_PENDING;
    Com<ICoreWebView2Environment> environment;
    HandlerRef<HRESULT, ICoreWebView2Controller*> on_controller(
        kControllerCompleted, [&](HRESULT hr, ICoreWebView2Controller* c) {
          if (SUCCEEDED(hr) && c != nullptr) {
            c->AddRef();
            controller_.reset(c);
          }
          result = SUCCEEDED(hr) && c == nullptr ? E_FAIL : hr;
          return S_OK;
        });
    HandlerRef<HRESULT, ICoreWebView2Environment*> on_environment(
        kEnvironmentCompleted, [&](HRESULT hr, ICoreWebView2Environment* env) {
          if (FAILED(hr) || env == nullptr) {
            result = FAILED(hr) ? hr : E_FAIL;
            return S_OK;
          }
          env->AddRef();
          environment.reset(env);
          hr = env->CreateCoreWebView2Controller(hwnd_, on_controller.p);
          if (FAILED(hr)) result = hr;
          return S_OK;
        });
    std::wstring data = o.data_folder.wstring();
    HRESULT hr = create(true, 0, data.c_str(), nullptr, on_environment.p);
    if (FAILED(hr))
      return Wrap(WinError("creating the WebView2 environment", hr), ErrNoBrowser.Message());
    const System& sys = Sys();
    MSG msg;
    while (result == E_PENDING && sys.GetMessageW(&msg, nullptr, 0, 0) > 0) {
      sys.TranslateMessage(&msg);
      sys.DispatchMessageW(&msg);
    }
    if (FAILED(result) || !controller_) {
      return Wrap(WinError("embedding the WebView2 browser", result), ErrNoBrowser.Message());
    }
    if (FAILED(controller_->get_CoreWebView2(&view_.p)) || !view_) {
      return ErrNoBrowser;
    }
    Com<ICoreWebView2Settings> settings;
    if (SUCCEEDED(view_->get_Settings(&settings.p)) && settings) {
      settings->put_AreDevToolsEnabled(o.developer_tools);
      settings->put_AreDefaultContextMenusEnabled(o.developer_tools);
      settings->put_IsStatusBarEnabled(FALSE);
      settings->put_IsZoomControlEnabled(FALSE);
      settings->put_AreHostObjectsAllowed(FALSE);
      settings->put_IsWebMessageEnabled(TRUE);
    }
    HandlerRef<ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*> on_message(
        kWebMessageReceived, [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* a) {
          LPWSTR text = nullptr;
          if (a != nullptr && SUCCEEDED(a->TryGetWebMessageAsString(&text)) && text != nullptr) {
            std::string message = Narrow(text);
            Sys().CoTaskMemFree(text);
            if (bound_) bound_(message);
          }
          return S_OK;
        });
    INT64 token = 0;
    view_->add_WebMessageReceived(on_message.p, &token);
    Resize();
    controller_->put_IsVisible(TRUE);
    controller_->MoveFocus(0);
    return Ok();
  }

  void Resize() {
    if (!controller_) return;
    RECT r{};
    Sys().GetClientRect(hwnd_, &r);
    controller_->put_Bounds(r);
  }

  void RunQueued() {
    std::deque<std::function<void()>> batch;
    {
      std::lock_guard lock(mu_);
      batch.swap(queue_);
      posted_ = false;
    }
    for (auto& fn : batch) fn();
  }

  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    const System& sys = Sys();
    if (msg == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lp);
      sys.SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                            reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32Webview*>(sys.GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self == nullptr) return sys.DefWindowProcW(hwnd, msg, wp, lp);
    switch (msg) {
      case kDispatchMessage:
        self->RunQueued();
        return 0;
      case WM_SIZE:
        self->Resize();
        break;
      case WM_MOVE:
        if (self->controller_) self->controller_->NotifyParentWindowPositionChanged();
        break;
      case WM_ACTIVATE:
        // The browser takes the keyboard when the window is activated.
        if (LOWORD(wp) != WA_INACTIVE && self->controller_) self->controller_->MoveFocus(0);
        break;
      case WM_CLOSE:
        sys.DestroyWindow(hwnd);
        return 0;
      case WM_DESTROY: {
        std::lock_guard lock(self->mu_);
        self->closed_ = true;
        self->queue_.clear();
        sys.PostQuitMessage(0);
        return 0;
      }
      case WM_NCDESTROY:
        sys.SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        if (self->controller_) self->controller_->Close();
        self->view_.reset();
        self->controller_.reset();
        self->hwnd_ = nullptr;
        break;
      default:
        break;
    }
    return sys.DefWindowProcW(hwnd, msg, wp, lp);
  }

  bool com_ = false;
  HWND hwnd_ = nullptr;
  Com<ICoreWebView2Controller> controller_;
  Com<ICoreWebView2> view_;
  std::function<void(std::string_view)> bound_;

  std::mutex mu_;
  std::deque<std::function<void()>> queue_;
  bool posted_ = false;  // a dispatch message is on its way
  bool closed_ = false;
};

}  // namespace

Result<std::unique_ptr<MainWindow>> NewMainWindow(const WindowOptions& options) {
  auto w = std::make_unique<Win32Webview>();
  RETURN_IF_ERROR(w->Create(options));
  return std::unique_ptr<MainWindow>(std::move(w));
}

}  // namespace vantor::shell
