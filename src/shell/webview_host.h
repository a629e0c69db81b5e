// What both main-window hosts share, written once: the script that gives
// the page its way in, the queue of functions dispatched onto the UI thread,
// the rule that keeps the view on our own page, and the hand-over of a page
// message, wiped afterwards (a call may carry the vault password). Each
// backend adds only its platform hooks: how its UI thread is woken, how a
// document posts a string to native code, how a navigation is refused.
#ifndef VANTOR_SHELL_WEBVIEW_HOST_H_
#define VANTOR_SHELL_WEBVIEW_HOST_H_

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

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

// Keeps the view on our own page. Documents are not told apart by address:
// a page set from a string reports an address (about:blank, a data: URI)
// that a foreign page can have too. Instead the host marks its own load just
// before it starts it; the first navigation that starts after the mark is
// that load and goes through, and every other navigation of the view is
// refused. Messages are taken only while the document that load made is the
// one shown, and only from the address it was shown under. UI thread only.
class PageGate {
 public:
  // The host is about to load our page. Until that load's document is
  // shown, no document is ours.
  void ExpectOwnLoad();
  // A navigation of the top document is starting: true lets it go. A
  // navigation is known by the id the web view gives it; a redirect of ours
  // keeps our id and goes through too.
  bool Admit(uint64_t navigation);
  // The document of a navigation is now the one shown, at `address`, before
  // any of its scripts run. Ours makes our page the document shown; any
  // other that somehow arrived ends that.
  void Committed(uint64_t navigation, std::string_view address);
  // The document in the view has gone (its renderer ended): nothing shown is
  // ours until our page is loaded again.
  void Lost();
  // Whether a message from a document at `address` comes from our page.
  bool FromPage(std::string_view address) const;
  // Our page is the document shown.
  bool Showing() const { return showing_; }

 private:
  bool expecting_ = false;
  std::optional<uint64_t> own_;
  bool showing_ = false;
  std::string address_;
};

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
