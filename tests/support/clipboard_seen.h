// One state of the clipboard as a watcher of it (a clipboard history, a
// manager) saw it when it was told of a change; the watchers are per system.
#ifndef VANTOR_TESTS_SUPPORT_CLIPBOARD_SEEN_H_
#define VANTOR_TESTS_SUPPORT_CLIPBOARD_SEEN_H_

#include <string>

namespace vantor::testing {

struct ClipboardSeen {
  bool owned = false;   // something was on it
  bool marked = false;  // marked as kept out of history
  bool has_text = false;
  std::string text;
};

}  // namespace vantor::testing

#endif  // VANTOR_TESTS_SUPPORT_CLIPBOARD_SEEN_H_
