// Captures on Windows with GDI: the screen as displayed (BitBlt from the
// screen's device context), or the window's own painting into our bitmap
// (PrintWindow, which works while the window is covered). Every GDI object
// lives for one capture only.
#include <windows.h>

#include "capture/capture.h"
#include "capture/pixels.h"

namespace vantor::capture {
namespace {

// PrintWindow: the client area only, with the full content of windows that
// draw through DirectComposition.
constexpr UINT kPrintClientFull = 0x1 | 0x2;

struct ScreenDC {
  HDC dc = GetDC(nullptr);
  ~ScreenDC() {
    if (dc != nullptr) ReleaseDC(nullptr, dc);
  }
};

struct MemoryDC {
  HDC dc;
  explicit MemoryDC(HDC screen) : dc(CreateCompatibleDC(screen)) {}
  ~MemoryDC() {
    if (dc != nullptr) DeleteDC(dc);
  }
};

// The bitmap selected into the memory context; the old object goes back
// before the bitmap is deleted.
struct Selected {
  HBITMAP bitmap = nullptr;
  HDC dc = nullptr;
  HGDIOBJ old = nullptr;
  ~Selected() {
    if (old != nullptr) SelectObject(dc, old);
    if (bitmap != nullptr) DeleteObject(bitmap);
  }
};

}  // namespace

Result<Image> GrabPart(desktop::Window w, const Rect& area, const Rect& wanted,
                       const Method& method) {
  if (area.Empty()) return Errorf("empty client area");
  if (method != kScreen && method != kWindow) return Errorf("unknown capture method");
  const Rect part = wanted.Intersect({0, 0, area.width, area.height});
  if (part.Empty()) return Errorf("the part lies outside the client area");
  // PrintWindow draws the whole client area: drawn whole, then cut.
  const Rect drawn = method == kScreen ? part : Rect{0, 0, area.width, area.height};
  ScreenDC screen;
  if (screen.dc == nullptr) return Errorf("GetDC failed");
  MemoryDC mem(screen.dc);
  if (mem.dc == nullptr) return Errorf("CreateCompatibleDC failed");
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = drawn.width;
  bi.bmiHeader.biHeight = -drawn.height;  // rows from the top
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  Selected sel;
  void* bits = nullptr;
  sel.bitmap = CreateDIBSection(screen.dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (sel.bitmap == nullptr || bits == nullptr) return Errorf("CreateDIBSection failed");
  sel.dc = mem.dc;
  sel.old = SelectObject(mem.dc, sel.bitmap);
  if (method == kScreen) {
    if (!BitBlt(mem.dc, 0, 0, part.width, part.height, screen.dc, area.x + part.x, area.y + part.y,
                SRCCOPY)) {
      return Errorf("BitBlt failed");
    }
  } else if (!PrintWindow(reinterpret_cast<HWND>(w), mem.dc, kPrintClientFull)) {
    return Errorf("PrintWindow failed");
  }
  GdiFlush();
  Image out = Image::Unfilled(part.width, part.height);
  const size_t stride = static_cast<size_t>(drawn.width) * 4;
  for (int y = 0; y < part.height; ++y) {
    const uint8_t* row = static_cast<const uint8_t*>(bits) +
                         static_cast<size_t>(part.y - drawn.y + y) * stride +
                         static_cast<size_t>(part.x - drawn.x) * 4;
    BgrxToRgba(row, out.Row(y), static_cast<size_t>(part.width));
  }
  return out;
}

Method FirstMethod(Purpose purpose) {
  if (purpose == Purpose::kHunt) return kScreen;
  return kScreen;
}

}  // namespace vantor::capture
