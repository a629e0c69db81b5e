#include "base/x_error_trap.h"

#include <map>
#include <mutex>

namespace vantor::x11 {
namespace {

struct Caught {
  int traps = 0;             // traps alive on the connection
  unsigned long errors = 0;  // errors caught on it while any was
};

// Xlib calls the handler on the thread that read the error, with that
// connection unlocked; the lock below is never held across an Xlib call
// that could call it.
std::mutex mu;
XErrorHandler previous = nullptr;   // guarded by mu: in place before the first trap
int traps = 0;                      // guarded by mu
std::map<Display*, Caught> caught;  // guarded by mu

int Handler(Display* d, XErrorEvent* e) {
  XErrorHandler next = nullptr;
  {
    std::lock_guard lock(mu);
    if (auto it = caught.find(d); it != caught.end()) {
      ++it->second.errors;
      return 0;
    }
    next = previous;
  }
  // Not ours: as if we had never been there.
  return next != nullptr && next != Handler ? next(d, e) : 0;
}

// Waits for the server's answer to every request made so far, unless the
// last one was already answered (a reply read, or a sync): then each error
// before it has been read and handled already.
void Settle(Display* d) {
  if (LastKnownRequestProcessed(d) + 1 != NextRequest(d)) XSync(d, False);
}

}  // namespace

ErrorTrap::ErrorTrap(Display* display) : display_(display) {
  std::lock_guard lock(mu);
  if (traps++ == 0) {
    XErrorHandler was = XSetErrorHandler(Handler);
    // Ours may still be in place from before (put back by someone who took
    // it while a trap lived): the one before it is already known.
    if (was != Handler) previous = was;
  }
  Caught& c = caught[display_];
  ++c.traps;
  seen_ = c.errors;
}

ErrorTrap::~ErrorTrap() {
  Settle(display_);
  std::lock_guard lock(mu);
  if (auto it = caught.find(display_); it != caught.end() && --it->second.traps == 0) {
    caught.erase(it);
  }
  if (--traps == 0) {
    XErrorHandler now = XSetErrorHandler(previous);
    // Someone replaced ours while it was in place (GTK does for its own
    // traps): theirs stays, and ours, should it come back, passes all on.
    if (now != Handler) XSetErrorHandler(now);
  }
}

bool ErrorTrap::Failed() {
  Settle(display_);
  std::lock_guard lock(mu);
  auto it = caught.find(display_);
  return it != caught.end() && it->second.errors != seen_;
}

}  // namespace vantor::x11
