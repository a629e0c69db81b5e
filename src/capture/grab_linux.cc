// Captures on X11 through shared memory (MIT-SHM): XGetImage copies through
// the socket and is some 30 times slower. The window's own painting comes
// from the composite extension: the window is redirected off screen (the
// server keeps drawing it as before) and its pixmap is read, covered or not.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <bit>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "base/x_error_trap.h"
#include "capture/capture.h"
#include "capture/pixels.h"
#include "desktop/x11_linux.h"

namespace vantor::capture {
namespace {

std::mutex display_mu;
Display* display = nullptr;  // opened on first use, for the program's lifetime
// Windows we have redirected off screen, forgotten when they are destroyed:
// the server hands a gone window's id to the next one.
std::set<::Window> redirected;

// The off-screen pixmaps of redirected windows, named once and read on every
// capture. The server gives a window a new pixmap when it is resized or
// mapped again, and the one named before then stops following it: a name is
// dropped on the window's unmapping, mapping or end, and when its size is
// no longer the one it was named at.
struct Named {
  Pixmap pixmap = 0;
  int width = 0, height = 0, border = 0;
};
std::map<::Window, Named> named;

void Forget(Display* d, ::Window w) {
  auto it = named.find(w);
  if (it == named.end()) return;
  XFreePixmap(d, it->second.pixmap);
  named.erase(it);
}

Result<Display*> Connection() {
  if (display == nullptr) {
    desktop::x11::DisplayPtr opened = desktop::x11::OpenDisplay(desktop::x11::Role::kCapture);
    if (!opened) return Errorf("cannot open the X display");
    if (!XShmQueryExtension(opened.get())) return Errorf("the X server lacks shared memory images");
    display = opened.release();
  }
  return display;
}

// The shared memory the server writes captures into, attached once and
// kept (grown when a larger capture needs it) for the connection's life: a
// fresh segment per capture costs a page fault per 4 KiB on both sides, some
// 20 ms for a full-HD picture. Used under display_mu only.
class Segment {
 public:
  // Enough room for `bytes`, or null.
  XShmSegmentInfo* Get(Display* d, size_t bytes) {
    if (attached_ && size_ >= bytes) return &info_;
    Release(d);
    info_.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (info_.shmid < 0) return nullptr;
    void* at = shmat(info_.shmid, nullptr, 0);
    if (at == reinterpret_cast<void*>(-1)) {
      shmctl(info_.shmid, IPC_RMID, nullptr);
      info_.shmid = -1;
      return nullptr;
    }
    info_.shmaddr = static_cast<char*>(at);
    info_.readOnly = False;
    if (!XShmAttach(d, &info_)) {
      shmdt(info_.shmaddr);
      shmctl(info_.shmid, IPC_RMID, nullptr);
      info_ = {};
      return nullptr;
    }
    XSync(d, False);
    // Marked for removal once the server has attached it too: it lives on
    // while attached and goes with the last detachment, also if this program
    // ends abruptly.
    shmctl(info_.shmid, IPC_RMID, nullptr);
    attached_ = true;
    size_ = bytes;
    return &info_;
  }

 private:
  void Release(Display* d) {
    if (!attached_) return;
    XShmDetach(d, &info_);
    XSync(d, False);
    shmdt(info_.shmaddr);
    info_ = {};
    attached_ = false;
    size_ = 0;
  }
  XShmSegmentInfo info_{};
  size_t size_ = 0;
  bool attached_ = false;
};

Segment segment;

// One image over the shared segment.
class ShmImage {
 public:
  ShmImage(Display* d, Visual* visual, int depth, int width, int height) {
    XShmSegmentInfo probe{};
    img_ = XShmCreateImage(d, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &probe,
                           static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (img_ == nullptr) return;
    XShmSegmentInfo* info =
        segment.Get(d, static_cast<size_t>(img_->bytes_per_line) * static_cast<size_t>(height));
    if (info == nullptr) return;
    img_->obdata = reinterpret_cast<char*>(info);
    img_->data = info->shmaddr;
    ok_ = true;
  }
  ~ShmImage() {
    if (img_ != nullptr) {
      img_->data = nullptr;
      XDestroyImage(img_);
    }
  }
  bool Ok() const { return ok_; }
  XImage* get() const { return img_; }

 private:
  XImage* img_ = nullptr;
  bool ok_ = false;
};

// The position of an 8-bit channel in a 32-bit pixel, from its mask; -1 for
// any other mask.
int ChannelShift(unsigned long mask) {
  for (int shift = 0; shift <= 24; shift += 8) {
    if (mask == (0xfful << shift)) return shift;
  }
  return -1;
}

// The masks come from the visual the caller read with: XShmGetImage sets the
// image's own masks from the drawable's visual, and a pixmap has none, so
// they read 0 after a capture of a window's pixmap.
Result<Image> ToRGBA(const XImage* img, const Visual* visual) {
  int rs = ChannelShift(visual->red_mask), gs = ChannelShift(visual->green_mask),
      bs = ChannelShift(visual->blue_mask);
  if (img->bits_per_pixel != 32 || rs < 0 || gs < 0 || bs < 0) {
    return Errorf("unsupported pixel format (%d bits, depth %d, red mask %lx)", img->bits_per_pixel,
                  img->depth, visual->red_mask);
  }
  Image out = Image::Unfilled(img->width, img->height);
  // The common layout: BGRX, as a little-endian host reads it.
  if (std::endian::native == std::endian::little && img->byte_order == LSBFirst && rs == 16 &&
      gs == 8 && bs == 0) {
    for (int y = 0; y < img->height; ++y) {
      BgrxToRgba(reinterpret_cast<const uint8_t*>(img->data) +
                     static_cast<size_t>(y) * img->bytes_per_line,
                 out.Row(y), static_cast<size_t>(img->width));
    }
    return out;
  }
  for (int y = 0; y < img->height; ++y) {
    const uint8_t* s =
        reinterpret_cast<const uint8_t*>(img->data) + static_cast<size_t>(y) * img->bytes_per_line;
    uint8_t* d = out.Row(y);
    for (int x = 0; x < img->width; ++x, s += 4, d += 4) {
      uint32_t v =
          img->byte_order == LSBFirst
              ? uint32_t(s[0]) | uint32_t(s[1]) << 8 | uint32_t(s[2]) << 16 | uint32_t(s[3]) << 24
              : uint32_t(s[3]) | uint32_t(s[2]) << 8 | uint32_t(s[1]) << 16 | uint32_t(s[0]) << 24;
      d[0] = static_cast<uint8_t>(v >> rs);
      d[1] = static_cast<uint8_t>(v >> gs);
      d[2] = static_cast<uint8_t>(v >> bs);
      d[3] = 255;
    }
  }
  return out;
}

}  // namespace

Result<Image> GrabPart(desktop::Window w, const Rect& area, const Rect& wanted,
                       const Method& method) {
  if (area.Empty()) return Errorf("empty client area");
  if (method != kScreen && method != kWindow) return Errorf("unknown capture method");
  const Rect part = wanted.Intersect({0, 0, area.width, area.height});
  if (part.Empty()) return Errorf("the part lies outside the client area");
  std::lock_guard lock(display_mu);
  ASSIGN_OR_RETURN(Display * d, Connection());
  // Windows come and go while we look at them: a request about one that just
  // vanished fails, is seen by its answer, and ends nothing (Xlib's default
  // handler would end the program). Only our own connection's errors.
  x11::ErrorTrap trap(d);
  int scr = DefaultScreen(d);
  if (method == kScreen) {
    ShmImage img(d, DefaultVisual(d, scr), DefaultDepth(d, scr), part.width, part.height);
    if (!img.Ok()) return Errorf("shared memory image failed");
    if (!XShmGetImage(d, RootWindow(d, scr), img.get(), area.x + part.x, area.y + part.y,
                      AllPlanes)) {
      return Errorf("screen copy failed");
    }
    return ToRGBA(img.get(), DefaultVisual(d, scr));
  }

  int ev = 0, err = 0;
  if (!XCompositeQueryExtension(d, &ev, &err)) return Errorf("the X server lacks compositing");
  ::Window win = static_cast<::Window>(w);
  XWindowAttributes a;
  const bool there = XGetWindowAttributes(d, win, &a);
  // Its answer came after every event sent before it: all are read now.
  while (XPending(d) > 0) {
    XEvent ev;
    XNextEvent(d, &ev);
    if (ev.type == DestroyNotify) {
      redirected.erase(ev.xdestroywindow.window);
      Forget(d, ev.xdestroywindow.window);
    } else if (ev.type == UnmapNotify) {
      Forget(d, ev.xunmap.window);
    } else if (ev.type == MapNotify) {
      Forget(d, ev.xmap.window);
    }
  }
  if (!there) {
    Forget(d, win);
    return Errorf("window is gone");
  }
  if (a.map_state != IsViewable) {
    Forget(d, win);
    return Errorf("window is not shown");
  }
  if (redirected.insert(win).second) {
    XSelectInput(d, win, StructureNotifyMask);
    XCompositeRedirectWindow(d, win, CompositeRedirectAutomatic);
    XSync(d, False);
    // The window paints its off-screen copy on the expose that follows.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  Named& n = named[win];
  if (n.pixmap == 0 || n.width != a.width || n.height != a.height || n.border != a.border_width) {
    if (n.pixmap != 0) XFreePixmap(d, n.pixmap);
    // A failed naming shows as the failed read below.
    n = {XCompositeNameWindowPixmap(d, win), a.width, a.height, a.border_width};
  }
  // The part as far as the window's own size reaches.
  const Rect inside = part.Intersect({0, 0, a.width, a.height});
  if (inside.Empty()) return Errorf("the part lies outside the window");
  // The window's own visual describes its pixmap's pixels, 24-bit or 32-bit
  // (ARGB) alike.
  Visual* visual = a.visual;
  ShmImage img(d, visual, a.depth, inside.width, inside.height);
  if (!img.Ok() || !XShmGetImage(d, n.pixmap, img.get(), a.border_width + inside.x,
                                 a.border_width + inside.y, AllPlanes)) {
    Forget(d, win);  // named again on the next capture
    return Errorf("window painting failed");
  }
  return ToRGBA(img.get(), visual);
}

Method FirstMethod(Purpose purpose) {
  if (purpose == Purpose::kHunt) return kWindow;
  return kScreen;
}

}  // namespace vantor::capture
