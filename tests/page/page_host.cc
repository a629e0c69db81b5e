// The native side of the page tests: the shell's bridge and general call
// table over the real account core and API client, pointed at the local
// stand-in service. The browser test forwards the page's __call here and
// evaluates what comes back in the page, so the page meets the same replies,
// pushes and errors it meets in the app.
//
//   page_host --origin URL --ca-file PEM --settings DIR
//
// stdin, one JSON object a line: the page's call {"id", "method", "args"}.
// stdout, one JSON object a line:
//   {"ready": true}                        once, when calls are accepted
//   {"eval": script}                       a script to evaluate in the page
//   {"desktop": name, "value": ...}        what the page asked of the desktop
//
// This machine has no game client window, so a login meets "client window
// not found" exactly as the real run reports it; the desktop facilities
// (browser, clipboard, always-on-top) are reported to the test instead of
// being performed.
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
#include "api/http.h"
#include "app/app.h"
#include "base/json.h"
#include "shell/bridge.h"
#include "shell/calls.h"
#include "store/store.h"
#include "support/plain_protector.h"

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

class ReportingDesktop final : public shell::Desktop {
 public:
  std::string DeviceName() override { return "Windows · page-test"; }
  void ShellOpen(const std::string& url) override {
    Emit({{"desktop", "openSite"}, {"value", url}});
  }
  Result<void> WriteClipboard(const std::string& text) override {
    Emit({{"desktop", "copy"}, {"value", text}});
    return Ok();
  }
  Result<void> SetOnTop(bool on) override {
    on_top_ = on;
    Emit({{"desktop", "onTop"}, {"value", on}});
    return Ok();
  }
  bool OnTop() override { return on_top_; }

 private:
  std::atomic<bool> on_top_{false};
};

class NoClientRunner final : public typer::Runner {
 public:
  Result<void> Run(const Context&, typer::Request request) override {
    return MakeError<typer::ClientError>(typer::ErrNoClient, request.Profile.Name);
  }
  Result<typer::Spots> Calibrate(const Context&, const clients::Profile& profile,
                                 std::chrono::milliseconds,
                                 std::function<void(const std::string&)>) override {
    return MakeError<typer::ClientError>(typer::ErrNoClient, profile.Name);
  }
};

int Main(int argc, char** argv) {
  std::string origin, ca_file, settings;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string k = argv[i];
    if (k == "--origin") origin = argv[i + 1];
    if (k == "--ca-file") ca_file = argv[i + 1];
    if (k == "--settings") settings = argv[i + 1];
  }
  if (origin.empty() || ca_file.empty() || settings.empty()) {
    std::fprintf(stderr, "usage: page_host --origin URL --ca-file PEM --settings DIR\n");
    return 2;
  }

  auto http = std::shared_ptr<api::HttpClient>(
      api::NewHttpClient({.timeout = 20s, .extra_ca_file = ca_file}));
  auto client = std::make_shared<api::Client>(origin, "VantorLogin/page-test", http);
  auto store = store::Store::Open(std::filesystem::path(settings) / "settings.json",
                                  std::make_shared<testing::PlainProtector>());
  if (!store) {
    std::fprintf(stderr, "settings: %s\n", store.error().Message().c_str());
    return 1;
  }
  auto app = app::App::New(client, std::shared_ptr<store::Store>(std::move(*store)),
                           std::make_shared<NoClientRunner>());
  if (!app) {
    std::fprintf(stderr, "app: %s\n", app.error().Message().c_str());
    return 1;
  }

  Host host;
  Tasks tasks;
  shell::Bridge* bridge_ptr = nullptr;
  shell::CallTable table;
  shell::AddGeneralCalls(table, {.app = std::shared_ptr<app::App>(std::move(*app)),
                                 .desktop = std::make_shared<ReportingDesktop>(),
                                 .updater = shell::UnavailableUpdater(),
                                 .site = {.domain = "vantor.test", .dev_origin = origin},
                                 .tasks = &tasks,
                                 .paired = [&bridge_ptr](const std::optional<Error>& err) {
                                   bridge_ptr->PushPaired(err);
                                 }});
  shell::Bridge bridge(host, std::move(table));
  bridge_ptr = &bridge;

  std::thread reader([&] {
    std::string line;
    while (std::getline(std::cin, line)) {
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
