#include "base/context.h"

#include <condition_variable>
#include <mutex>
#include <vector>

namespace vantor {
namespace detail {

struct ContextState : std::enable_shared_from_this<ContextState> {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<Error> err;
  std::optional<Context::TimePoint> deadline;
  std::vector<std::weak_ptr<ContextState>> children;
  std::weak_ptr<ContextState> parent;

  // A child that ended or was dropped leaves its parent's list, so a
  // long-lived parent (the calls' background context) does not grow by one
  // entry per request.
  ~ContextState() { Detach(); }

  // Records why the context ended and passes it down. Never holds two
  // contexts' locks at once.
  void Finish(const Error& why) {
    std::vector<std::shared_ptr<ContextState>> kids;
    {
      std::lock_guard lock(mu);
      if (err) return;
      err = why;
      for (auto& w : children) {
        if (auto k = w.lock()) kids.push_back(std::move(k));
      }
      children.clear();
    }
    cv.notify_all();
    Detach();
    for (auto& k : kids) k->Finish(why);
  }

  // Removes this context (and any child already dropped) from the parent.
  // Entries are compared by owner, never locked: a shared_ptr made here could
  // be a child's last one and run its destructor under the parent's lock.
  void Detach() {
    auto p = parent.lock();
    if (!p) return;
    std::weak_ptr<ContextState> self = weak_from_this();
    std::lock_guard lock(p->mu);
    std::erase_if(p->children, [&self](const std::weak_ptr<ContextState>& w) {
      return w.expired() || (!w.owner_before(self) && !self.owner_before(w));
    });
  }

  // Must hold mu. Turns a passed deadline into the deadline error.
  void CheckDeadlineLocked() {
    if (!err && deadline && std::chrono::steady_clock::now() >= *deadline) {
      err = ErrDeadlineExceeded;
    }
  }
};

}  // namespace detail

Context Context::Background() {
  static const auto kBackground = std::make_shared<detail::ContextState>();
  return Context(kBackground);
}

std::optional<Error> Context::Err() const {
  std::lock_guard lock(state_->mu);
  state_->CheckDeadlineLocked();
  return state_->err;
}

std::optional<Context::TimePoint> Context::Deadline() const {
  std::lock_guard lock(state_->mu);
  return state_->deadline;
}

Result<void> Context::Wait(std::chrono::nanoseconds duration) const {
  auto& s = *state_;
  auto until = std::chrono::steady_clock::now() + duration;
  std::unique_lock lock(s.mu);
  bool deadline_first = s.deadline && *s.deadline <= until;
  if (deadline_first) until = *s.deadline;
  s.cv.wait_until(lock, until, [&] { return s.err.has_value(); });
  if (!s.err && deadline_first && std::chrono::steady_clock::now() >= until) {
    s.err = ErrDeadlineExceeded;
  }
  if (s.err) return *s.err;
  return Ok();
}

Error Context::WaitDone() const {
  auto& s = *state_;
  std::unique_lock lock(s.mu);
  for (;;) {
    s.CheckDeadlineLocked();
    if (s.err) return *s.err;
    if (s.deadline) {
      s.cv.wait_until(lock, *s.deadline);
    } else {
      s.cv.wait(lock);
    }
  }
}

void CancelFunc::operator()() const { state_->Finish(ErrCanceled); }

size_t Context::Children() const {
  std::lock_guard lock(state_->mu);
  return state_->children.size();
}

ContextWith ContextWith::Cancel(const Context& parent) {
  auto child = std::make_shared<detail::ContextState>();
  std::optional<Error> parent_err;
  {
    std::lock_guard lock(parent.state_->mu);
    parent.state_->CheckDeadlineLocked();
    parent_err = parent.state_->err;
    child->deadline = parent.state_->deadline;
    child->parent = parent.state_;
    if (!parent_err) parent.state_->children.push_back(child);
  }
  if (parent_err) child->Finish(*parent_err);
  return ContextWith{Context(child), CancelFunc(child)};
}

ContextWith ContextWith::Deadline(const Context& parent, Context::TimePoint deadline) {
  ContextWith w = Cancel(parent);
  std::lock_guard lock(w.ctx.state_->mu);
  if (!w.ctx.state_->deadline || deadline < *w.ctx.state_->deadline) {
    w.ctx.state_->deadline = deadline;
  }
  return w;
}

ContextWith ContextWith::Timeout(const Context& parent, std::chrono::nanoseconds timeout) {
  return Deadline(parent, std::chrono::steady_clock::now() + timeout);
}

}  // namespace vantor
