// The substitute game client's X11 front end: one plain window painted from
// a pixmap of its own (which `--dump` writes out after every paint, so tests
// can compare captures with exactly what was drawn), keys through
// XLookupString, the copied e-mail served on the CLIPBOARD selection.
//
//   fakeclient --record FILE [--engine qt|otclient] [--title Tibia]
//              [--characters "A,B"] [--code] [--focus email|password]
//              [--email TEXT] [--in-game] [--width W] [--height H]
//              [--scale S] [--layout X,Y] [--gap PX] [--anchor X,Y]
//              [--code-window] [--straight-in] [--drop-keys]
//              [--black] [--dump FILE] [--panel] [--panel-scale N]
//              [--panel-minute MS] [--party N] [--party-join MINUTE,...]
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine.h"

namespace vantor::fakeclient {
namespace {

// The text a key event carries: the keysyms of Unicode characters
// (0x01000000 + code point) and of Latin-1.
uint32_t KeysymRune(KeySym ks) {
  if ((ks & 0xff000000) == 0x01000000) return static_cast<uint32_t>(ks & 0x00ffffff);
  if ((ks >= 0x20 && ks <= 0x7e) || (ks >= 0xa0 && ks <= 0xff)) return static_cast<uint32_t>(ks);
  return 0;
}

class X11Client final : public Host {
 public:
  explicit X11Client(Options o) : engine_(std::move(o), *this, getpid()) {}
  int Main();

  void Copied(const std::string& text) override {
    copied_ = text;
    XSetSelectionOwner(dpy_, clipboard_, win_, key_time_);
    // Owned before the record says so: a test reads the clipboard then.
    XFlush(dpy_);
  }
  void Titled(const std::string& title) override { Name(win_, title); }
  void Dialog(bool open) override;

 private:
  void Key(XKeyEvent& e);
  void Name(::Window w, const std::string& title) {
    XStoreName(dpy_, w, title.c_str());
    XChangeProperty(dpy_, w, XInternAtom(dpy_, "_NET_WM_NAME", False), utf8_, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()),
                    static_cast<int>(title.size()));
  }
  ::Window TopLevel(int width, int height);
  // Asks the window manager to bring `w` to the front with the keyboard,
  // as an application asking for its own window.
  void Activate(::Window w);
  void Paint();
  void Show();
  void PutImage(const Image& img, int x, int y, const XWindowAttributes& a);
  void Dump(int w, int h);
  void Serve(const XSelectionRequestEvent& r);
  XWindowAttributes Size() {
    XWindowAttributes a;
    XGetWindowAttributes(dpy_, win_, &a);
    return a;
  }

  Engine engine_;
  Display* dpy_ = nullptr;
  ::Window win_ = 0;
  ::Window dialog_ = 0;  // the code prompt's own window, while it is open
  GC gc_{};
  Pixmap back_ = 0;  // what the window shows, drawn whole before it is shown
  int back_w_ = 0, back_h_ = 0;
  XFontStruct* font_ = nullptr;
  Atom clipboard_ = 0, utf8_ = 0, targets_ = 0;
  std::string copied_;  // what we serve on the CLIPBOARD while we own it
  Time key_time_ = CurrentTime;
};

void X11Client::Key(XKeyEvent& e) {
  char buf[32];
  KeySym ks = NoSymbol;
  XLookupString(&e, buf, sizeof buf, &ks, nullptr);
  bool ctrl = e.state & ControlMask;
  bool shift = e.state & ShiftMask;
  if (ks == XK_Control_L || ks == XK_Control_R || ks == XK_Shift_L || ks == XK_Shift_R) return;
  KeyInput k;
  k.code = static_cast<int64_t>(ks);
  if ((ks == XK_Tab && shift) || ks == XK_ISO_Left_Tab)
    k.kind = KeyInput::kShiftTab;
  else if (ks == XK_Tab)
    k.kind = KeyInput::kTab;
  else if (ctrl && (ks == XK_a || ks == XK_A))
    k.kind = KeyInput::kSelectAll;
  else if (ctrl && (ks == XK_c || ks == XK_C))
    k.kind = KeyInput::kCopy;
  else if (ks == XK_Return || ks == XK_KP_Enter)
    k.kind = KeyInput::kEnter;
  else if (ks == XK_BackSpace)
    k.kind = KeyInput::kBackspace;
  else if (ks == XK_Up)
    k.kind = KeyInput::kUp;
  else if (ks == XK_Down)
    k.kind = KeyInput::kDown;
  else if (ks == XK_End)
    k.kind = KeyInput::kEnd;
  else if (uint32_t cp = KeysymRune(ks); cp != 0 && !ctrl) {
    k.kind = KeyInput::kChar;
    k.rune = cp;
  }
  key_time_ = e.time;
  engine_.Key(k, dialog_ != 0 && e.window == dialog_);
  Paint();
}

::Window X11Client::TopLevel(int width, int height) {
  int scr = DefaultScreen(dpy_);
  ::Window w = XCreateSimpleWindow(dpy_, RootWindow(dpy_, scr), 0, 0, static_cast<unsigned>(width),
                                   static_cast<unsigned>(height), 0, 0, engine_.Background());
  long pid = getpid();
  XChangeProperty(dpy_, w, XInternAtom(dpy_, "_NET_WM_PID", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(&pid), 1);
  XWMHints hints{};
  hints.flags = InputHint;
  hints.input = True;
  XSetWMHints(dpy_, w, &hints);
  return w;
}

void X11Client::Activate(::Window w) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = XInternAtom(dpy_, "_NET_ACTIVE_WINDOW", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = 1;  // from an application
  ev.xclient.data.l[1] = static_cast<long>(key_time_);
  XSendEvent(dpy_, DefaultRootWindow(dpy_), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  XFlush(dpy_);
}

void X11Client::Dialog(bool open) {
  if (open && dialog_ == 0) {
    dialog_ = TopLevel(engine_.Scaled(320), engine_.Scaled(120));
    // The same title as the client's window: a search by title cannot tell
    // them apart.
    Name(dialog_, engine_.CurrentOptions().title);
    XSetTransientForHint(dpy_, dialog_, win_);
    XSelectInput(dpy_, dialog_, KeyPressMask | StructureNotifyMask | FocusChangeMask);
    XMapRaised(dpy_, dialog_);
    XFlush(dpy_);
  } else if (!open && dialog_ != 0) {
    XDestroyWindow(dpy_, dialog_);
    dialog_ = 0;
    Activate(win_);
  }
}

void X11Client::Serve(const XSelectionRequestEvent& r) {
  XSelectionEvent reply{};
  reply.type = SelectionNotify;
  reply.display = r.display;
  reply.requestor = r.requestor;
  reply.selection = r.selection;
  reply.target = r.target;
  reply.time = r.time;
  reply.property = None;
  Atom prop = r.property == None ? r.target : r.property;
  if (r.selection == clipboard_ && r.target == targets_) {
    Atom list[] = {targets_, utf8_};
    XChangeProperty(dpy_, r.requestor, prop, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(list), 2);
    reply.property = prop;
  } else if (r.selection == clipboard_ && r.target == utf8_) {
    XChangeProperty(dpy_, r.requestor, prop, utf8_, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(copied_.data()),
                    static_cast<int>(copied_.size()));
    reply.property = prop;
  }
  XSendEvent(dpy_, r.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
  XFlush(dpy_);
}

void X11Client::Paint() {
  XWindowAttributes a = Size();
  if (back_ == 0 || back_w_ != a.width || back_h_ != a.height) {
    if (back_ != 0) XFreePixmap(dpy_, back_);
    back_ = XCreatePixmap(dpy_, win_, static_cast<unsigned>(a.width),
                          static_cast<unsigned>(a.height), static_cast<unsigned>(a.depth));
    back_w_ = a.width;
    back_h_ = a.height;
  }
  XSetForeground(dpy_, gc_, engine_.Background());
  XFillRectangle(dpy_, back_, gc_, 0, 0, static_cast<unsigned>(a.width),
                 static_cast<unsigned>(a.height));
  for (const Shape& s : engine_.Draw(a.width, a.height)) {
    XSetForeground(dpy_, gc_, s.rgb);
    if (s.kind == Shape::kRect)
      XFillRectangle(dpy_, back_, gc_, s.x, s.y, static_cast<unsigned>(s.w),
                     static_cast<unsigned>(s.h));
    else if (s.kind == Shape::kText)
      XDrawString(dpy_, back_, gc_, s.x, s.y, s.text.data(), static_cast<int>(s.text.size()));
    else if (s.image)
      PutImage(*s.image, s.x, s.y, a);
  }
  Show();
  Dump(a.width, a.height);
}

// RGBA pixels into the back pixmap, in the window visual's channel layout.
void X11Client::PutImage(const Image& img, int x, int y, const XWindowAttributes& a) {
  XImage* xi =
      XCreateImage(dpy_, a.visual, static_cast<unsigned>(a.depth), ZPixmap, 0, nullptr,
                   static_cast<unsigned>(img.Width()), static_cast<unsigned>(img.Height()), 32, 0);
  if (xi == nullptr) return;
  xi->data =
      static_cast<char*>(std::malloc(static_cast<size_t>(xi->bytes_per_line) * img.Height()));
  if (xi->data == nullptr) {
    XDestroyImage(xi);
    return;
  }
  auto place = [](uint8_t v, unsigned long mask) -> unsigned long {
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0) ++shift;
    return ((static_cast<unsigned long>(v) * (mask >> shift) + 127) / 255) << shift;
  };
  for (int py = 0; py < img.Height(); ++py) {
    for (int px = 0; px < img.Width(); ++px) {
      Pixel p = img.At(px, py);
      XPutPixel(xi, px, py,
                place(p.r, a.visual->red_mask) | place(p.g, a.visual->green_mask) |
                    place(p.b, a.visual->blue_mask));
    }
  }
  XPutImage(dpy_, back_, gc_, xi, 0, 0, x, y, static_cast<unsigned>(img.Width()),
            static_cast<unsigned>(img.Height()));
  XDestroyImage(xi);  // frees the pixels too
}

void X11Client::Show() {
  if (back_ != 0) {
    XCopyArea(dpy_, back_, win_, gc_, 0, 0, static_cast<unsigned>(back_w_),
              static_cast<unsigned>(back_h_), 0, 0);
  }
  XFlush(dpy_);
}

// The pixmap's pixels, read back from the server, as the engine writes them.
void X11Client::Dump(int w, int h) {
  const std::string& path = engine_.CurrentOptions().dump;
  if (path.empty()) return;
  XImage* img = XGetImage(dpy_, back_, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h),
                          AllPlanes, ZPixmap);
  if (img == nullptr) return;
  // A pixmap's image carries no channel masks: they are the window's visual's.
  // A channel, scaled to 8 bits (the default visual's masks are whole bytes,
  // but read them rather than assume).
  const Visual* v = Size().visual;
  auto channel = [](unsigned long px, unsigned long mask) -> char {
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0) ++shift;
    unsigned long v = (px & mask) >> shift, max = mask >> shift;
    return static_cast<char>(v * 255 / max);
  };
  std::string rgba;
  rgba.reserve(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      unsigned long px = XGetPixel(img, x, y);
      char out[4] = {channel(px, v->red_mask), channel(px, v->green_mask),
                     channel(px, v->blue_mask), static_cast<char>(255)};
      rgba.append(out, 4);
    }
  }
  XDestroyImage(img);
  WriteDrawn(path, w, h, rgba);
}

int X11Client::Main() {
  dpy_ = XOpenDisplay(nullptr);
  if (dpy_ == nullptr) {
    std::fprintf(stderr, "fakeclient: cannot open the display\n");
    return 1;
  }
  const Options& opt = engine_.CurrentOptions();
  clipboard_ = XInternAtom(dpy_, "CLIPBOARD", False);
  utf8_ = XInternAtom(dpy_, "UTF8_STRING", False);
  targets_ = XInternAtom(dpy_, "TARGETS", False);
  win_ = TopLevel(engine_.Scaled(opt.width), engine_.Scaled(opt.height));
  // Clicks: the OTClient login's fields take them, and in game every client
  // records them.
  long mask = ExposureMask | KeyPressMask | ButtonPressMask | FocusChangeMask | StructureNotifyMask;
  XSelectInput(dpy_, win_, mask);
  engine_.Start();
  gc_ = XCreateGC(dpy_, win_, 0, nullptr);
  font_ = XLoadQueryFont(dpy_, "fixed");
  if (font_ != nullptr) XSetFont(dpy_, gc_, font_->fid);
  XMapWindow(dpy_, win_);
  for (;;) {
    if (XPending(dpy_) == 0) {
      // Nothing queued: wait for the server or for the drawing's next change
      // by itself (the analyser panel's next minute), whichever comes first.
      auto wait = engine_.UntilChange();
      pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
      poll(&p, 1, wait ? static_cast<int>(std::max<int64_t>(1, wait->count())) : -1);
      if (engine_.Tick()) Paint();
      if (XPending(dpy_) == 0) continue;
    }
    XEvent ev;
    XNextEvent(dpy_, &ev);
    switch (ev.type) {
      case Expose:
        // Uncovered parts come from the pixmap; a new size draws anew.
        if (ev.xexpose.count == 0) {
          XWindowAttributes a = Size();
          if (back_ == 0 || a.width != back_w_ || a.height != back_h_)
            Paint();
          else
            Show();
        }
        break;
      case MappingNotify:
        // Senders remap keycodes to type any character: read the new map
        // before the next key event.
        XRefreshKeyboardMapping(&ev.xmapping);
        break;
      case KeyPress:
        Key(ev.xkey);
        break;
      case MapNotify:
        // The prompt's window takes the keyboard once it is on screen.
        if (dialog_ != 0 && ev.xmap.window == dialog_) {
          XSetInputFocus(dpy_, dialog_, RevertToParent, CurrentTime);
          Activate(dialog_);
        }
        break;
      case ButtonPress:
        if (ev.xbutton.button == Button1) {
          XWindowAttributes a = Size();
          engine_.Click(ev.xbutton.x, ev.xbutton.y, a.width, a.height);
          Paint();
        }
        break;
      case FocusIn:
      case FocusOut:
        // Another program's keyboard grab coming and going (a popup menu's)
        // moves no focus, as toolkits and Wine's X11 windows count it; nor
        // does the pointer passing by.
        if (ev.xfocus.window == win_ && ev.xfocus.detail != NotifyPointer &&
            ev.xfocus.mode != NotifyGrab && ev.xfocus.mode != NotifyUngrab) {
          engine_.Focus(ev.type == FocusIn);
        }
        break;
      case SelectionRequest:
        Serve(ev.xselectionrequest);
        break;
      case SelectionClear:
        copied_.clear();
        break;
      default:
        break;
    }
  }
}

}  // namespace
}  // namespace vantor::fakeclient

int main(int argc, char** argv) {
  vantor::fakeclient::Options o;
  if (!vantor::fakeclient::ParseOptions(argc - 1, argv + 1, o)) return 2;
  return vantor::fakeclient::X11Client(std::move(o)).Main();
}
