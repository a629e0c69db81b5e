// Another program's text on the X11 clipboard, as an editor puts it there, or
// marked as a password manager marks its copy (kept out of clipboard
// managers' history). Serves it from a connection and thread of its own
// until it goes or someone else takes the clipboard.
#ifndef VANTOR_TESTS_SUPPORT_CLIPBOARD_OWNER_LINUX_H_
#define VANTOR_TESTS_SUPPORT_CLIPBOARD_OWNER_LINUX_H_

#include <atomic>
#include <string>
#include <thread>

namespace vantor::testing {

class ClipboardOwner {
 public:
  enum class Mark { kNone, kPasswordManager };
  ClipboardOwner(std::string text, Mark mark);
  ~ClipboardOwner();
  ClipboardOwner(const ClipboardOwner&) = delete;
  ClipboardOwner& operator=(const ClipboardOwner&) = delete;

  // It owned the clipboard once it was made.
  bool Ok() const { return ok_; }

 private:
  void Serve();
  std::string text_;
  Mark mark_;
  void* display_ = nullptr;  // Display*
  unsigned long window_ = 0;
  bool ok_ = false;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

// Who owns the X11 clipboard now: 0 when nobody does.
unsigned long ClipboardOwnerWindow();

}  // namespace vantor::testing

#endif  // VANTOR_TESTS_SUPPORT_CLIPBOARD_OWNER_LINUX_H_
