// Cancellation and deadlines for work that waits: service requests, pairing
// polls, waits for clicks, the watcher's ticks.
//
// A Context is a cheap, copyable handle. Contexts form a tree: cancelling a
// parent cancels every context derived from it, and a child's deadline is never
// later than its parent's. Only the holder of the CancelFunc can cancel, so a
// callee that receives a Context can observe cancellation but not cause it.
#ifndef VANTOR_BASE_CONTEXT_H_
#define VANTOR_BASE_CONTEXT_H_

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>

#include "base/error.h"

namespace vantor {

inline const Error ErrCanceled = NewSentinel("context canceled");
inline const Error ErrDeadlineExceeded = NewSentinel("context deadline exceeded");

namespace detail {
struct ContextState;
}

class Context {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  // A context that is never cancelled and has no deadline.
  static Context Background();

  // ErrCanceled or ErrDeadlineExceeded once the context is done, else nothing.
  std::optional<Error> Err() const;
  bool Done() const { return Err().has_value(); }
  std::optional<TimePoint> Deadline() const;

  // Sleeps for `duration`, waking early when the context is cancelled or its
  // deadline passes; then returns that error. A full sleep returns Ok.
  Result<void> Wait(std::chrono::nanoseconds duration) const;
  // Blocks until the context is done and returns why.
  Error WaitDone() const;
  // How many derived contexts are still registered here: those not yet
  // cancelled and still held by someone.
  size_t Children() const;

 private:
  friend class CancelFunc;
  friend struct ContextWith;
  explicit Context(std::shared_ptr<detail::ContextState> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::ContextState> state_;
};

// Cancels the context it came with (and its descendants). Idempotent; safe to
// call from any thread. Dropping it does not cancel.
class CancelFunc {
 public:
  void operator()() const;

 private:
  friend struct ContextWith;
  explicit CancelFunc(std::shared_ptr<detail::ContextState> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::ContextState> state_;
};

struct ContextWith {
  Context ctx;
  CancelFunc cancel;

  static ContextWith Cancel(const Context& parent);
  static ContextWith Deadline(const Context& parent, Context::TimePoint deadline);
  static ContextWith Timeout(const Context& parent, std::chrono::nanoseconds timeout);
};

inline ContextWith WithCancel(const Context& parent) { return ContextWith::Cancel(parent); }
inline ContextWith WithTimeout(const Context& parent, std::chrono::nanoseconds timeout) {
  return ContextWith::Timeout(parent, timeout);
}

}  // namespace vantor

#endif  // VANTOR_BASE_CONTEXT_H_
