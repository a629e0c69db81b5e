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

#include "base/win32.h"
#include "overlay/hud_window.h"

namespace vantor::overlay {
namespace {

constexpr wchar_t kClass[] = L"VantorHUD";
constexpr UINT kShowHUD = WM_APP + 10;
constexpr UINT kHideHUD = WM_APP + 11;
constexpr UINT kRaiseHUD = WM_APP + 12;
constexpr DWORD kExStyle =
    WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT | WS_EX_TOPMOST;
constexpr DWORD kExcludeFromCapture = 0x11;  // WDA_EXCLUDEFROMCAPTURE

}  // namespace

struct HudWindow::System {
  void Loop(std::promise<Result<void>> made);
  void Apply();
  static LRESULT CALLBACK Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp);

  HudWindow* owner = nullptr;
  HWND hwnd = nullptr;  // written before Start returns
};

LRESULT CALLBACK HudWindow::System::Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  auto* self = reinterpret_cast<System*>(GetWindowLongPtrW(h, GWLP_USERDATA));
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
    case kRaiseHUD:
      if (IsWindowVisible(h)) {
        SetWindowPos(h, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
      }
      return 0;
    default:
      return DefWindowProcW(h, msg, wp, lp);
  }
}

void HudWindow::System::Loop(std::promise<Result<void>> made) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = Proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kClass;
  RegisterClassExW(&wc);  // a second window reuses the class
  HWND h = CreateWindowExW(kExStyle, kClass, L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                           wc.hInstance, this);
  if (h == nullptr) {
    made.set_value(Errorf("overlay window was not created\n%s",
                          WinError("CreateWindowExW", GetLastError()).Message().c_str()));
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
void HudWindow::System::Apply() {
  std::optional<Frame> frame = owner->TakeFrame();
  if (!frame || frame->panel.empty()) return;
  const int width = frame->panel.Width(), height = frame->panel.Height();
  std::vector<uint8_t> bgra = BGRA(frame->panel);
  HDC screen = GetDC(nullptr);
  if (screen == nullptr) return;
  HDC mem = CreateCompatibleDC(screen);
  void* bits = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  if (mem != nullptr) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = -height;  // rows from the top
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    bitmap = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  }
  if (bitmap != nullptr && bits != nullptr) {
    std::memcpy(bits, bgra.data(), bgra.size());
    old = SelectObject(mem, bitmap);
    POINT at{frame->at.x, frame->at.y}, origin{0, 0};
    SIZE size{width, height};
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

Result<std::shared_ptr<HudWindow::System>> HudWindow::NewSystem() {
  auto system = std::make_shared<System>();
  system->owner = this;
  return system;
}

void HudWindow::Serve(System& system, std::promise<Result<void>> made) {
  system.Loop(std::move(made));
}

bool HudWindow::Tell(Command command) {
  UINT msg = command == Command::kApply   ? kShowHUD
             : command == Command::kRaise ? kRaiseHUD
             : command == Command::kHide  ? kHideHUD
                                          : WM_CLOSE;
  return PostMessageW(system_->hwnd, msg, 0, 0) != 0;
}

uintptr_t HudWindow::Handle() const { return reinterpret_cast<uintptr_t>(system_->hwnd); }

}  // namespace vantor::overlay
