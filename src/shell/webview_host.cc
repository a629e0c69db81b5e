#include "shell/webview_host.h"

#include "base/secret.h"

namespace vantor::shell {

bool BindableName(std::string_view name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  for (char c : name) {
    bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

Result<std::string> BindScript(std::string_view name, std::string_view post) {
  if (!BindableName(name))
    return Errorf("cannot bind the name %.*s", int(name.size()), name.data());
  // Web views run document-start scripts in frames too: only the top
  // document gets the way in.
  std::string script = "if (window.top === window) { window.";
  script.append(name);
  script += " = function (id, method, args) { ";
  script.append(post);
  script += "(JSON.stringify({id: id, method: method, args: args})); }; }";
  return script;
}

bool DispatchQueue::Push(std::function<void()> fn) {
  std::lock_guard lock(mu_);
  if (closed_) return false;
  queue_.push_back(std::move(fn));
  if (!woken_) woken_ = wake_();
  return true;
}

void DispatchQueue::RunQueued() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(mu_);
    batch.swap(queue_);
    woken_ = false;
  }
  for (auto& fn : batch) fn();
}

void DispatchQueue::Close() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    dropped.swap(queue_);
  }
  // Destroyed outside the lock: what a function holds may push on its way.
}

bool DispatchQueue::Closed() const {
  std::lock_guard lock(mu_);
  return closed_;
}

void PageGate::ExpectOwnLoad() {
  expecting_ = true;
  own_.reset();
  showing_ = false;
  address_.clear();
}

bool PageGate::Admit(uint64_t navigation) {
  if (expecting_) {
    expecting_ = false;
    own_ = navigation;
    return true;
  }
  return own_ == navigation;
}

void PageGate::Committed(uint64_t navigation, std::string_view address) {
  showing_ = own_ == navigation;
  address_.assign(showing_ ? address : std::string_view());
}

void PageGate::Lost() {
  showing_ = false;
  own_.reset();
}

bool PageGate::FromPage(std::string_view address) const { return showing_ && address == address_; }

void PageMessages::Deliver(std::string& message) {
  if (fn_) fn_(message);
  WipeString(message);
}

}  // namespace vantor::shell
