// The HUD window on Windows: a layered, topmost tool window that never
// activates, answers every hit test with "transparent" (clicks go to the
// window below) and is excluded from screen captures. Frames reach it as
// posted messages; it draws them with UpdateLayeredWindow (per-pixel alpha).
#include <windows.h>

#include <cstring>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "overlay/window.h"

namespace vantor::overlay {
namespace {

constexpr wchar_t kClass[] = L"VantorHUD";
constexpr UINT kShowHUD = WM_APP + 10;
constexpr UINT kHideHUD = WM_APP + 11;
constexpr DWORD kExStyle =
    WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT | WS_EX_TOPMOST;
constexpr DWORD kExcludeFromCapture = 0x11;  // WDA_EXCLUDEFROMCAPTURE

struct Frame {
  Point at;
  int width = 0, height = 0;
  std::vector<uint8_t> bgra;
};

std::string SystemText(DWORD code) {
  wchar_t* text = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out;
  if (n > 0 && text != nullptr) {
    int bytes =
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    out.resize(static_cast<size_t>(bytes));
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), out.data(), bytes, nullptr, nullptr);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) {
      out.pop_back();
    }
  }
  if (text != nullptr) LocalFree(text);
  if (out.empty()) out = "system error " + std::to_string(code);
  return out;
}

}  // namespace

struct Window::Impl {
  void Loop(std::promise<Result<void>> made);
  void Apply();
  static LRESULT CALLBACK Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp);

  std::mutex mu;
  std::optional<Frame> pending;  // guarded by mu
  bool visible = false;          // guarded by mu
  bool closed = false;           // guarded by mu
  HWND hwnd = nullptr;           // written before Open returns
  std::thread thread;
};

LRESULT CALLBACK Window::Impl::Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  auto* self = reinterpret_cast<Impl*>(GetWindowLongPtrW(h, GWLP_USERDATA));
  switch (msg) {
    case WM_NCCREATE:
      SetWindowLongPtrW(
          h, GWLP_USERDATA,
          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams));
      return DefWindowProcW(h, msg, wp, lp);
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_CLOSE:
      DestroyWindow(h);
      return 0;
    case WM_MOUSEACTIVATE:
      return MA_NOACTIVATE;
    case WM_NCHITTEST:
      return HTTRANSPARENT;
    case kShowHUD:
      if (self != nullptr) self->Apply();
      return 0;
    case kHideHUD:
      ShowWindow(h, SW_HIDE);
      return 0;
    default:
      return DefWindowProcW(h, msg, wp, lp);
  }
}

void Window::Impl::Loop(std::promise<Result<void>> made) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = Proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kClass;
  RegisterClassExW(&wc);  // a second window reuses the class
  HWND h = CreateWindowExW(kExStyle, kClass, L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                           wc.hInstance, this);
  if (h == nullptr) {
    made.set_value(
        Errorf("overlay window was not created\n%s", SystemText(GetLastError()).c_str()));
    return;
  }
  hwnd = h;
  SetWindowDisplayAffinity(h, kExcludeFromCapture);  // not on every system; best effort
  made.set_value(Ok());
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

// The pending frame into a bitmap and onto the screen with its own alpha.
// Failures leave the window as it was.
void Window::Impl::Apply() {
  std::optional<Frame> f;
  {
    std::lock_guard lock(mu);
    f.swap(pending);
  }
  if (!f || f->width <= 0 || f->height <= 0) return;
  HDC screen = GetDC(nullptr);
  if (screen == nullptr) return;
  HDC mem = CreateCompatibleDC(screen);
  void* bits = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  if (mem != nullptr) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = f->width;
    bi.bmiHeader.biHeight = -f->height;  // rows from the top
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    bitmap = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  }
  if (bitmap != nullptr && bits != nullptr) {
    std::memcpy(bits, f->bgra.data(), f->bgra.size());
    old = SelectObject(mem, bitmap);
    POINT at{f->at.x, f->at.y}, origin{0, 0};
    SIZE size{f->width, f->height};
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    UpdateLayeredWindow(hwnd, screen, &at, &size, mem, &origin, 0, &blend, ULW_ALPHA);
    SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0,
                 SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    ShowWindow(hwnd, SW_SHOWNOACTIVATE);
  }
  if (old != nullptr) SelectObject(mem, old);
  if (bitmap != nullptr) DeleteObject(bitmap);
  if (mem != nullptr) DeleteDC(mem);
  ReleaseDC(nullptr, screen);
}

Window::Window(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Window::~Window() {
  Close();
  if (impl_->thread.joinable()) impl_->thread.join();
}

Result<std::unique_ptr<Window>> Window::Open() {
  auto impl = std::make_unique<Impl>();
  std::promise<Result<void>> made;
  auto ready = made.get_future();
  impl->thread =
      std::thread([p = impl.get(), made = std::move(made)]() mutable { p->Loop(std::move(made)); });
  Result<void> r = ready.get();
  if (!r) {
    impl->thread.join();
    return r.error();
  }
  return std::unique_ptr<Window>(new Window(std::move(impl)));
}

Result<void> Window::Show(Point at, const Image& panel) {
  {
    std::lock_guard lock(impl_->mu);
    if (impl_->closed) return Errorf("the overlay window is closed");
    impl_->pending = Frame{at, panel.Width(), panel.Height(), BGRA(panel)};
    impl_->visible = true;
  }
  if (!PostMessageW(impl_->hwnd, kShowHUD, 0, 0)) {
    return Errorf("overlay window: %s", SystemText(GetLastError()).c_str());
  }
  return Ok();
}

void Window::Hide() {
  bool was = false;
  {
    std::lock_guard lock(impl_->mu);
    was = impl_->visible && !impl_->closed;
    impl_->visible = false;
  }
  if (was) PostMessageW(impl_->hwnd, kHideHUD, 0, 0);
}

void Window::Close() {
  {
    std::lock_guard lock(impl_->mu);
    if (impl_->closed) return;
    impl_->closed = true;
  }
  PostMessageW(impl_->hwnd, WM_CLOSE, 0, 0);
}

uintptr_t Window::Handle() const { return reinterpret_cast<uintptr_t>(impl_->hwnd); }

}  // namespace vantor::overlay
