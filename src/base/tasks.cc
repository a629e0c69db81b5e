#include "base/tasks.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace vantor {

// Shared with every running task, so that a task finishing after a timed-out
// Shutdown still has somewhere to report to.
struct Tasks::State {
  std::mutex mu;
  std::condition_variable cv;
  int running = 0;
  bool closed = false;
};

Tasks::Tasks() : Tasks(WithCancel(Context::Background())) {}

Tasks::Tasks(ContextWith root)
    : state_(std::make_shared<State>()), ctx_(root.ctx), cancel_(root.cancel) {}

Tasks::~Tasks() {
  cancel_();
  std::unique_lock lock(state_->mu);
  state_->closed = true;
  state_->cv.wait(lock, [&] { return state_->running == 0; });
}

bool Tasks::Go(std::function<void(const Context&)> fn) {
  {
    std::lock_guard lock(state_->mu);
    if (state_->closed) return false;
    ++state_->running;
  }
  // A thread that cannot be made (the address space or the system's
  // threads run out) is a refusal like any other, never an exception into
  // the caller, which may be the toolkit's callback on the UI thread; and it
  // is no longer counted, or Shutdown would wait for it forever.
  try {
    std::thread([state = state_, ctx = ctx_, fn = std::move(fn)]() mutable {
      fn(ctx);
      fn = nullptr;  // what the task holds goes before it counts as ended
      std::lock_guard lock(state->mu);
      --state->running;
      state->cv.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    std::lock_guard lock(state_->mu);
    --state_->running;
    state_->cv.notify_all();
    return false;
  }
  return true;
}

bool Tasks::Shutdown(std::chrono::milliseconds limit) {
  cancel_();
  std::unique_lock lock(state_->mu);
  state_->closed = true;
  return state_->cv.wait_for(lock, limit, [&] { return state_->running == 0; });
}

}  // namespace vantor
