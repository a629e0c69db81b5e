#include "shell/bridge.h"

#include <cmath>
#include <cstdint>

#include "base/secret.h"
#include "base/strings.h"
#include "shell/messages.h"

namespace vantor::shell {
namespace {

Error WrongType(size_t i, const char* want, const Json& got) {
  return Errorf("argument %zu: cannot read %s as %s", i, got.type_name(), want);
}

// Finds argument i; nullptr with ok for a JSON null (the zero value).
Result<const Json*> Nth(const Args& args, size_t i) {
  if (args.size() <= i) return Errorf("missing argument %zu", i);
  if (args[i].is_null()) return static_cast<const Json*>(nullptr);
  return &args[i];
}

}  // namespace

void WipeArgs(Args& args) {
  for (auto& a : args) WipeJson(a);
}

Result<void> Arg(const Args& args, size_t i, std::string& out) {
  ASSIGN_OR_RETURN(const Json* v, Nth(args, i));
  if (v == nullptr) return out.clear(), Ok();
  if (!v->is_string()) return WrongType(i, "string", *v);
  out.assign(v->get_ref<const std::string&>());  // in place: a secret leaves no temporary
  return Ok();
}

Result<void> Arg(const Args& args, size_t i, bool& out) {
  ASSIGN_OR_RETURN(const Json* v, Nth(args, i));
  if (v == nullptr) return out = false, Ok();
  if (!v->is_boolean()) return WrongType(i, "boolean", *v);
  out = v->get<bool>();
  return Ok();
}

Result<void> Arg(const Args& args, size_t i, int64_t& out) {
  ASSIGN_OR_RETURN(const Json* v, Nth(args, i));
  if (v == nullptr) return out = 0, Ok();
  if (v->is_number_unsigned()) {
    if (v->get<uint64_t>() > uint64_t(INT64_MAX)) return WrongType(i, "integer", *v);
    out = static_cast<int64_t>(v->get<uint64_t>());
    return Ok();
  }
  if (v->is_number_integer()) return out = v->get<int64_t>(), Ok();
  if (v->is_number_float()) {
    // Script numbers are doubles; a whole one is an integer.
    double d = v->get<double>();
    if (std::trunc(d) == d && std::fabs(d) < 9.2e18) return out = static_cast<int64_t>(d), Ok();
  }
  return WrongType(i, "integer", *v);
}

Result<void> Arg(const Args& args, size_t i, std::vector<std::string>& out) {
  ASSIGN_OR_RETURN(const Json* v, Nth(args, i));
  out.clear();
  if (v == nullptr) return Ok();
  if (!v->is_array()) return WrongType(i, "array of strings", *v);
  for (const auto& item : *v) {
    if (!item.is_string()) return WrongType(i, "array of strings", *v);
    out.push_back(item.get<std::string>());
  }
  return Ok();
}

Result<void> Arg(const Args& args, size_t i, std::map<std::string, std::string>& out) {
  ASSIGN_OR_RETURN(const Json* v, Nth(args, i));
  out.clear();
  if (v == nullptr) return Ok();
  if (!v->is_object()) return WrongType(i, "object", *v);
  for (const auto& [key, item] : v->items()) {
    if (item.is_null()) continue;
    if (!item.is_string()) return WrongType(i, "object of strings", *v);
    out[key] = item.get<std::string>();
  }
  return Ok();
}

std::string Envelope(const Outcome& outcome) {
  Json j = Json::object();  // a map: keys ascending
  j["code"] = ErrorCode(outcome.error);
  j["error"] = Message(outcome.error);
  j["ok"] = !outcome.error.has_value();
  j["result"] = outcome.result;
  return WriteJson(j);
}

Bridge::Bridge(WebviewHost& host, CallTable table, Tasks& tasks)
    : host_(host), table_(std::move(table)), tasks_(tasks) {}

Bridge::Bridge(WebviewHost& host, CallTable table)
    : own_tasks_(std::make_unique<Tasks>()),
      host_(host),
      table_(std::move(table)),
      tasks_(*own_tasks_) {}

// The bridge's own workers use the table: they end before it does.
Bridge::~Bridge() { own_tasks_.reset(); }

void Bridge::OnMessage(std::string message) {
  // The message may carry the vault password: it is parsed without leaving
  // copies and wiped here; the arguments move on to the worker, which wipes
  // them once the handler is done.
  auto parsed = ParseJsonWiped(message);
  WipeString(message);
  if (!parsed || !parsed->is_object()) return;  // not a call from our page script
  Json& m = *parsed;
  auto id = m.find("id");
  auto method = m.find("method");
  if (id == m.end() || !id->is_number_integer() || method == m.end() || !method->is_string()) {
    WipeJson(m);
    return;
  }
  Args args;
  if (auto a = m.find("args"); a != m.end() && a->is_array()) {
    args = std::move(a->get_ref<Json::array_t&>());
  }
  int64_t call_id = id->get<int64_t>();
  std::string name = method->get<std::string>();
  WipeJson(m);
  Call(call_id, std::move(name), std::move(args));
}

void Bridge::Call(int64_t id, std::string method, Args args) {
  auto it = table_.find(method);
  if (it == table_.end()) {
    WipeArgs(args);
    Reply(id, Outcome(Errorf("unknown call %s", WriteJson(Json(method)).c_str())));
    return;
  }
  bool queued = false, start = false;
  {
    std::lock_guard lock(mu_);
    if (waiting_.size() < kWaitingCalls) {
      waiting_.push_back({id, &it->second, std::move(args)});
      queued = true;
      start = workers_ < kCallWorkers;
      if (start) ++workers_;
    }
  }
  if (!queued) {
    WipeArgs(args);
    Reply(id, Outcome(Wrapf(ErrBusy, "%s: %zu calls waiting", method.c_str(), kWaitingCalls)));
    return;
  }
  if (!start || tasks_.Go([this](const Context& ctx) { Work(ctx); })) return;
  // No worker could be started (shut-down has begun, or no thread can be
  // made). Those running take the queue on; with none, nothing would, and
  // the calls waiting are answered now.
  std::deque<Waiting> orphans;
  {
    std::lock_guard lock(mu_);
    if (--workers_ == 0) orphans.swap(waiting_);
  }
  for (Waiting& w : orphans) {
    WipeArgs(w.args);
    if (!tasks_.Ctx().Done()) Reply(w.id, Outcome(Wrap(ErrBusy, "no worker could be started")));
  }
}

void Bridge::Work(const Context& ctx) {
  for (;;) {
    Waiting w;
    {
      std::lock_guard lock(mu_);
      if (waiting_.empty() || ctx.Done()) {
        // Shutting down: what still waits is dropped, never started.
        for (Waiting& left : waiting_) WipeArgs(left.args);
        waiting_.clear();
        --workers_;
        return;
      }
      w = std::move(waiting_.front());
      waiting_.pop_front();
    }
    Outcome outcome = (*w.handler)(w.args);
    WipeArgs(w.args);  // before the answer: once the page has it, no copy is left
    Reply(w.id, outcome);
  }
}

void Bridge::Eval(std::string script) {
  host_.Dispatch([this, script = std::move(script)] { host_.Evaluate(script); });
}

void Bridge::Reply(int64_t id, const Outcome& outcome) {
  Eval(Format("window.__reply(%lld, %s)", static_cast<long long>(id), Envelope(outcome).c_str()));
}

void Bridge::PushHunt(const Json& state) {
  Eval("window.__hunt && window.__hunt(" + WriteJson(state) + ")");
}

void Bridge::PushPaired(const std::optional<Error>& err) {
  Json j = Json::object();
  j["error"] = Message(err);
  j["ok"] = !err.has_value();
  Eval("window.__paired(" + WriteJson(j) + ")");
}

void Bridge::PushCalibrateStep(const std::string& field) {
  Eval("window.__calibrateStep && window.__calibrateStep(" + WriteJson(Json(field)) + ")");
}

void Bridge::PushUpdateProgress(int percent) {
  Eval(Format("window.__updateProgress(%d)", percent));
}
void Bridge::PushHotKey() { Eval("window.__hotKey && window.__hotKey()"); }

void Bridge::PushLocked() { Eval("window.__locked && window.__locked()"); }

void Bridge::PushNotice(const std::string& text) {
  Eval("window.__notice && window.__notice(" + WriteJson(Json(text)) + ")");
}

}  // namespace vantor::shell
