// Every change of the X11 clipboard's owner as a clipboard manager sees it:
// told of each change (XFixes), it asks the new owner at once what it holds,
// as a manager keeping a history does.
#ifndef VANTOR_TESTS_SUPPORT_CLIPBOARD_WATCH_LINUX_H_
#define VANTOR_TESTS_SUPPORT_CLIPBOARD_WATCH_LINUX_H_

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "support/clipboard_seen.h"

namespace vantor::testing {

class ClipboardWatch {
 public:
  // Watching once it is made.
  ClipboardWatch();
  ~ClipboardWatch();
  ClipboardWatch(const ClipboardWatch&) = delete;
  ClipboardWatch& operator=(const ClipboardWatch&) = delete;

  bool Ok() const { return ok_; }
  // What it saw so far, in order.
  std::vector<ClipboardSeen> Seen() const;

 private:
  void Watch();
  void* display_ = nullptr;  // Display*
  unsigned long window_ = 0;
  int event_base_ = 0;
  bool ok_ = false;
  std::atomic<bool> stop_ = false;
  mutable std::mutex mu_;
  std::vector<ClipboardSeen> seen_;  // guarded by mu_
  std::thread thread_;
};

}  // namespace vantor::testing

#endif  // VANTOR_TESTS_SUPPORT_CLIPBOARD_WATCH_LINUX_H_
