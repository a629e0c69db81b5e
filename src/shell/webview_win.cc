// The main window on Windows: a Win32 window holding a WebView2 browser.
// Packages: none beyond the system. The WebView2 SDK is not used: the COM
// interfaces the window calls are declared in webview2_win.h, and the
// runtime is found and loaded directly. The page is served at an origin of
// its own under the reserved name "localhost" (https://app.localhost), every
// request for which the window answers itself from memory before anything
// reaches the network. Longer than most files: the runtime's creation
// callbacks, the event handlers that keep the view on our page and the
// window procedure all act on the one window's state on the UI thread, and
// are read best in the order the window lives them.
#include <windows.h>

#include <objbase.h>

#include <chrono>
#include <cwchar>
#include <memory>

#include "base/secret.h"
#include "base/utf.h"
#include "base/win32.h"
#include "shell/test_note.h"
#include "shell/webview.h"
#include "shell/webview2_runtime.h"
#include "shell/webview2_win.h"
#include "shell/webview_host.h"

namespace vantor::shell {
namespace {

using namespace webview2;
using namespace std::chrono_literals;

// What the user reads when the browser cannot be had: tells them what to do,
// and where Microsoft offers the runtime (its Evergreen bootstrapper, as the
// installer offers it).
const Error ErrNoBrowser = NewSentinel(
    "o Windows não tem o WebView2. Instale o Microsoft Edge WebView2 Runtime (download gratuito "
    "da Microsoft: https://go.microsoft.com/fwlink/p/?LinkId=2124703) e abra de novo");
// The browser process ended under the program: the window has gone with it.
const Error ErrBrowserEnded =
    NewSentinel("o navegador do WebView2 parou de funcionar. Abra o Vantor App de novo");

constexpr char kOrigin[] = "https://app.localhost";
constexpr wchar_t kWindowClass[] = L"VantorMain";
constexpr UINT kDispatchMessage = WM_APP + 7;
// Our page again: the renderer ended (wParam 0), or something else showed
// in its place (1).
constexpr UINT kReloadMessage = WM_APP + 8;
constexpr UINT kBrowserEndedMessage = WM_APP + 9;  // the browser process ended
constexpr UINT_PTR kHangTimer = 1;                 // the page stopped answering
// The installer and the uninstaller ask a running program to quit with this
// message, registered by name on both sides, before they replace or remove
// its files: the window closes, and the program ends as "Sair" ends it.
constexpr wchar_t kQuitMessage[] = L"VantorApp.Quit";
// The page's own background, shown before it paints: no white flash.
constexpr COLORREF kBackground = RGB(26, 21, 18);
// How long a runtime that was asked for a controller may take to answer once
// the window it was for has gone, before the program stops waiting.
constexpr auto kLateAnswerLimit = 3s;

// Text the runtime allocated, freed on every path.
struct TaskText {
  LPWSTR p = nullptr;
  ~TaskText() {
    if (p != nullptr) Sys().CoTaskMemFree(p);
  }
};

using SHCreateMemStreamFn = IStream*(WINAPI*)(const BYTE*, UINT);

// The window's one timer, which times a page that stopped answering: bound
// here, from the system folder, like the rest of user32.
struct Timers {
  decltype(&::SetTimer) SetTimer = nullptr;
  decltype(&::KillTimer) KillTimer = nullptr;
};
const Timers& Timer() {
  static const Timers kTimers{
      reinterpret_cast<decltype(&::SetTimer)>(SystemProc(L"user32.dll", "SetTimer")),
      reinterpret_cast<decltype(&::KillTimer)>(SystemProc(L"user32.dll", "KillTimer"))};
  return kTimers;
}

// The text the user reads when the only runtime installed is too old.
Error TooOld(const WebView2TooOldError& old) {
  return Errorf(
      "%s\nO WebView2 instalado (versão %s) é antigo demais: o Vantor App precisa da versão %s "
      "ou mais nova.",
      ErrNoBrowser.Message().c_str(), old.Version().c_str(), std::string(kWebView2Oldest).c_str());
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

// The window's DPI (96 at 100 %), from the window itself on systems that
// know per-monitor DPI.
UINT WindowDpi(HWND hwnd) {
  const SystemProcs& sys = Sys();
  UINT dpi = sys.GetDpiForWindow != nullptr ? sys.GetDpiForWindow(hwnd) : 0;
  return dpi != 0 ? dpi : USER_DEFAULT_SCREEN_DPI;
}

// The outer size of a window whose content area is width x height logical
// pixels, at the window's DPI.
SIZE OuterSize(HWND hwnd, int width, int height) {
  const SystemProcs& sys = Sys();
  UINT dpi = WindowDpi(hwnd);
  RECT r{0, 0, MulDiv(width, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI),
         MulDiv(height, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI)};
  if (sys.AdjustWindowRectExForDpi != nullptr) {
    sys.AdjustWindowRectExForDpi(&r, WS_OVERLAPPEDWINDOW, FALSE, 0, dpi);
  } else {
    AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, 0);
  }
  return {r.right - r.left, r.bottom - r.top};
}

class Win32Webview;

// What every handler given to the runtime holds: the window while it lives.
// The window clears it when it goes, so a callback that comes after finds
// nothing to touch.
struct Link {
  Win32Webview* window = nullptr;
};

// One attempt at making the browser: what its completions leave. Shared
// with the handlers, so a completion that comes after the window gave up
// writes here, not into freed memory, and closes what it brings.
struct Creation {
  HRESULT result = E_PENDING;
  bool abandoned = false;
  Com<ICoreWebView2Environment> environment;
  Com<ICoreWebView2Controller> controller;
};

class Win32Webview final : public MainWindow {
 public:
  Win32Webview()
      : link_(std::make_shared<Link>()), rule_(kOrigin), queue_([this] { return Wake(); }) {
    link_->window = this;
  }

  ~Win32Webview() override {
    link_->window = nullptr;
    queue_.Close();
    CloseBrowser();
    if (hwnd_ != nullptr) {
      ending_ = true;  // nobody runs the loop any more: no quit message for it
      Sys().DestroyWindow(hwnd_);
    }
    if (background_ != nullptr && sys_gdi_.DeleteObject != nullptr) {
      sys_gdi_.DeleteObject(background_);
    }
    if (com_) Sys().CoUninitialize();
  }

  Result<void> Create(const WindowOptions& o) {
    // The runtime first: without it there is no window to show at all.
    auto runtime = FindWebView2Runtime();
    if (!runtime) {
      if (auto* old = As<WebView2TooOldError>(runtime.error())) return TooOld(*old);
      // Not installed at all: the advice alone; an override of the
      // platform's that names no runtime: the advice and which one.
      if (runtime.error().SameAs(ErrNoWebView2)) return ErrNoBrowser;
      return Wrap(runtime.error(), ErrNoBrowser.Message());
    }
    TestNote("runtime: " + runtime->dll.string() + " " + runtime->version);
    ASSIGN_OR_RETURN(CreateEnvironmentFn create, LoadRuntime(*runtime));
    const SystemProcs& sys = Sys();
    if (!sys.missing.empty()) return WinError(sys.missing.c_str(), ERROR_PROC_NOT_FOUND);
    HRESULT hr = sys.CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(hr)) return WinError("CoInitializeEx", static_cast<unsigned long>(hr));
    com_ = true;
    RETURN_IF_ERROR(MakeWindow(o));
    WindowOptions options = o;
    if (!runtime->user_data.empty()) options.data_folder = runtime->user_data;
    return Embed(create, options);
  }

  void Dispatch(std::function<void()> fn) override { queue_.Push(std::move(fn)); }

  void Evaluate(const std::string& script) override {
    if (view_) view_->ExecuteScript(Wide(script).c_str(), nullptr);
  }

  Result<void> Bind(const std::string& name, std::function<void(std::string_view)> fn) override {
    ASSIGN_OR_RETURN(std::string script, BindScript(name, "window.chrome.webview.postMessage"));
    if (!view_) return Errorf("cannot bind the name %s: no web view", name.c_str());
    messages_.Bind(std::move(fn));
    // The script must be in place before the page is set, or the page's
    // first document would start without its way in.
    auto done = std::make_shared<HRESULT>(E_PENDING);
    auto completed =
        MakeHandler<HRESULT, LPCWSTR>(kAddScriptCompleted, [done](HRESULT hr, LPCWSTR) {
          if (*done == E_PENDING) *done = hr;
          return S_OK;
        });
    HRESULT hr = view_->AddScriptToExecuteOnDocumentCreated(Wide(script).c_str(), completed.get());
    if (FAILED(hr)) return WinError("AddScriptToExecuteOnDocumentCreated", hr);
    PumpUntil([&] { return *done != E_PENDING; });
    if (*done == E_PENDING) return Errorf("the window closed before the page's way in was set");
    if (FAILED(*done)) return WinError("AddScriptToExecuteOnDocumentCreated", *done);
    return Ok();
  }

  Result<void> SetPage(ServedPage page) override {
    page_ = std::move(page);
    return Load();
  }

  Result<void> Run() override {
    const SystemProcs& sys = Sys();
    MSG msg;
    while (sys.GetMessageW(&msg, nullptr, 0, 0) > 0) {
      sys.TranslateMessage(&msg);
      sys.DispatchMessageW(&msg);
    }
    if (page_lost_) return ErrPageNotShown;
    if (browser_ended_) return ErrBrowserEnded;
    return Ok();
  }

  void Terminate() override {
    Dispatch([] { Sys().PostQuitMessage(0); });
  }

  void Destroy() override {
    if (!queue_.Closed() && hwnd_ != nullptr) Sys().PostMessageW(hwnd_, WM_CLOSE, 0, 0);
  }

  void SetSize(int width, int height) override {
    if (hwnd_ == nullptr) return;
    SIZE outer = OuterSize(hwnd_, width, height);
    Sys().SetWindowPos(hwnd_, nullptr, 0, 0, outer.cx, outer.cy,
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  void* NativeWindow() override { return hwnd_; }

 private:
  struct Gdi {
    decltype(&::CreateSolidBrush) CreateSolidBrush = nullptr;
    decltype(&::DeleteObject) DeleteObject = nullptr;
  };

  bool Wake() { return hwnd_ != nullptr && Sys().PostMessageW(hwnd_, kDispatchMessage, 0, 0) != 0; }

  // The top-level window, its content area 440 x 700 logical pixels at the
  // DPI of the screen it opens on, centred on the primary screen.
  Result<void> MakeWindow(const WindowOptions& o) {
    const SystemProcs& sys = Sys();
    HINSTANCE instance = GetModuleHandleW(nullptr);
    sys_gdi_.CreateSolidBrush = reinterpret_cast<decltype(&::CreateSolidBrush)>(
        SystemProc(L"gdi32.dll", "CreateSolidBrush"));
    sys_gdi_.DeleteObject =
        reinterpret_cast<decltype(&::DeleteObject)>(SystemProc(L"gdi32.dll", "DeleteObject"));
    if (sys_gdi_.CreateSolidBrush != nullptr) background_ = sys_gdi_.CreateSolidBrush(kBackground);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = instance;
    wc.hIcon = static_cast<HICON>(sys.LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, 0, 0,
                                                 LR_DEFAULTSIZE | LR_SHARED));
    wc.hCursor = sys.LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = background_ != nullptr ? background_ : static_cast<HBRUSH>(nullptr);
    wc.lpszClassName = kWindowClass;
    if (sys.RegisterClassExW(&wc) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
      return WinError("RegisterClassExW", GetLastError());
    }
    hwnd_ = sys.CreateWindowExW(0, kWindowClass, Wide(o.title).c_str(), WS_OVERLAPPEDWINDOW,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr,
                                nullptr, instance, this);
    if (hwnd_ == nullptr) return WinError("CreateWindowExW", GetLastError());
    quit_message_ = sys.RegisterWindowMessageW(kQuitMessage);
    // A copy started with raised rights (the login's relaunch) hears the
    // installer too, which runs with the user's: only this message passes.
    using FilterFn = BOOL(WINAPI*)(HWND, UINT, DWORD, PCHANGEFILTERSTRUCT);
    if (auto filter =
            reinterpret_cast<FilterFn>(SystemProc(L"user32.dll", "ChangeWindowMessageFilterEx"));
        filter != nullptr && quit_message_ != 0) {
      filter(hwnd_, quit_message_, MSGFLT_ALLOW, nullptr);
    }
    SIZE outer = OuterSize(hwnd_, o.width, o.height);
    int left = (sys.GetSystemMetrics(SM_CXSCREEN) - outer.cx) / 2;
    int top = (sys.GetSystemMetrics(SM_CYSCREEN) - outer.cy) / 2;
    sys.SetWindowPos(hwnd_, nullptr, left, top, outer.cx, outer.cy, SWP_NOZORDER | SWP_NOACTIVATE);
    sys.ShowWindow(hwnd_, SW_SHOW);
    sys.UpdateWindow(hwnd_);
    sys.SetFocus(hwnd_);
    return Ok();
  }

  // Pumps the UI thread's messages until `done` holds or the window has gone
  // (a quit message then stays for the caller's loop to see).
  template <class F>
  void PumpUntil(F done) {
    const SystemProcs& sys = Sys();
    MSG msg;
    while (!done() && hwnd_ != nullptr) {
      int got = sys.GetMessageW(&msg, nullptr, 0, 0);
      if (got <= 0) {
        if (got == 0) sys.PostQuitMessage(static_cast<int>(msg.wParam));
        return;
      }
      sys.TranslateMessage(&msg);
      sys.DispatchMessageW(&msg);
    }
  }

  // One attempt: the environment, then the controller for our window.
  std::shared_ptr<Creation> Attempt(CreateEnvironmentFn create, const std::wstring& data) {
    auto attempt = std::make_shared<Creation>();
    HWND parent = hwnd_;
    auto on_controller = MakeHandler<HRESULT, ICoreWebView2Controller*>(
        kControllerCompleted, [attempt](HRESULT hr, ICoreWebView2Controller* c) {
          if (attempt->result != E_PENDING || attempt->abandoned) {
            // Late, or a second answer: nobody wants it any more.
            if (SUCCEEDED(hr) && c != nullptr) c->Close();
            return S_OK;
          }
          if (SUCCEEDED(hr) && c != nullptr) {
            c->AddRef();
            attempt->controller.reset(c);
          }
          attempt->result = SUCCEEDED(hr) && c == nullptr ? E_FAIL : hr;
          return S_OK;
        });
    // The environment's handler keeps the controller's handler alive for as
    // long as the runtime keeps it.
    auto controller_handler =
        std::make_shared<Com<webview2::ComHandler<HRESULT, ICoreWebView2Controller*>>>(
            std::move(on_controller));
    auto on_environment = MakeHandler<HRESULT, ICoreWebView2Environment*>(
        kEnvironmentCompleted,
        [attempt, parent, controller_handler](HRESULT hr, ICoreWebView2Environment* env) {
          if (attempt->result != E_PENDING || attempt->abandoned) return S_OK;
          if (FAILED(hr) || env == nullptr) {
            attempt->result = FAILED(hr) ? hr : E_FAIL;
            return S_OK;
          }
          env->AddRef();
          attempt->environment.reset(env);
          hr = env->CreateCoreWebView2Controller(parent, controller_handler->get());
          if (FAILED(hr) && attempt->result == E_PENDING) attempt->result = hr;
          return S_OK;
        });
    HRESULT hr = create(true, 0, data.c_str(), nullptr, on_environment.get());
    if (FAILED(hr)) attempt->result = hr;
    return attempt;
  }

  // Creates the browser in the window and sets it up; returns once it is
  // there, or failed, pumping messages meanwhile as the runtime needs. A
  // failed attempt is tried once more with a new environment, as the
  // runtime's own loader does.
  Result<void> Embed(CreateEnvironmentFn create, const WindowOptions& o) {
    std::wstring data = o.data_folder.wstring();
    std::shared_ptr<Creation> attempt;
    for (int tries = 0; tries < 2; ++tries) {
      attempt = Attempt(create, data);
      PumpUntil([&] { return attempt->result != E_PENDING; });
      if (hwnd_ == nullptr) return Abandon(attempt);
      // A data folder held by a browser with other options will not change
      // by trying again.
      if (SUCCEEDED(attempt->result) ||
          attempt->result == HRESULT_FROM_WIN32(ERROR_INVALID_STATE)) {
        break;
      }
      attempt->abandoned = true;
    }
    if (FAILED(attempt->result) || !attempt->controller) {
      return Wrap(WinError("embedding the WebView2 browser", attempt->result),
                  ErrNoBrowser.Message());
    }
    controller_ = std::move(attempt->controller);
    environment_ = std::move(attempt->environment);
    if (FAILED(controller_->get_CoreWebView2(view_.out())) || !view_) return ErrNoBrowser;
    Configure(o);
    Listen();
    Resize();
    controller_->put_IsVisible(TRUE);
    controller_->MoveFocus(0);
    return Ok();
  }

  // The window went while the browser was being made (the user closed it):
  // wait a little for the runtime's answer so that what it brings is closed,
  // then end as the user asked.
  Result<void> Abandon(const std::shared_ptr<Creation>& attempt) {
    const SystemProcs& sys = Sys();
    auto until = std::chrono::steady_clock::now() + kLateAnswerLimit;
    bool quit = false;
    int quit_code = 0;
    MSG msg;
    while (attempt->result == E_PENDING && std::chrono::steady_clock::now() < until) {
      while (sys.PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
          quit = true;
          quit_code = static_cast<int>(msg.wParam);
          continue;
        }
        sys.TranslateMessage(&msg);
        sys.DispatchMessageW(&msg);
      }
      Sleep(10);
    }
    attempt->abandoned = true;
    if (attempt->controller) {
      attempt->controller->Close();
      attempt->controller.reset();
    }
    if (quit) sys.PostQuitMessage(quit_code);
    return ErrWindowClosed;
  }

  void Configure(const WindowOptions& o) {
    Com<ICoreWebView2Settings> settings;
    if (SUCCEEDED(view_->get_Settings(settings.out())) && settings) {
      settings->put_AreDevToolsEnabled(o.developer_tools);
      settings->put_AreDefaultContextMenusEnabled(o.developer_tools);
      settings->put_IsStatusBarEnabled(FALSE);
      settings->put_IsZoomControlEnabled(FALSE);
      settings->put_AreHostObjectsAllowed(FALSE);
      settings->put_IsWebMessageEnabled(TRUE);
      // The browser's own keys (reload, print, find) would leave or print
      // the page; the page has keys of its own.
      if (auto s3 = Ask<ICoreWebView2Settings3>(settings, kSettings3)) {
        s3->put_AreBrowserAcceleratorKeysEnabled(o.developer_tools);
      }
    }
    if (auto c2 = Ask<ICoreWebView2Controller2>(controller_, kController2)) {
      c2->put_DefaultBackgroundColor(
          Color{255, GetRValue(kBackground), GetGValue(kBackground), GetBValue(kBackground)});
    }
    // A file or link dropped onto the window would open it in place of the
    // page.
    if (auto c4 = Ask<ICoreWebView2Controller4>(controller_, kController4)) {
      c4->put_AllowExternalDrop(FALSE);
    }
  }

  // The view's events. Each handler reaches the window through the link, so
  // one that comes after the window has gone does nothing.
  void Listen() {
    auto link = link_;
    INT64 token = 0;
    // Every request for our origin is answered here, before the network.
    view_->AddWebResourceRequestedFilter(Wide(rule_.Origin() + "/*").c_str(), kAllResources);
    auto requested = MakeHandler<ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs*>(
        kWebResourceRequested,
        [link](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* a) {
          if (link->window != nullptr && a != nullptr) link->window->OnRequest(a);
          return S_OK;
        });
    view_->add_WebResourceRequested(requested.get(), &token);
    auto starting = MakeHandler<ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*>(
        kNavigationStarting, [link](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* a) {
          if (a == nullptr) return S_OK;
          TaskText uri;
          std::string to = SUCCEEDED(a->get_Uri(&uri.p)) && uri.p != nullptr ? Narrow(uri.p) : "";
          if (link->window != nullptr && link->window->rule_.Navigation(to)) return S_OK;
          TestNote("page: refused navigation to " + to.substr(0, 200));
          a->put_Cancel(TRUE);
          return S_OK;
        });
    view_->add_NavigationStarting(starting.get(), &token);
    // A document shows. Some navigations cannot be refused (the runtime's
    // error page, an about:blank that ignores the cancel): whatever is not
    // our page is replaced by it.
    auto loading = MakeHandler<ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*>(
        kContentLoading, [link](ICoreWebView2* view, ICoreWebView2ContentLoadingEventArgs* a) {
          if (link->window == nullptr || a == nullptr || view == nullptr) return S_OK;
          BOOL error = FALSE;
          TaskText source;
          a->get_IsErrorPage(&error);
          std::string at =
              SUCCEEDED(view->get_Source(&source.p)) && source.p != nullptr ? Narrow(source.p) : "";
          Win32Webview* w = link->window;
          if (!error && w->rule_.IsPage(at)) {
            w->rule_.Shown();
            return S_OK;
          }
          TestNote(std::string("page: ") + (error ? "an error page" : "another document") +
                   " showed at " + at.substr(0, 200) + ", loading ours again");
          Sys().PostMessageW(w->hwnd_, kReloadMessage, 1, 0);
          return S_OK;
        });
    view_->add_ContentLoading(loading.get(), &token);
    // Our page has loaded (its scripts have run): told of a reload, once.
    auto completed = MakeHandler<ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*>(
        kNavigationCompleted,
        [link](ICoreWebView2* view, ICoreWebView2NavigationCompletedEventArgs* a) {
          if (link->window == nullptr || a == nullptr || view == nullptr) return S_OK;
          BOOL ok = FALSE;
          TaskText source;
          a->get_IsSuccess(&ok);
          if (!ok || FAILED(view->get_Source(&source.p)) || source.p == nullptr) return S_OK;
          Win32Webview* w = link->window;
          if (!w->rule_.IsPage(Narrow(source.p))) return S_OK;
          if (std::string told = w->hang_.Loaded(); !told.empty()) w->Evaluate(told);
          return S_OK;
        });
    view_->add_NavigationCompleted(completed.get(), &token);
    auto new_window = MakeHandler<ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs*>(
        kNewWindowRequested, [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* a) {
          // Handled, with no window given: nothing opens.
          if (a != nullptr) a->put_Handled(TRUE);
          return S_OK;
        });
    view_->add_NewWindowRequested(new_window.get(), &token);
    auto message = MakeHandler<ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*>(
        kWebMessageReceived, [link](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* a) {
          if (link->window != nullptr && a != nullptr) link->window->OnMessage(a);
          return S_OK;
        });
    view_->add_WebMessageReceived(message.get(), &token);
    auto failed = MakeHandler<ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>(
        kProcessFailed, [link](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* a) {
          int kind = -1;
          if (link->window == nullptr || a == nullptr || FAILED(a->get_ProcessFailedKind(&kind))) {
            return S_OK;
          }
          // Acted on once the handler has returned, as the runtime asks.
          Win32Webview* w = link->window;
          if (kind == kRenderProcessExited) {
            w->StopTiming();
            Sys().PostMessageW(w->hwnd_, kReloadMessage, 0, 0);
          } else if (kind == kBrowserProcessExited) {
            Sys().PostMessageW(w->hwnd_, kBrowserEndedMessage, 0, 0);
          } else if (kind == kRenderProcessUnresponsive) {
            w->OnUnresponsive();
          }
          return S_OK;
        });
    view_->add_ProcessFailed(failed.get(), &token);
  }

  // A request for our origin: the file from memory, or "not found". Every
  // request the filter brings is answered, so none goes on to the network
  // (where a name under "localhost" reaches this machine's own servers).
  void OnRequest(ICoreWebView2WebResourceRequestedEventArgs* a) {
    Com<ICoreWebView2WebResourceRequest> request;
    TaskText uri;
    if (FAILED(a->get_Request(request.out())) || !request || FAILED(request->get_Uri(&uri.p)) ||
        uri.p == nullptr || !environment_) {
      return;
    }
    std::string address = Narrow(uri.p);
    std::optional<std::string_view> path = rule_.PathAt(address);
    if (!path) return;
    const PageFile* file = page_.Find(*path);
    if (file == nullptr) {
      rule_.NotServed();
      TestNote("page: not served: " + address.substr(0, 200));
    }
    auto make_stream =
        reinterpret_cast<SHCreateMemStreamFn>(SystemProc(L"shlwapi.dll", "SHCreateMemStream"));
    if (make_stream == nullptr) return;
    std::string_view body = file != nullptr ? std::string_view(file->body) : std::string_view();
    Com<IStream> stream(
        make_stream(reinterpret_cast<const BYTE*>(body.data()), static_cast<UINT>(body.size())));
    if (!stream) return;
    std::wstring headers;
    for (const auto& [name, value] : ResponseHeaders(file, page_.policy)) {
      if (!headers.empty()) headers += L"\r\n";
      headers += Wide(name + ": " + value);
    }
    Com<ICoreWebView2WebResourceResponse> response;
    HRESULT hr = environment_->CreateWebResourceResponse(stream.get(), file != nullptr ? 200 : 404,
                                                         file != nullptr ? L"OK" : L"Not Found",
                                                         headers.c_str(), response.out());
    if (SUCCEEDED(hr) && response) a->put_Response(response.get());
  }

  void OnMessage(ICoreWebView2WebMessageReceivedEventArgs* a) {
    TaskText source;
    TaskText text;
    std::string from =
        SUCCEEDED(a->get_Source(&source.p)) && source.p != nullptr ? Narrow(source.p) : "";
    if (!rule_.Message(from)) {
      TestNote("page: refused a message from " + from.substr(0, 200));
      return;
    }
    if (FAILED(a->TryGetWebMessageAsString(&text.p)) || text.p == nullptr) return;
    size_t n = std::wcslen(text.p);
    std::string message =
        Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text.p), n));
    // A call may carry the vault password: no copy is left in the runtime's
    // buffer either.
    SecureWipe(text.p, n * sizeof(wchar_t));
    messages_.Deliver(message);
  }

  // The runtime says the page stopped answering, and says so again every few
  // seconds while it does not. Timed from the first: a script of ours that
  // runs means it answered; one that has not after the limit, and the page
  // is loaded again.
  void OnUnresponsive() {
    uint64_t hang = hang_.Stopped();
    if (hang == 0) return;
    TestNote("page: stopped answering");
    hang_number_ = hang;
    if (Timer().SetTimer != nullptr) {
      Timer().SetTimer(hwnd_, kHangTimer,
                       static_cast<UINT>(std::chrono::milliseconds(HangWatch::kHangLimit).count()),
                       nullptr);
    }
    auto link = link_;
    auto answered =
        MakeHandler<HRESULT, LPCWSTR>(kExecuteScriptCompleted, [link, hang](HRESULT, LPCWSTR) {
          if (link->window != nullptr) {
            link->window->OnAnswered(hang);
          }
          return S_OK;
        });
    view_->ExecuteScript(L"0", answered.get());
  }

  // The probe of hang `hang` ran: the page answers again.
  void OnAnswered(uint64_t hang) {
    if (!hang_.Timing() || hang != hang_number_) return;
    TestNote("page: answers again");
    StopTiming();
  }

  void StopTiming() {
    hang_.Answered();
    if (hwnd_ != nullptr && Timer().KillTimer != nullptr) Timer().KillTimer(hwnd_, kHangTimer);
  }

  // Our page, loaded anew from our origin.
  Result<void> Load() {
    if (!view_) return Errorf("the page could not be set: no web view");
    HRESULT hr = view_->Navigate(Wide(rule_.Address()).c_str());
    if (FAILED(hr)) return WinError("the page could not be set (Navigate)", hr);
    return Ok();
  }

  void Resize() {
    if (!controller_) return;
    RECT r{};
    Sys().GetClientRect(hwnd_, &r);
    controller_->put_Bounds(r);
  }

  void CloseBrowser() {
    if (controller_) controller_->Close();
    view_.reset();
    controller_.reset();
    environment_.reset();
  }

  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    const SystemProcs& sys = Sys();
    if (msg == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lp);
      sys.SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                            reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32Webview*>(sys.GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self == nullptr) return sys.DefWindowProcW(hwnd, msg, wp, lp);
    if (msg == self->quit_message_ && msg != 0) {
      sys.PostMessageW(hwnd, WM_CLOSE, 0, 0);
      return 0;
    }
    switch (msg) {
      case kDispatchMessage:
        self->queue_.RunQueued();
        return 0;
      case kReloadMessage:
        // Something else showed: ours again, while tries are left.
        if (wp == 1 && !self->rule_.Reload()) {
          self->page_lost_ = true;
          sys.DestroyWindow(hwnd);
          return 0;
        }
        if (auto r = self->Load(); !r) {
          // The page cannot come back: nothing is left to show.
          self->browser_ended_ = true;
          sys.DestroyWindow(hwnd);
        }
        return 0;
      case WM_TIMER:
        if (wp != kHangTimer) break;
        if (Timer().KillTimer != nullptr) Timer().KillTimer(hwnd, kHangTimer);
        if (self->hang_.Overdue(self->hang_number_)) {
          TestNote("page: still not answering, loading it again");
          (void)self->Load();
        }
        return 0;
      case kBrowserEndedMessage:
        self->browser_ended_ = true;
        sys.DestroyWindow(hwnd);
        return 0;
      case WM_SIZE:
        self->Resize();
        break;
      case WM_MOVE:
        if (self->controller_) self->controller_->NotifyParentWindowPositionChanged();
        break;
      case WM_DPICHANGED: {
        // Moved to a screen of another scale: the size Windows suggests
        // keeps the content at the same logical size.
        const RECT* r = reinterpret_cast<const RECT*>(lp);
        sys.SetWindowPos(hwnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
      }
      case WM_ACTIVATE:
        // The browser takes the keyboard when the window is activated.
        if (LOWORD(wp) != WA_INACTIVE && self->controller_) self->controller_->MoveFocus(0);
        break;
      case WM_CLOSE:
        sys.DestroyWindow(hwnd);
        return 0;
      case WM_DESTROY:
        self->queue_.Close();
        if (!self->ending_) sys.PostQuitMessage(0);
        return 0;
      case WM_NCDESTROY:
        sys.SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        self->CloseBrowser();
        self->hwnd_ = nullptr;
        break;
      default:
        break;
    }
    return sys.DefWindowProcW(hwnd, msg, wp, lp);
  }

  std::shared_ptr<Link> link_;
  bool com_ = false;
  bool ending_ = false;         // destroyed by the destructor, after the loop
  bool browser_ended_ = false;  // the browser process ended under us
  HWND hwnd_ = nullptr;
  UINT quit_message_ = 0;
  HBRUSH background_ = nullptr;
  Gdi sys_gdi_;
  bool page_lost_ = false;  // our page could not be brought back
  Com<ICoreWebView2Environment> environment_;
  Com<ICoreWebView2Controller> controller_;
  Com<ICoreWebView2> view_;
  PageRule rule_;
  ServedPage page_;
  HangWatch hang_;
  uint64_t hang_number_ = 0;  // the hang being timed
  PageMessages messages_;
  DispatchQueue queue_;
};

}  // namespace

Result<std::unique_ptr<MainWindow>> NewMainWindow(const WindowOptions& options) {
  auto w = std::make_unique<Win32Webview>();
  RETURN_IF_ERROR(w->Create(options));
  return std::unique_ptr<MainWindow>(std::move(w));
}

}  // namespace vantor::shell
