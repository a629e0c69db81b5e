// The substitute game client's Win32 front end: one plain top-level window
// painted from a bitmap of its own (which `--dump` writes out after every
// paint, so tests can compare captures with exactly what was drawn), keys as
// WM_KEYDOWN and WM_CHAR, the copied e-mail put on the clipboard as Unicode
// text. Same options as the X11 front end, plus --dump FILE.
#include <windows.h>
#include <windowsx.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "base/utf.h"
#include "engine.h"

namespace vantor::fakeclient {
namespace {

std::wstring Wide(const std::string& s) {
  std::u16string u = Utf8ToUtf16(s);
  return std::wstring(u.begin(), u.end());
}

class WinClient final : public Host {
 public:
  explicit WinClient(Options o) : engine_(std::move(o), *this, GetCurrentProcessId()) {}
  ~WinClient() override {
    if (bitmap_ != nullptr) DeleteObject(bitmap_);
    if (mem_ != nullptr) DeleteDC(mem_);
  }
  int Main();

  void Copied(const std::string& text) override {
    std::wstring w = Wide(text);
    size_t bytes = (w.size() + 1) * sizeof(wchar_t);
    HGLOBAL m = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (m == nullptr) return;
    std::memcpy(GlobalLock(m), w.c_str(), bytes);
    GlobalUnlock(m);
    // Another program may hold the clipboard for a moment.
    for (int i = 0; i < 10; ++i) {
      if (OpenClipboard(hwnd_)) {
        EmptyClipboard();
        if (SetClipboardData(CF_UNICODETEXT, m) != nullptr) m = nullptr;
        CloseClipboard();
        break;
      }
      Sleep(20);
    }
    if (m != nullptr) GlobalFree(m);
  }
  void Titled(const std::string& title) override { SetWindowTextW(hwnd_, Wide(title).c_str()); }
  void Dialog(bool open) override;

 private:
  static LRESULT CALLBACK Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
  static LRESULT CALLBACK DialogProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp);
  void KeyDown(WPARAM vk, bool from_dialog = false);
  void Char(wchar_t unit, bool from_dialog = false);
  void Paint();
  void Dump(int w, int h);

  Engine engine_;
  HWND hwnd_ = nullptr;
  HWND dialog_ = nullptr;  // the code prompt's own window, while it is open
  HDC mem_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  void* bits_ = nullptr;
  int bw_ = 0, bh_ = 0;
  wchar_t high_ = 0;  // a high surrogate waiting for its low half
};

void WinClient::KeyDown(WPARAM vk, bool from_dialog) {
  if (vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU) return;
  bool ctrl = GetKeyState(VK_CONTROL) < 0;
  bool shift = GetKeyState(VK_SHIFT) < 0;
  KeyInput k;
  k.code = static_cast<int64_t>(vk);
  if (vk == VK_TAB)
    k.kind = shift ? KeyInput::kShiftTab : KeyInput::kTab;
  else if (ctrl && vk == 'A')
    k.kind = KeyInput::kSelectAll;
  else if (ctrl && vk == 'C')
    k.kind = KeyInput::kCopy;
  else if (vk == VK_RETURN)
    k.kind = KeyInput::kEnter;
  else if (vk == VK_BACK)
    k.kind = KeyInput::kBackspace;
  else if (vk == VK_UP)
    k.kind = KeyInput::kUp;
  else if (vk == VK_DOWN)
    k.kind = KeyInput::kDown;
  else if (vk == VK_END)
    k.kind = KeyInput::kEnd;
  // Characters arrive as WM_CHAR; in the game every key counts once, here.
  if (k.kind == KeyInput::kOther && !engine_.InGame()) return;
  engine_.Key(k, from_dialog);
  Paint();
}

void WinClient::Char(wchar_t unit, bool from_dialog) {
  if (engine_.InGame()) return;  // counted at WM_KEYDOWN
  uint32_t cp = unit;
  if (unit >= 0xd800 && unit < 0xdc00) {
    high_ = unit;
    return;
  }
  if (unit >= 0xdc00 && unit < 0xe000) {
    if (high_ == 0) return;
    cp = 0x10000 + ((static_cast<uint32_t>(high_) - 0xd800) << 10) + (unit - 0xdc00);
  }
  high_ = 0;
  // Control characters come from Tab, Enter, Backspace and Ctrl+letter,
  // all taken at WM_KEYDOWN.
  if (cp < 0x20 || cp == 0x7f) return;
  KeyInput k;
  k.kind = KeyInput::kChar;
  k.rune = cp;
  engine_.Key(k, from_dialog);
  Paint();
}

void WinClient::Paint() {
  RECT rc;
  GetClientRect(hwnd_, &rc);
  int w = rc.right - rc.left, h = rc.bottom - rc.top;
  if (w <= 0 || h <= 0) return;
  if (mem_ == nullptr) mem_ = CreateCompatibleDC(nullptr);
  if (bitmap_ == nullptr || w != bw_ || h != bh_) {
    if (bitmap_ != nullptr) DeleteObject(bitmap_);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;  // top-down
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    bitmap_ = CreateDIBSection(mem_, &bi, DIB_RGB_COLORS, &bits_, nullptr, 0);
    if (bitmap_ == nullptr) return;
    SelectObject(mem_, bitmap_);
    SelectObject(mem_, GetStockObject(ANSI_FIXED_FONT));
    SetBkMode(mem_, TRANSPARENT);
    SetTextAlign(mem_, TA_BASELINE | TA_LEFT);
    bw_ = w;
    bh_ = h;
  }
  auto colour = [](uint32_t rgb) { return RGB((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff); };
  HBRUSH bg = CreateSolidBrush(colour(engine_.Background()));
  RECT all{0, 0, w, h};
  FillRect(mem_, &all, bg);
  DeleteObject(bg);
  for (const Shape& s : engine_.Draw(w, h)) {
    if (s.kind == Shape::kRect) {
      HBRUSH b = CreateSolidBrush(colour(s.rgb));
      RECT r{s.x, s.y, s.x + s.w, s.y + s.h};
      FillRect(mem_, &r, b);
      DeleteObject(b);
    } else if (s.kind == Shape::kText) {
      SetTextColor(mem_, colour(s.rgb));
      std::wstring t = Wide(s.text);
      TextOutW(mem_, s.x, s.y, t.c_str(), static_cast<int>(t.size()));
    } else if (s.image) {
      GdiFlush();  // what GDI drew so far is in the bits before we write them
      auto* px = static_cast<uint8_t*>(bits_);
      for (int y = 0; y < s.image->Height(); ++y) {
        for (int x = 0; x < s.image->Width(); ++x) {
          int dx = s.x + x, dy = s.y + y;
          if (dx < 0 || dy < 0 || dx >= w || dy >= h) continue;
          Pixel p = s.image->At(x, y);
          uint8_t* d = px + (static_cast<size_t>(dy) * w + dx) * 4;
          d[0] = p.b;
          d[1] = p.g;
          d[2] = p.r;
          d[3] = 0;
        }
      }
    }
  }
  GdiFlush();
  HDC dc = GetDC(hwnd_);
  BitBlt(dc, 0, 0, w, h, mem_, 0, 0, SRCCOPY);
  ReleaseDC(hwnd_, dc);
  Dump(w, h);
  // The next time the drawing changes by itself (the analyser panel).
  if (auto wait = engine_.UntilChange()) {
    SetTimer(hwnd_, 1, static_cast<UINT>(std::max<int64_t>(1, wait->count())), nullptr);
  }
}

void WinClient::Dump(int w, int h) {
  const std::string& path = engine_.CurrentOptions().dump;
  if (path.empty() || bits_ == nullptr) return;
  std::string rgba;
  rgba.reserve(static_cast<size_t>(w) * h * 4);
  const auto* p = static_cast<const uint8_t*>(bits_);
  for (int i = 0; i < w * h; ++i, p += 4) {
    char px[4] = {static_cast<char>(p[2]), static_cast<char>(p[1]), static_cast<char>(p[0]),
                  static_cast<char>(255)};
    rgba.append(px, 4);
  }
  WriteDrawn(path, w, h, rgba);
}

LRESULT CALLBACK WinClient::Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* self = static_cast<WinClient*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
    self->hwnd_ = h;
    SetWindowLongPtrW(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<WinClient*>(GetWindowLongPtrW(h, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(h, msg, wp, lp);
  return self->Handle(msg, wp, lp);
}

// The code prompt's window: keys go to the engine as the prompt's.
LRESULT CALLBACK WinClient::DialogProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    SetWindowLongPtrW(
        h, GWLP_USERDATA,
        reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams));
  }
  auto* self = reinterpret_cast<WinClient*>(GetWindowLongPtrW(h, GWLP_USERDATA));
  if (self != nullptr && msg == WM_KEYDOWN) {
    self->KeyDown(wp, true);
    return 0;
  }
  if (self != nullptr && msg == WM_CHAR) {
    self->Char(static_cast<wchar_t>(wp), true);
    return 0;
  }
  return DefWindowProcW(h, msg, wp, lp);
}

void WinClient::Dialog(bool open) {
  if (open && dialog_ == nullptr) {
    HINSTANCE inst = GetModuleHandleW(nullptr);
    // The same title as the client's window, in the same process.
    dialog_ = CreateWindowExW(WS_EX_DLGMODALFRAME, L"VantorFakeClientDialog",
                              Wide(engine_.CurrentOptions().title).c_str(),
                              WS_POPUP | WS_CAPTION | WS_SYSMENU, 120, 120, engine_.Scaled(320),
                              engine_.Scaled(120), hwnd_, nullptr, inst, this);
    ShowWindow(dialog_, SW_SHOWNORMAL);
    // The process is in front already (its main window is): it may hand the
    // front to its own dialog.
    SetForegroundWindow(dialog_);
    SetFocus(dialog_);
  } else if (!open && dialog_ != nullptr) {
    DestroyWindow(dialog_);
    dialog_ = nullptr;
    SetForegroundWindow(hwnd_);
    SetFocus(hwnd_);
  }
}

LRESULT WinClient::Handle(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(hwnd_, &ps);
      EndPaint(hwnd_, &ps);
      Paint();
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;  // the bitmap covers everything
    case WM_PRINTCLIENT:
      // Systems that do not keep a copy of the window's pixels (older
      // Windows, Wine) ask the window itself to paint into the caller's
      // device context.
      if (mem_ != nullptr) BitBlt(reinterpret_cast<HDC>(wp), 0, 0, bw_, bh_, mem_, 0, 0, SRCCOPY);
      return 0;
    case WM_SIZE:
      InvalidateRect(hwnd_, nullptr, FALSE);
      return 0;
    case WM_KEYDOWN:
      KeyDown(wp);
      return 0;
    case WM_CHAR:
      Char(static_cast<wchar_t>(wp));
      return 0;
    case WM_LBUTTONDOWN: {
      RECT rc;
      GetClientRect(hwnd_, &rc);
      engine_.Click(GET_X_LPARAM(lp), GET_Y_LPARAM(lp), rc.right, rc.bottom);
      Paint();
      return 0;
    }
    case WM_TIMER:
      KillTimer(hwnd_, 1);
      if (engine_.Tick()) {
        Paint();
      } else if (auto wait = engine_.UntilChange()) {
        SetTimer(hwnd_, 1, static_cast<UINT>(std::max<int64_t>(1, wait->count())), nullptr);
      }
      return 0;
    case WM_SETFOCUS:
      engine_.Focus(true);
      return 0;
    case WM_KILLFOCUS:
      engine_.Focus(false);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hwnd_, msg, wp, lp);
  }
}

int WinClient::Main() {
  if (engine_.CurrentOptions().dpi_aware) {
    // Per-monitor aware (version 2) where the system knows it, as programs
    // built for Windows 10 declare; system-aware before.
    using SetContextFn = BOOL(WINAPI*)(HANDLE);
    auto set = reinterpret_cast<SetContextFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext")));
    if (set == nullptr || !set(reinterpret_cast<HANDLE>(-4))) SetProcessDPIAware();
  }
  HINSTANCE inst = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = Proc;
  wc.hInstance = inst;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = L"VantorFakeClient";
  if (!RegisterClassExW(&wc)) {
    std::fprintf(stderr, "fakeclient: RegisterClassEx failed (%lu)\n", GetLastError());
    return 1;
  }
  wc.lpfnWndProc = DialogProc;
  wc.lpszClassName = L"VantorFakeClientDialog";
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  RegisterClassExW(&wc);
  wc.lpszClassName = L"VantorFakeClient";
  wc.hbrBackground = nullptr;
  const Options& opt = engine_.CurrentOptions();
  DWORD style = WS_OVERLAPPEDWINDOW;
  RECT r{0, 0, engine_.Scaled(opt.width), engine_.Scaled(opt.height)};
  AdjustWindowRect(&r, style, FALSE);
  if (!CreateWindowExW(0, wc.lpszClassName, L"", style, 40, 30, r.right - r.left, r.bottom - r.top,
                       nullptr, nullptr, inst, this)) {
    std::fprintf(stderr, "fakeclient: CreateWindowEx failed (%lu)\n", GetLastError());
    return 1;
  }
  engine_.Start();
  ShowWindow(hwnd_, SW_SHOWNORMAL);
  UpdateWindow(hwnd_);
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  return 0;
}

}  // namespace
}  // namespace vantor::fakeclient

int main(int argc, char** argv) {
  vantor::fakeclient::Options o;
  if (!vantor::fakeclient::ParseOptions(argc - 1, argv + 1, o)) return 2;
  return vantor::fakeclient::WinClient(std::move(o)).Main();
}
