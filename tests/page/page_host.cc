// The native side of the page tests: the shell's bridge and general call
// table over the real account core and API client, pointed at the local
// stand-in service. The browser test forwards the page's __call here and
// evaluates what comes back in the page, so the page meets the same replies,
// pushes and errors it meets in the app.
//
//   page_host --origin URL --ca-file PEM --settings DIR [--elevated]
//
// stdin, one JSON object a line: the page's call {"id", "method", "args"},
// or a step of the test's own {"control": what, "value": ...}:
//   "login"   the answer of the next logins: "no-client" (the default),
//             "fields" or "elevated", as the login run gives them
//   "click"   one click into the client while a field calibration waits
//   "clock"   moves the account core's clock on by that many minutes
//   "desktop" "raised": the desktop opens nothing from here on, as an app
//             raised with no way back to its user
//   "hunt", "clipboard"   the substitute game client's hunt (hunt_host.h)
// stdout, one JSON object a line:
//   {"ready": true}                        once, when calls are accepted
//   {"eval": script}                       a script to evaluate in the page
//   {"desktop": name, "value": ...}        what the page asked of the desktop
//   {"window": "hide"|"show"|"size", ...}   what the hunt calls did to the window
//   {"hud": "show"|"hide", ...}             the HUD window appearing, going
//
// This machine has no game client window, so a login meets "client window
// not found" exactly as the real run reports it, unless the test asks for
// another of the run's refusals; the desktop facilities (browser, clipboard,
// always-on-top) are reported to the test instead of being performed. The
// relaunch with raised rights is always declined at the system's prompt.
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "api/client.h"
#include "app/app.h"
#include "base/json.h"
#include "base/os_error.h"
#include "http/http.h"
#include "page/hunt_host.h"
#include "shell/bridge.h"
#include "shell/calls.h"
#include "shell/login_calls.h"
#include "store/store.h"
#include "support/call_fakes.h"
#include "support/plain_protector.h"
#include "support/shifted_clock.h"

namespace vantor::pagehost {
namespace {

using namespace std::chrono_literals;

// stdout is shared by the UI thread and the call workers.
std::mutex out_mu;

void Emit(const Json& line) {
  std::string text = WriteJson(line);
  std::lock_guard lock(out_mu);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// The UI thread: runs dispatched functions in order until stdin closes.
class Host final : public shell::WebviewHost {
 public:
  void Dispatch(std::function<void()> fn) override {
    {
      std::lock_guard lock(mu_);
      queue_.push_back(std::move(fn));
    }
    cv_.notify_one();
  }
  void Evaluate(const std::string& script) override { Emit({{"eval", script}}); }

  void Quit() {
    {
      std::lock_guard lock(mu_);
      quit_ = true;
    }
    cv_.notify_one();
  }

  void Loop() {
    for (;;) {
      std::function<void()> fn;
      {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return quit_ || !queue_.empty(); });
        if (queue_.empty()) return;
        fn = std::move(queue_.front());
        queue_.pop_front();
      }
      fn();
    }
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool quit_ = false;
};

// The main window and the desktop around it: what the calls ask of them is
// reported to the test.
class ReportingDesktop final : public shell::WindowControl {
 public:
  Result<void> Open(const std::string& url) {
    Emit({{"desktop", "openSite"}, {"value", url}});
    if (raised_) return shell::ErrOpenRaised;
    return Ok();
  }
  void Raise() { raised_ = true; }
  Result<void> WriteClipboard(const std::string& text) {
    Emit({{"desktop", "copy"}, {"value", text}});
    return Ok();
  }
  Result<void> SetOnTop(bool on) override {
    on_top_ = on;
    Emit({{"desktop", "onTop"}, {"value", on}});
    return Ok();
  }
  bool OnTop() override { return on_top_; }
  void Hide() override { Emit({{"desktop", "hide"}, {"value", nullptr}}); }
  void Show() override {}
  void SetSize(int, int) override {}

 private:
  std::atomic<bool> on_top_{false};
  std::atomic<bool> raised_{false};
};

// The login run as the account core meets it, its answers chosen by the
// test: the game client itself is what this machine lacks.
class ScriptedRunner final : public typer::Runner {
 public:
  void SetLogin(const std::string& answer) {
    std::lock_guard lock(mu_);
    login_ = answer;
  }
  void Click() { clicks_.fetch_add(1); }

  Result<void> Run(const Context&, typer::Request request) override {
    std::string answer;
    {
      std::lock_guard lock(mu_);
      answer = login_;
    }
    if (answer == "fields")
      return MakeError<typer::ClientError>(typer::ErrFieldsNotFound, request.profile.name);
    if (answer == "elevated")
      return MakeError<typer::ClientError>(typer::ErrElevated, request.profile.name);
    return MakeError<typer::ClientError>(typer::ErrNoClient, request.profile.name);
  }

  // Asks for the e-mail field, then the password field, each answered by a
  // "click" from the test; cancelled or out of time like the real one.
  Result<typer::Spots> Calibrate(const Context& ctx, const clients::Profile& profile,
                                 std::chrono::milliseconds timeout,
                                 std::function<void(const std::string&)> step) override {
    clicks_.store(0);
    typer::Spots spots{.email = {200, 260}, .password = {200, 310}, .width = 800, .height = 600};
    int want = 0;
    for (const char* field : {"email", "password"}) {
      step(field);
      ++want;
      auto end = std::chrono::steady_clock::now() + timeout;
      while (clicks_.load() < want) {
        if (auto err = ctx.Err()) return *err;
        if (std::chrono::steady_clock::now() > end)
          return MakeError<typer::ClientError>(typer::ErrNoClick, profile.name);
        (void)ctx.Wait(20ms);
      }
    }
    return spots;
  }

 private:
  std::mutex mu_;
  std::string login_ = "no-client";
  std::atomic<int> clicks_{0};
};

class DecliningElevation final : public shell::Elevation {
 public:
  explicit DecliningElevation(bool elevated) : elevated_(elevated) {}
  bool Elevated() override { return elevated_; }
  Result<void> Relaunch(const Context&) override {
    return MakeError<OsError>("the privilege prompt was dismissed", kErrorCancelled);
  }

 private:
  bool elevated_;
};

int Main(int argc, char** argv) {
  std::string origin, ca_file, settings;
  bool elevated = false;
  for (int i = 1; i < argc; ++i) {
    std::string k = argv[i];
    if (k == "--elevated") {
      elevated = true;
      continue;
    }
    if (i + 1 >= argc) break;
    if (k == "--origin") origin = argv[++i];
    if (k == "--ca-file") ca_file = argv[++i];
    if (k == "--settings") settings = argv[++i];
  }
  if (origin.empty() || ca_file.empty() || settings.empty()) {
    std::fprintf(stderr, "usage: page_host --origin URL --ca-file PEM --settings DIR\n");
    return 2;
  }

  auto http = std::shared_ptr<http::HttpClient>(
      http::NewHttpClient({.timeout = 20s, .extra_ca_file = ca_file}));
  auto client = std::make_shared<api::Client>(origin, "VantorLogin/page-test", http);
  auto store = store::Store::Open(std::filesystem::path(settings) / "settings.json",
                                  std::make_shared<testing::PlainProtector>());
  if (!store) {
    std::fprintf(stderr, "settings: %s\n", store.error().Message().c_str());
    return 1;
  }
  // A damaged settings file was set aside: the page hears of it once.
  const store::Store::Damage damage = (*store)->Damaged();
  auto runner = std::make_shared<ScriptedRunner>();
  static testing::ShiftedClock clock;  // outlives the app's idle task
  auto app =
      app::App::New(client, std::shared_ptr<store::Store>(std::move(*store)), runner, &clock);
  if (!app) {
    std::fprintf(stderr, "app: %s\n", app.error().Message().c_str());
    return 1;
  }

  Host host;
  Tasks tasks;
  shell::Bridge* bridge_ptr = nullptr;
  shell::CallTable table;
  auto the_app = std::shared_ptr<app::App>(std::move(*app));
  auto desktop = std::make_shared<ReportingDesktop>();
  shell::Opener open = [desktop](const std::string& t) { return desktop->Open(t); };
  shell::ClipboardWriter copy = [desktop](const std::string& t) {
    return desktop->WriteClipboard(t);
  };
  shell::AddGeneralCalls(
      table,
      {.app = the_app,
       .window = desktop,
       .open = open,
       .copy = copy,
       .device_name = "Windows · page-test",
       .updates = testing::UnreachableUpdates(),
       .site = {.domain = "vantor.test", .dev_origin = origin},
       .tasks = &tasks,
       .paired = [&bridge_ptr](const std::optional<Error>& err) { bridge_ptr->PushPaired(err); },
       .settings = damage,
       .tell = [&bridge_ptr](const std::string& text) { bridge_ptr->PushNotice(text); }});
  shell::AddLoginCalls(
      table,
      {.app = the_app,
       .window = desktop,
       .elevation = std::make_shared<DecliningElevation>(elevated),
       .tasks = &tasks,
       .step = [&bridge_ptr](const std::string& field) { bridge_ptr->PushCalibrateStep(field); },
       .terminate = [] { Emit({{"terminated", true}}); }});
  auto hunt_side =
      AddHuntSide({.settings = settings,
                   .table = &table,
                   .open = open,
                   .copy = copy,
                   .site = {.domain = "vantor.test", .dev_origin = origin},
                   .tasks = &tasks,
                   .push = [&bridge_ptr](const Json& state) { bridge_ptr->PushHunt(state); },
                   .emit = Emit});
  if (!hunt_side) return 1;
  shell::Bridge bridge(host, std::move(table));
  bridge_ptr = &bridge;
  the_app->OnIdleLock([&bridge] { bridge.PushLocked(); });

  std::thread reader([&] {
    std::string line;
    while (std::getline(std::cin, line)) {
      auto msg = ParseJson(line);
      if (msg && msg->is_object() && msg->contains("control")) {
        std::string what =
            (*msg)["control"].is_string() ? (*msg)["control"].get<std::string>() : "";
        if (what == "login" && (*msg)["value"].is_string())
          runner->SetLogin((*msg)["value"].get<std::string>());
        else if (what == "click")
          runner->Click();
        else if (what == "clock" && (*msg)["value"].is_number_integer())
          clock.Shift(std::chrono::minutes((*msg)["value"].get<int64_t>()));
        else if (what == "desktop" && (*msg)["value"] == "raised")
          desktop->Raise();
        else if (!hunt_side->Control(what, (*msg)["value"]))
          std::fprintf(stderr, "page_host: unknown control %s\n", line.c_str());
        continue;
      }
      host.Dispatch([&bridge, line] { bridge.OnMessage(line); });
    }
    host.Quit();
  });
  Emit({{"ready", true}});
  host.Loop();
  reader.join();
  // Call workers and pairing waiters may still be running; they hold
  // references into this frame, so leave without unwinding it.
  std::fflush(stdout);
  _exit(0);
}

}  // namespace
}  // namespace vantor::pagehost

int main(int argc, char** argv) { return vantor::pagehost::Main(argc, argv); }
