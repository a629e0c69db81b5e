// What both main-window hosts share, written once: the script that gives
// the page its way in, the queue of functions dispatched onto the UI thread,
// the files served at the page's own origin, the rule that keeps the view on
// our own page, the watch over a page that stopped answering, and the
// hand-over of a page message, wiped afterwards (a call may carry the vault
// password). Each backend adds only its platform hooks: how its UI thread is
// woken, how a request at its origin is answered, how a document posts a
// string to native code, how a navigation is refused.
#ifndef VANTOR_SHELL_WEBVIEW_HOST_H_
#define VANTOR_SHELL_WEBVIEW_HOST_H_

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace vantor::shell {

// A name a script function may be bound to: letters, digits and '_', not
// empty, not starting with a digit.
bool BindableName(std::string_view name);

// The script run at the start of every document that defines
// window.<name>(id, method, args). It hands {"id","method","args"}, as JSON
// text, to `post`: the host's script function that takes one string
// (window.chrome.webview.postMessage, say). Fails for a name BindableName
// refuses.
Result<std::string> BindScript(std::string_view name, std::string_view post);

// Functions dispatched onto the UI thread, run there in the order they were
// pushed. Push may be called from any thread; it asks the host to wake its
// UI thread once per batch, and the host's wake-up calls RunQueued there.
class DispatchQueue {
 public:
  // `wake` is called with the queue's lock held: it only posts the wake-up
  // (a window message, an idle source) and answers whether it could; it
  // never runs the queue itself.
  explicit DispatchQueue(std::function<bool()> wake) : wake_(std::move(wake)) {}
  DispatchQueue(const DispatchQueue&) = delete;
  DispatchQueue& operator=(const DispatchQueue&) = delete;

  // Queues fn; false when it was dropped because the queue is closed (the
  // loop is over: nobody would run it). Any thread.
  bool Push(std::function<void()> fn);
  // Runs everything queued so far, outside the lock, so a function may push
  // again. UI thread.
  void RunQueued();
  // Drops what is queued and everything pushed later. Any thread.
  void Close();
  bool Closed() const;

 private:
  std::function<bool()> wake_;
  mutable std::mutex mu_;
  std::deque<std::function<void()>> queue_;
  bool woken_ = false;  // a wake-up is on its way
  bool closed_ = false;
};

// One file the window serves at its page's origin.
struct PageFile {
  std::string path;  // "/" is the document shown
  std::string type;  // its Content-Type
  std::string body;
};

// Everything the window serves: our page's document and the files it loads,
// each answered from memory, and the security policy sent with each of them.
struct ServedPage {
  std::vector<PageFile> files;
  std::string policy;  // Content-Security-Policy
  // The file at `path`, or null.
  const PageFile* Find(std::string_view path) const;
};

// The header lines a response carries: its type, the policy (on every file:
// a browser reads it on documents and ignores it elsewhere), no guessing of
// types and no caching. A file not found is answered as plain text, so
// nothing of it runs.
std::vector<std::pair<std::string, std::string>> ResponseHeaders(const PageFile* file,
                                                                 std::string_view policy);

// The rule that keeps the view on our own page, the same on both hosts. Our
// page is served at an origin of its own ("https://app.localhost" on
// Windows, "vantor://app" on Linux), whose every request the host answers
// itself, so a document at our page's address can only be made of our page's
// bytes. A top-level navigation goes through only to that address; a message
// is taken only from the top frame's document at that address. Neither
// depends on which load the host started or on the order the web view's
// events come in. Everything else is refused and counted.
class PageRule {
 public:
  explicit PageRule(std::string origin) : origin_(std::move(origin)), address_(origin_ + "/") {}

  const std::string& Origin() const { return origin_; }
  // Our page's address: the origin and "/".
  const std::string& Address() const { return address_; }
  // The path of `uri` (without its query or fragment) when it is at our
  // origin, or nothing.
  std::optional<std::string_view> PathAt(std::string_view uri) const;
  // Whether `uri` is our page's address (a fragment aside).
  bool IsPage(std::string_view uri) const;

  // A navigation of the top document to `uri` is starting: true lets it go.
  bool Navigation(std::string_view uri);
  // A message came from the top frame's document at `source`: true takes it.
  bool Message(std::string_view source);
  // A request at our origin for a path we do not serve was answered "not
  // found": counted with the rest.
  void NotServed() { ++refused_.requests; }

  // A document other than our page came to show (one the web view would
  // not let us refuse, its own error page): true when the host should load
  // our page again, false once kReloadTries loads in a row have not brought
  // it back.
  bool Reload() { return ++reloads_ <= kReloadTries; }
  // Our page is shown: the tries count from nothing again.
  void Shown() { reloads_ = 0; }
  static constexpr int kReloadTries = 3;

  struct Refused {
    int navigations = 0;
    int messages = 0;
    int requests = 0;
  };
  const Refused& Counts() const { return refused_; }

 private:
  std::string origin_;
  std::string address_;
  Refused refused_;
  int reloads_ = 0;
};

// The page could not be shown again (loads of ours kept ending elsewhere):
// the window ends, and the program with it, telling the user what to do.
inline const Error ErrPageNotShown =
    NewSentinel("a tela do Vantor App não pôde ser mostrada. Abra o Vantor App de novo");

// A page that stopped answering (a script in a loop): the host times it,
// and when it still has not answered after kHangLimit, loads it again in a
// renderer of its own and tells the new document, once, that it was
// reloaded. The native side keeps all its state meanwhile. UI thread only.
class HangWatch {
 public:
  static constexpr std::chrono::seconds kHangLimit{10};

  // The web view says the page stopped answering. A number for this hang
  // when the host should start timing it now; 0 when it is timing one
  // already.
  uint64_t Stopped();
  // The page answered again: the hang `hang` (0: whichever) is over.
  void Answered(uint64_t hang = 0);
  // kHangLimit has passed since hang `hang` began: true when it is still
  // that hang, and the host should reload the page now.
  bool Overdue(uint64_t hang);
  // Our page has loaded: the script that tells it of a reload this watch
  // asked for, once, or empty.
  std::string Loaded();
  bool Timing() const { return timing_ != 0; }

 private:
  uint64_t hangs_ = 0;
  uint64_t timing_ = 0;  // the hang being timed, or 0
  bool tell_ = false;    // the next load of our page is told
};

// What the reloaded page is told: "window.__reloaded" with the text, a
// guarded call like the other pushes.
inline constexpr std::string_view kReloadedText = "A tela travou e foi recarregada.";

// The bound function of the page's way in: hands one message over, then wipes
// it. UI thread only.
class PageMessages {
 public:
  void Bind(std::function<void(std::string_view)> fn) { fn_ = std::move(fn); }
  bool Bound() const { return static_cast<bool>(fn_); }
  // Hands the message to the bound function (when there is one), then wipes
  // it whatever happened.
  void Deliver(std::string& message);

 private:
  std::function<void(std::string_view)> fn_;
};

}  // namespace vantor::shell

#endif  // VANTOR_SHELL_WEBVIEW_HOST_H_
