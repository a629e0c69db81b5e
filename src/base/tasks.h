// Background work that must end before the objects it uses go away: call
// workers, pairing waiters, the waiters of opened links. Every task runs
// under one root context; shut-down cancels it and waits for the tasks.
#ifndef VANTOR_BASE_TASKS_H_
#define VANTOR_BASE_TASKS_H_

#include <chrono>
#include <functional>
#include <memory>

#include "base/context.h"

namespace vantor {

class Tasks {
 public:
  Tasks();
  // Cancels and waits for every task, however long that takes.
  ~Tasks();
  Tasks(const Tasks&) = delete;
  Tasks& operator=(const Tasks&) = delete;

  // The root context: cancelled by Shutdown.
  const Context& Ctx() const { return ctx_; }

  // Runs fn on a new thread with the root context. Refused (false, fn never
  // runs) once Shutdown has begun, or when no thread can be made.
  bool Go(std::function<void(const Context&)> fn);

  // Cancels the root context, refuses new tasks and waits up to `limit` for
  // the running ones. True when none is left.
  bool Shutdown(std::chrono::milliseconds limit);

 private:
  explicit Tasks(ContextWith root);
  struct State;
  std::shared_ptr<State> state_;
  Context ctx_;
  CancelFunc cancel_;
};

}  // namespace vantor

#endif  // VANTOR_BASE_TASKS_H_
