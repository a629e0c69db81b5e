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

const PageFile* ServedPage::Find(std::string_view path) const {
  for (const PageFile& f : files) {
    if (f.path == path) return &f;
  }
  return nullptr;
}

std::vector<std::pair<std::string, std::string>> ResponseHeaders(const PageFile* file,
                                                                 std::string_view policy) {
  std::vector<std::pair<std::string, std::string>> headers = {
      {"Content-Type", file != nullptr ? file->type : "text/plain; charset=utf-8"},
      {"X-Content-Type-Options", "nosniff"},
      {"Cache-Control", "no-store"},
  };
  if (!policy.empty()) headers.emplace_back("Content-Security-Policy", std::string(policy));
  return headers;
}

std::optional<std::string_view> PageRule::PathAt(std::string_view uri) const {
  // The origin, then the path at once: "https://app.localhost.example/" or
  // "https://app.localhost@example/" name other hosts.
  if (!uri.starts_with(origin_)) return std::nullopt;
  std::string_view rest = uri.substr(origin_.size());
  if (!rest.empty() && rest[0] != '/') return std::nullopt;
  rest = rest.substr(0, rest.find_first_of("?#"));
  return rest.empty() ? std::string_view("/") : rest;
}

bool PageRule::IsPage(std::string_view uri) const {
  return uri.substr(0, uri.find('#')) == address_;
}

bool PageRule::Navigation(std::string_view uri) {
  if (IsPage(uri)) return true;
  ++refused_.navigations;
  return false;
}

bool PageRule::Message(std::string_view source) {
  if (IsPage(source)) return true;
  ++refused_.messages;
  return false;
}

uint64_t HangWatch::Stopped() {
  if (timing_ != 0) return 0;
  timing_ = ++hangs_;
  return timing_;
}

void HangWatch::Answered(uint64_t hang) {
  if (hang == 0 || hang == timing_) timing_ = 0;
}

bool HangWatch::Overdue(uint64_t hang) {
  if (hang == 0 || hang != timing_) return false;
  timing_ = 0;
  tell_ = true;
  return true;
}

std::string HangWatch::Loaded() {
  if (!tell_) return {};
  tell_ = false;
  std::string script = "window.__reloaded && window.__reloaded(\"";
  script.append(kReloadedText);
  script += "\")";
  return script;
}

void PageMessages::Deliver(std::string& message) {
  if (fn_) fn_(message);
  WipeString(message);
}

}  // namespace vantor::shell
