// X errors caught around our own requests only. Xlib's error handler is one
// for the whole process, and GTK keeps its own there for its connection:
// replacing it for good would hide GTK's errors from GTK and break its error
// traps. A trap catches, while it lives, the errors on one connection of
// ours and passes every other error on to the handler that was in place.
// Linux only.
#ifndef VANTOR_BASE_X_ERROR_TRAP_H_
#define VANTOR_BASE_X_ERROR_TRAP_H_

#include <X11/Xlib.h>

namespace vantor::x11 {

// Catches the errors of requests made on `display` from its making until
// its end (the end first waits until the server has answered every request
// made so far, so none of their errors arrives after it). Traps may nest and
// live on several threads and connections at once; the handler in place
// before the first is given back when the last ends. The display must stay
// open until the trap ends.
class ErrorTrap {
 public:
  explicit ErrorTrap(Display* display);
  ~ErrorTrap();
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

  // Waits until the server has answered every request so far; true when one
  // made since the trap began failed.
  bool Failed();

 private:
  Display* display_;
  unsigned long seen_;  // errors on display_ counted when the trap began
};

}  // namespace vantor::x11

#endif  // VANTOR_BASE_X_ERROR_TRAP_H_
