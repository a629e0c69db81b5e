// One copy of the program per settings folder and rights: a second start
// finds the first, brings its window to the front and ends. Two copies would
// both take the hot key, both keep a tray icon and both write the same
// settings file.
//
// Linux (instance_linux.cc): a lock on a file in the settings folder, held
// for the life of the process (the kernel lets go of it however the process
// ends, so nothing stale is ever left), and a Unix socket beside it on which
// the first hears of later starts. Neither needs a session bus: a bare X
// session has none, and the copy raised through pkexec is kept off the
// user's. The folder is the user's own (0700), so no other user can take
// the name first or knock on it.
// Windows (instance_win.cc): a named mutex in the session's namespace and a
// message-only window of the first, to which a later start posts its
// request, after letting the first take the foreground.
//
// A copy with raised rights is an instance of its own: the relaunch with
// raised rights starts it while the first is still ending, and a program
// without those rights could not bring its window forward anyway.
#ifndef VANTOR_SHELL_INSTANCE_H_
#define VANTOR_SHELL_INSTANCE_H_

#include <filesystem>
#include <functional>
#include <memory>

#include "base/error.h"

namespace vantor::shell {

class Instance {
 public:
  // Lets go: the next start is the first again. UI thread.
  virtual ~Instance() = default;
  // From now on `show` runs on the UI thread each time a later start asks
  // for the window; until then such a request is dropped (the window shows
  // itself when it is made). UI thread.
  virtual void OnShow(std::function<void()> show) = 0;
};

// Claims the instance for the settings folder `folder` (made when missing)
// and these rights (`raised`). The first start gets it. A later one asks the
// first to bring its window forward and gets none (null): it ends at once,
// with nothing else done. Should the first end meanwhile, the later one
// becomes the first. An error when neither could be found out (the folder
// cannot be made, say). UI thread, before the main window is made.
Result<std::unique_ptr<Instance>> ClaimInstance(const std::filesystem::path& folder, bool raised);

}  // namespace vantor::shell

#endif  // VANTOR_SHELL_INSTANCE_H_
