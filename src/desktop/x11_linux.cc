#include "desktop/x11_linux.h"

#include <map>
#include <mutex>

namespace vantor::desktop::x11 {
namespace {

std::mutex mu;
std::map<Display*, Role> open_roles;  // guarded by mu

}  // namespace

void DisplayClose::operator()(Display* d) const {
  {
    std::lock_guard lock(mu);
    open_roles.erase(d);
  }
  XCloseDisplay(d);
}

DisplayPtr OpenDisplay(Role role) {
  // Several of our threads talk to the server, each on its own connection,
  // and GTK on the UI thread: Xlib must lock, before its first connection.
  static std::once_flag once;
  std::call_once(once, [] { XInitThreads(); });
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return nullptr;
  std::lock_guard lock(mu);
  open_roles[d] = role;
  return DisplayPtr(d);
}

int OpenConnections(Role role) {
  std::lock_guard lock(mu);
  int n = 0;
  for (const auto& [d, r] : open_roles) n += r == role;
  return n;
}

}  // namespace vantor::desktop::x11
