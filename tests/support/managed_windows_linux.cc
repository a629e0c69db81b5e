#include "support/managed_windows_linux.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <memory>

namespace vantor::testing {
namespace {

using DisplayPtr = std::unique_ptr<Display, decltype(&XCloseDisplay)>;

// A window property of 32-bit items; empty when it is not set.
std::vector<unsigned long> Cardinals(Display* d, ::Window w, const char* name, Atom type) {
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> out;
  if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 1 << 16, False, type, &actual,
                         &format, &count, &after, &data) == Success &&
      data != nullptr && format == 32) {
    const auto* items = reinterpret_cast<const unsigned long*>(data);
    out.assign(items, items + count);
  }
  if (data != nullptr) XFree(data);
  return out;
}

std::vector<unsigned long> Managed(Display* d) {
  return Cardinals(d, DefaultRootWindow(d), "_NET_CLIENT_LIST", XA_WINDOW);
}

int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

}  // namespace

std::vector<unsigned long> ManagedWindowsOf(pid_t pid) {
  DisplayPtr d(XOpenDisplay(nullptr), XCloseDisplay);
  if (!d) return {};
  // A listed window may be gone by the time its property is asked for.
  auto* previous = XSetErrorHandler(IgnoreErrors);
  std::vector<unsigned long> out;
  for (unsigned long w : Managed(d.get())) {
    auto owner = Cardinals(d.get(), w, "_NET_WM_PID", XA_CARDINAL);
    if (owner.size() == 1 && owner[0] == static_cast<unsigned long>(pid)) out.push_back(w);
  }
  XSync(d.get(), False);
  XSetErrorHandler(previous);
  return out;
}

bool WaitUnmanaged(const std::vector<unsigned long>& windows) {
  if (windows.empty()) return true;
  DisplayPtr d(XOpenDisplay(nullptr), XCloseDisplay);
  if (!d) return true;
  ::Window root = DefaultRootWindow(d.get());
  // Listening before the first look, so no change falls in between.
  XSelectInput(d.get(), root, PropertyChangeMask);
  Atom list = XInternAtom(d.get(), "_NET_CLIENT_LIST", False);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  for (;;) {
    auto now = Managed(d.get());
    bool left = std::none_of(windows.begin(), windows.end(), [&](unsigned long w) {
      return std::find(now.begin(), now.end(), w) != now.end();
    });
    if (left) return true;
    // Until the list changes again.
    bool changed = false;
    while (!changed) {
      while (!changed && XPending(d.get()) > 0) {
        XEvent ev;
        XNextEvent(d.get(), &ev);
        changed = ev.type == PropertyNotify && ev.xproperty.atom == list;
      }
      if (changed) break;
      auto left_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                         deadline - std::chrono::steady_clock::now())
                         .count();
      if (left_ms <= 0) return false;
      pollfd p{ConnectionNumber(d.get()), POLLIN, 0};
      poll(&p, 1, static_cast<int>(left_ms));
    }
  }
}

}  // namespace vantor::testing
