// The HUD window on X11: an override-redirect window (no window manager
// frames, focuses or lists it) with an empty input shape (every pointer event
// goes to the window below), on a 32-bit ARGB visual where the server has one
// so that a compositor blends the panel's soft edges; without a compositor
// the panel shows over black. The frame becomes the window's background
// pixmap, so the server repaints it by itself when it is uncovered.
//
// The window thread has an X connection of its own and sleeps in poll() on
// it and on a pipe, through which the other threads wake it.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "base/x_error_trap.h"
#include "desktop/x11_linux.h"
#include "overlay/hud_window.h"

namespace vantor::overlay {

struct HudWindow::System {
  ~System() {
    for (int fd : wake) {
      if (fd >= 0) close(fd);
    }
  }

  // Wakes the window thread with one request; false when the pipe refuses.
  bool Post(char what) {
    for (;;) {
      if (write(wake[1], &what, 1) == 1) return true;
      if (errno != EINTR) return false;
    }
  }

  // The window thread: makes the window, reports to Start, then serves
  // requests until told to quit.
  void Loop(std::promise<Result<void>> made);
  Result<void> Make();
  void Apply();
  void Destroy();

  HudWindow* owner = nullptr;
  int wake[2] = {-1, -1};

  // The window thread's own.
  Display* dpy = nullptr;
  ::Window win = 0;
  Visual* visual = nullptr;
  int depth = 0;
  Colormap colormap = 0;
  GC gc = nullptr;
  Pixmap background = 0;
  int bw = 0, bh = 0;
};

Result<void> HudWindow::System::Make() {
  dpy = desktop::x11::OpenDisplay(desktop::x11::Role::kHud).release();
  if (dpy == nullptr) return Errorf("cannot open the X display");
  // Every request of the window's connection is made under a trap: a failed
  // one is dropped (the next frame tries again), and GTK keeps the process's
  // own error handler for its connection.
  x11::ErrorTrap trap(dpy);
  int ev = 0, err = 0;
  if (!XShapeQueryExtension(dpy, &ev, &err)) {
    return Errorf("the X server lacks the shape extension (clicks could not pass through)");
  }
  int scr = DefaultScreen(dpy);
  ::Window root = RootWindow(dpy, scr);
  XVisualInfo info;
  if (XMatchVisualInfo(dpy, scr, 32, TrueColor, &info)) {
    visual = info.visual;
    depth = 32;
  } else {
    visual = DefaultVisual(dpy, scr);
    depth = DefaultDepth(dpy, scr);
  }
  colormap = XCreateColormap(dpy, root, visual, AllocNone);
  XSetWindowAttributes a{};
  a.override_redirect = True;
  a.colormap = colormap;
  a.border_pixel = 0;
  a.background_pixel = 0;
  win = XCreateWindow(dpy, root, 0, 0, 1, 1, 0, depth, InputOutput, visual,
                      CWOverrideRedirect | CWColormap | CWBorderPixel | CWBackPixel, &a);
  if (win == 0) return Errorf("XCreateWindow failed");
  // No input region at all: the pointer sees through the window.
  XShapeCombineRectangles(dpy, win, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
  XWMHints hints{};
  hints.flags = InputHint;
  hints.input = False;
  XSetWMHints(dpy, win, &hints);
  XStoreName(dpy, win, "Vantor HUD");
  // For pagers and compositors that look: a notification, in no task list.
  Atom type = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE", False);
  Atom notification = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE_NOTIFICATION", False);
  XChangeProperty(dpy, win, type, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&notification), 1);
  Atom states[] = {XInternAtom(dpy, "_NET_WM_STATE_SKIP_TASKBAR", False),
                   XInternAtom(dpy, "_NET_WM_STATE_SKIP_PAGER", False),
                   XInternAtom(dpy, "_NET_WM_STATE_ABOVE", False)};
  XChangeProperty(dpy, win, XInternAtom(dpy, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(states), 3);
  gc = XCreateGC(dpy, win, 0, nullptr);
  if (trap.Failed()) return Errorf("the X server refused the window");
  return Ok();
}

// Puts the pending frame on screen: its pixels become the background of the
// window, moved and sized to the frame and raised above everything.
void HudWindow::System::Apply() {
  std::optional<Frame> f = owner->TakeFrame();
  if (!f || f->panel.empty()) return;
  x11::ErrorTrap trap(dpy);
  int w = f->panel.Width(), h = f->panel.Height();
  XImage* img = XCreateImage(dpy, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr,
                             static_cast<unsigned>(w), static_cast<unsigned>(h), 32, 0);
  if (img == nullptr) return;
  std::vector<uint8_t> bgra;
  bool direct = std::endian::native == std::endian::little && img->byte_order == LSBFirst &&
                img->bits_per_pixel == 32 && visual->red_mask == 0xff0000 &&
                visual->green_mask == 0xff00 && visual->blue_mask == 0xff &&
                img->bytes_per_line == 4 * w;
  if (direct) {
    // The visual's own layout: blue, green, red and (for ARGB) alpha.
    bgra = BGRA(f->panel);
    img->data = reinterpret_cast<char*>(bgra.data());
  } else {
    bgra.resize(static_cast<size_t>(img->bytes_per_line) * h);
    img->data = reinterpret_cast<char*>(bgra.data());
    auto place = [](uint8_t v, unsigned long mask) -> unsigned long {
      if (mask == 0) return 0;
      int shift = std::countr_zero(mask);
      return ((static_cast<unsigned long>(v) * (mask >> shift) + 127) / 255) << shift;
    };
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        Pixel p = f->panel.At(x, y);
        XPutPixel(img, x, y,
                  place(p.r, visual->red_mask) | place(p.g, visual->green_mask) |
                      place(p.b, visual->blue_mask));
      }
    }
  }
  if (background == 0 || bw != w || bh != h) {
    if (background != 0) XFreePixmap(dpy, background);
    background = XCreatePixmap(dpy, win, static_cast<unsigned>(w), static_cast<unsigned>(h),
                               static_cast<unsigned>(depth));
    bw = w;
    bh = h;
  }
  XPutImage(dpy, background, gc, img, 0, 0, 0, 0, static_cast<unsigned>(w),
            static_cast<unsigned>(h));
  img->data = nullptr;  // ours, not Xlib's to free
  XDestroyImage(img);
  XSetWindowBackgroundPixmap(dpy, win, background);
  XMoveResizeWindow(dpy, win, f->at.x, f->at.y, static_cast<unsigned>(w), static_cast<unsigned>(h));
  XClearWindow(dpy, win);
  // Raised with every frame (and by Raise between frames): a window manager
  // raising the game's frame would otherwise cover the panel.
  XMapRaised(dpy, win);
  XFlush(dpy);
}

void HudWindow::System::Destroy() {
  if (dpy == nullptr) return;
  {
    x11::ErrorTrap trap(dpy);
    if (gc != nullptr) XFreeGC(dpy, gc);
    if (background != 0) XFreePixmap(dpy, background);
    if (win != 0) XDestroyWindow(dpy, win);
    if (colormap != 0) XFreeColormap(dpy, colormap);
  }
  desktop::x11::DisplayClose()(dpy);
  dpy = nullptr;
}

void HudWindow::System::Loop(std::promise<Result<void>> made) {
  if (auto r = Make(); !r) {
    Destroy();
    made.set_value(Errorf("overlay window was not created\n%s", r.error().Message().c_str()));
    return;
  }
  made.set_value(Ok());
  pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {wake[0], POLLIN, 0}};
  for (;;) {
    // Events the server sends us (none are asked for) are read and dropped.
    while (XPending(dpy) > 0) {
      XEvent e;
      XNextEvent(dpy, &e);
    }
    if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
    char requests[64];
    ssize_t n = (fds[1].revents & POLLIN) ? read(wake[0], requests, sizeof requests) : 0;
    bool quit = false;
    for (ssize_t i = 0; i < n; ++i) {
      if (requests[i] == static_cast<char>(Command::kApply)) {
        Apply();
      } else if (requests[i] == static_cast<char>(Command::kRaise)) {
        x11::ErrorTrap trap(dpy);  // its end sends the request and waits for it
        XRaiseWindow(dpy, win);
      } else if (requests[i] == static_cast<char>(Command::kHide)) {
        x11::ErrorTrap trap(dpy);
        XUnmapWindow(dpy, win);
      } else if (requests[i] == static_cast<char>(Command::kQuit)) {
        quit = true;
        break;
      }
    }
    if (quit) break;
  }
  Destroy();
}

Result<std::shared_ptr<HudWindow::System>> HudWindow::NewSystem() {
  auto system = std::make_shared<System>();
  system->owner = this;
  if (pipe2(system->wake, O_CLOEXEC) != 0) {
    return Errorf("overlay window was not created\n%s", std::strerror(errno));
  }
  return system;
}

void HudWindow::Serve(System& system, std::promise<Result<void>> made) {
  system.Loop(std::move(made));
}

bool HudWindow::Tell(Command command) { return system_->Post(static_cast<char>(command)); }

uintptr_t HudWindow::Handle() const { return static_cast<uintptr_t>(system_->win); }

}  // namespace vantor::overlay
