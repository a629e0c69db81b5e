// The only way between the page and native code. The page calls
// __call(id, method, args); the dispatcher looks the name up and starts a
// worker; the worker answers once through __reply on the UI thread. Native
// code also pushes to the page (__hunt, __paired, __calibrateStep,
// __updateProgress, __hotKey, __locked, __notice), always by dispatching onto the UI thread, so
// everything one worker sends reaches the page in the order it was sent.
//
// Threads and ownership: the bridge refers to its host and its task group and
// owns its call table; every function it dispatches refers to the bridge, so
// the host, the tasks and the bridge stay until the host's loop has ended
// (the shell keeps all three for the whole process).
#ifndef VANTOR_SHELL_BRIDGE_H_
#define VANTOR_SHELL_BRIDGE_H_

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/tasks.h"

namespace vantor::shell {

// The web view as the bridge needs it. Implemented by the platform's web-view
// host (and by tests); the bridge never owns it.
class WebviewHost {
 public:
  virtual ~WebviewHost() = default;
  // Runs fn on the UI thread; functions run in the order they were dispatched.
  // Callable from any thread.
  virtual void Dispatch(std::function<void()> fn) = 0;
  // Evaluates script in the page. UI thread only.
  virtual void Evaluate(const std::string& script) = 0;
};

using Args = std::vector<Json>;

// What a handler returns: a result (null when none) and an error (none on
// success). A failing handler may still return a result; the page ignores it.
struct Outcome {
  Json result;
  std::optional<Error> error;

  Outcome() = default;
  Outcome(Json r) : result(std::move(r)) {}  // NOLINT: success with a result
  Outcome(Error e) : error(std::move(e)) {}  // NOLINT: failure
  Outcome(Result<void> r) {                  // NOLINT
    if (!r) error = r.error();
  }
};

// A call handler. Runs on a call worker, at the same time as other handlers
// and as other calls of itself: what it shares must be thread-safe.
// The arguments are the bridge's and are wiped once it returns; a handler
// that keeps a text copies it (and wipes the copy when it is a secret).
using Handler = std::function<Outcome(const Args& args)>;
using CallTable = std::map<std::string, Handler, std::less<>>;

// Reads argument i into `out` (any thread; pure): missing -> "missing
// argument %d"; JSON null -> the zero value; a wrong type -> the decoding
// error. Extra arguments are ignored.
Result<void> Arg(const Args& args, size_t i, std::string& out);
Result<void> Arg(const Args& args, size_t i, bool& out);
Result<void> Arg(const Args& args, size_t i, int64_t& out);
Result<void> Arg(const Args& args, size_t i, std::vector<std::string>& out);
Result<void> Arg(const Args& args, size_t i, std::map<std::string, std::string>& out);

// Overwrites every text among the arguments (a call's arguments may carry the
// vault password).
void WipeArgs(Args& args);

// The envelope {"code","error","ok","result"} for a call's outcome.
std::string Envelope(const Outcome& outcome);

// How many calls run at once: each on a worker thread of its own, which ends
// when no call is waiting. A page makes a handful at a time; the bound keeps
// a page gone wrong (or a renderer that calls in a loop) from making threads
// until the process runs out.
inline constexpr size_t kCallWorkers = 16;
// How many calls may wait for a worker, in the order they came.
inline constexpr size_t kWaitingCalls = 256;
// A call that found every worker busy and the queue full, or no worker that
// could be started: answered at once, and nothing of it ran.
inline const Error ErrBusy = NewSentinel("too many calls at once");

class Bridge {
 public:
  // The table is fixed from here on; lookups take no lock. Workers run as
  // tasks of `tasks`, which must be shut down before the bridge goes away;
  // once it is, calls still waiting are dropped unanswered (the page is
  // going away).
  // `host` must outlive the bridge.
  Bridge(WebviewHost& host, CallTable table, Tasks& tasks);
  // With a task group of its own, which the bridge's end waits for.
  Bridge(WebviewHost& host, CallTable table);
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // The host's __call handler: the page's message {"id", "method", "args"}.
  // Runs on the UI thread and never blocks: it only looks up and queues the
  // call for a worker (or answers an unknown name, or ErrBusy, at once).
  // The message is taken over and wiped, as are the arguments once their
  // call is done: they may carry the vault password.
  void OnMessage(std::string message);
  // Starts one call as OnMessage does, with the message already read. Any
  // thread; the reply goes out through the host's Dispatch.
  void Call(int64_t id, std::string method, Args args);

  // Callable from any thread; each queues one script on the UI thread.
  void Reply(int64_t id, const Outcome& outcome);
  void PushHunt(const Json& state);
  void PushPaired(const std::optional<Error>& err);
  void PushCalibrateStep(const std::string& field);
  void PushUpdateProgress(int percent);
  // The vault locked itself: the page must stop offering what needs it.
  void PushLocked();
  // The hot key brought the window back: the page readies its quick login.
  void PushHotKey();
  // Something the page says once, in a notice of its own (the settings file
  // found damaged at start).
  void PushNotice(const std::string& text);

 private:
  struct Waiting {
    int64_t id = 0;
    const Handler* handler = nullptr;
    Args args;
  };
  void Eval(std::string script);
  // A worker's life: the waiting calls, one after another, until none waits.
  void Work(const Context& ctx);

  std::unique_ptr<Tasks> own_tasks_;  // ended first, by the destructor
  WebviewHost& host_;
  const CallTable table_;
  Tasks& tasks_;
  std::mutex mu_;
  std::deque<Waiting> waiting_;  // guarded by mu_
  size_t workers_ = 0;           // guarded by mu_: started and not yet ended
};

}  // namespace vantor::shell

#endif  // VANTOR_SHELL_BRIDGE_H_
