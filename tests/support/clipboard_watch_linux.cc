#include "support/clipboard_watch_linux.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>

#include <chrono>
#include <optional>
#include <string>

namespace vantor::testing {
namespace {

// The owner's answer for one target, or nothing when it has none (or does
// not answer within a second).
std::optional<std::string> Convert(Display* d, ::Window w, Atom target) {
  Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
  Atom prop = XInternAtom(d, "VANTOR_WATCH", False);
  XDeleteProperty(d, w, prop);
  XConvertSelection(d, clipboard, target, prop, w, CurrentTime);
  XFlush(d);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (std::chrono::steady_clock::now() < deadline) {
    XEvent ev;
    if (XCheckTypedWindowEvent(d, w, SelectionNotify, &ev)) {
      if (ev.xselection.property == None) return std::nullopt;
      Atom type = 0;
      int format = 0;
      unsigned long n = 0, after = 0;
      unsigned char* data = nullptr;
      std::string out;
      if (XGetWindowProperty(d, w, prop, 0, 1 << 20, True, AnyPropertyType, &type, &format, &n,
                             &after, &data) == Success &&
          data != nullptr) {
        if (format == 8) out.assign(reinterpret_cast<char*>(data), n);
        if (format == 32) {
          for (unsigned long i = 0; i < n; ++i) {
            Atom a = static_cast<Atom>(reinterpret_cast<long*>(data)[i]);
            out.append(reinterpret_cast<const char*>(&a), sizeof a);
          }
        }
        XFree(data);
      }
      return out;
    }
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    poll(&p, 1, 5);
  }
  return std::nullopt;
}

bool HasAtom(const std::string& list, Atom a) {
  for (size_t i = 0; i + sizeof(Atom) <= list.size(); i += sizeof(Atom)) {
    if (*reinterpret_cast<const Atom*>(list.data() + i) == a) return true;
  }
  return false;
}

}  // namespace

ClipboardWatch::ClipboardWatch() {
  Display* d = XOpenDisplay(nullptr);
  display_ = d;
  if (d == nullptr) return;
  int error_base = 0;
  if (!XFixesQueryExtension(d, &event_base_, &error_base)) return;
  window_ = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  XFixesSelectSelectionInput(d, DefaultRootWindow(d), XInternAtom(d, "CLIPBOARD", False),
                             XFixesSetSelectionOwnerNotifyMask);
  XSync(d, False);
  ok_ = true;
  thread_ = std::thread([this] { Watch(); });
}

ClipboardWatch::~ClipboardWatch() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (display_ != nullptr) XCloseDisplay(static_cast<Display*>(display_));
}

std::vector<ClipboardSeen> ClipboardWatch::Seen() const {
  std::lock_guard lock(mu_);
  return seen_;
}

void ClipboardWatch::Watch() {
  Display* d = static_cast<Display*>(display_);
  Atom targets = XInternAtom(d, "TARGETS", False);
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom hint = XInternAtom(d, "x-kde-passwordManagerHint", False);
  while (!stop_) {
    XEvent ev;
    if (!XCheckTypedEvent(d, event_base_ + XFixesSelectionNotify, &ev)) {
      pollfd p{ConnectionNumber(d), POLLIN, 0};
      poll(&p, 1, 20);
      continue;
    }
    const auto& e = reinterpret_cast<const XFixesSelectionNotifyEvent&>(ev);
    ClipboardSeen seen;
    seen.owned = e.owner != None;
    if (seen.owned) {
      std::optional<std::string> list = Convert(d, window_, targets);
      seen.marked = list && HasAtom(*list, hint) && Convert(d, window_, hint) == "secret";
      if (list && HasAtom(*list, utf8)) {
        if (auto text = Convert(d, window_, utf8)) {
          seen.has_text = true;
          seen.text = *text;
        }
      }
    }
    std::lock_guard lock(mu_);
    seen_.push_back(std::move(seen));
  }
}

}  // namespace vantor::testing
