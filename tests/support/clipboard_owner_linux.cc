#include "support/clipboard_owner_linux.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

namespace vantor::testing {
namespace {

Display* D(void* p) { return static_cast<Display*>(p); }

}  // namespace

ClipboardOwner::ClipboardOwner(std::string text, Mark mark) : text_(std::move(text)), mark_(mark) {
  Display* d = XOpenDisplay(nullptr);
  display_ = d;
  if (d == nullptr) return;
  window_ = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
  XSetSelectionOwner(d, clipboard, window_, CurrentTime);
  XSync(d, False);
  ok_ = XGetSelectionOwner(d, clipboard) == window_;
  thread_ = std::thread([this] { Serve(); });
}

ClipboardOwner::~ClipboardOwner() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (display_ != nullptr) XCloseDisplay(D(display_));
}

void ClipboardOwner::Serve() {
  Display* d = D(display_);
  Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
  Atom targets = XInternAtom(d, "TARGETS", False);
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom hint = XInternAtom(d, "x-kde-passwordManagerHint", False);
  while (!stop_) {
    while (XPending(d) > 0) {
      XEvent ev;
      XNextEvent(d, &ev);
      if (ev.type != SelectionRequest) continue;
      const XSelectionRequestEvent& r = ev.xselectionrequest;
      XSelectionEvent reply{};
      reply.type = SelectionNotify;
      reply.requestor = r.requestor;
      reply.selection = r.selection;
      reply.target = r.target;
      reply.time = r.time;
      reply.property = None;
      Atom prop = r.property == None ? r.target : r.property;
      bool marked = mark_ == Mark::kPasswordManager;
      if (r.selection == clipboard && r.target == targets) {
        Atom list[] = {targets, utf8, hint};
        XChangeProperty(d, r.requestor, prop, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(list), marked ? 3 : 2);
        reply.property = prop;
      } else if (r.selection == clipboard && r.target == utf8) {
        XChangeProperty(d, r.requestor, prop, utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text_.data()),
                        static_cast<int>(text_.size()));
        reply.property = prop;
      } else if (r.selection == clipboard && r.target == hint && marked) {
        XChangeProperty(d, r.requestor, prop, hint, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>("secret"), 6);
        reply.property = prop;
      }
      XSendEvent(d, r.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
      XFlush(d);
    }
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    poll(&p, 1, 20);
  }
}

unsigned long ClipboardOwnerWindow() {
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return 0;
  ::Window owner = XGetSelectionOwner(d, XInternAtom(d, "CLIPBOARD", False));
  XCloseDisplay(d);
  return owner;
}

}  // namespace vantor::testing
