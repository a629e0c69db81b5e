// The substitute game client's X11 front end: one plain window, keys through
// XLookupString, the copied e-mail served on the CLIPBOARD selection.
//
//   fakeclient --record FILE [--engine qt|otclient] [--title Tibia]
//              [--characters "A,B"] [--code] [--focus email|password]
//              [--email TEXT] [--in-game] [--width W] [--height H]
//              [--scale S] [--layout X,Y]
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <cstdio>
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
  }
  void Titled(const std::string& title) override {
    XStoreName(dpy_, win_, title.c_str());
    XChangeProperty(dpy_, win_, XInternAtom(dpy_, "_NET_WM_NAME", False), utf8_, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()),
                    static_cast<int>(title.size()));
  }

 private:
  void Key(XKeyEvent& e);
  void Paint();
  void Serve(const XSelectionRequestEvent& r);
  XWindowAttributes Size() {
    XWindowAttributes a;
    XGetWindowAttributes(dpy_, win_, &a);
    return a;
  }

  Engine engine_;
  Display* dpy_ = nullptr;
  ::Window win_ = 0;
  GC gc_{};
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
  engine_.Key(k);
  Paint();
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
  XClearWindow(dpy_, win_);
  XWindowAttributes a = Size();
  for (const Shape& s : engine_.Draw(a.width, a.height)) {
    XSetForeground(dpy_, gc_, s.rgb);
    if (s.kind == Shape::kRect)
      XFillRectangle(dpy_, win_, gc_, s.x, s.y, static_cast<unsigned>(s.w),
                     static_cast<unsigned>(s.h));
    else
      XDrawString(dpy_, win_, gc_, s.x, s.y, s.text.data(), static_cast<int>(s.text.size()));
  }
  XFlush(dpy_);
}

int X11Client::Main() {
  dpy_ = XOpenDisplay(nullptr);
  if (dpy_ == nullptr) {
    std::fprintf(stderr, "fakeclient: cannot open the display\n");
    return 1;
  }
  const Options& opt = engine_.options();
  clipboard_ = XInternAtom(dpy_, "CLIPBOARD", False);
  utf8_ = XInternAtom(dpy_, "UTF8_STRING", False);
  targets_ = XInternAtom(dpy_, "TARGETS", False);
  int scr = DefaultScreen(dpy_);
  win_ = XCreateSimpleWindow(dpy_, RootWindow(dpy_, scr), 0, 0,
                             static_cast<unsigned>(engine_.Scaled(opt.width)),
                             static_cast<unsigned>(engine_.Scaled(opt.height)), 0, 0, kBackground);
  long mask = ExposureMask | KeyPressMask | FocusChangeMask | StructureNotifyMask;
  if (opt.engine == "otclient") mask |= ButtonPressMask;
  XSelectInput(dpy_, win_, mask);
  long pid = getpid();
  XChangeProperty(dpy_, win_, XInternAtom(dpy_, "_NET_WM_PID", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(&pid), 1);
  XWMHints hints{};
  hints.flags = InputHint;
  hints.input = True;
  XSetWMHints(dpy_, win_, &hints);
  engine_.Start();
  gc_ = XCreateGC(dpy_, win_, 0, nullptr);
  font_ = XLoadQueryFont(dpy_, "fixed");
  if (font_ != nullptr) XSetFont(dpy_, gc_, font_->fid);
  XMapWindow(dpy_, win_);
  for (;;) {
    XEvent ev;
    XNextEvent(dpy_, &ev);
    switch (ev.type) {
      case Expose:
        if (ev.xexpose.count == 0) Paint();
        break;
      case MappingNotify:
        // Senders remap keycodes to type any character: read the new map
        // before the next key event.
        XRefreshKeyboardMapping(&ev.xmapping);
        break;
      case KeyPress:
        Key(ev.xkey);
        break;
      case ButtonPress:
        if (ev.xbutton.button == Button1) {
          XWindowAttributes a = Size();
          engine_.Click(ev.xbutton.x, ev.xbutton.y, a.width, a.height);
          Paint();
        }
        break;
      case FocusIn:
        if (ev.xfocus.detail != NotifyPointer) engine_.Focus(true);
        break;
      case FocusOut:
        if (ev.xfocus.detail != NotifyPointer) engine_.Focus(false);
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
