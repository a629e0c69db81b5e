#include "shell/run.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "api/client.h"
#include "app/app.h"
#include "base/files.h"
#include "base/folders.h"
#include "base/tasks.h"
#include "shell/bridge.h"
#include "shell/calls.h"
#include "shell/desktop.h"
#include "shell/page.h"
#include "shell/process.h"
#include "shell/tray.h"
#include "shell/version.h"
#include "shell/webview.h"
#include "store/protector.h"
#include "store/store.h"
#include "ui/resources.h"

namespace vantor::shell {
namespace {

using namespace std::chrono_literals;

// How long the end waits for calls, pairing waiters and link waiters to stop
// once their context is cancelled. They stop at their next wait or request;
// one that does not (say, deep in a cryptographic routine) is not waited for
// longer than this.
constexpr auto kTaskEndLimit = 5s;

// Test builds write what a test outside the process cannot see (the
// shut-down steps) to a file; product builds write nothing.
void TestNote([[maybe_unused]] const std::string& line) {
#ifdef VANTOR_TEST_HOOKS
  if (FILE* f = std::fopen(VANTOR_TEST_HOOKS "/notes.txt", "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
#endif
}

// The login desktop is not built yet: a login or a calibration fails plainly.
class NoLoginDesktop final : public typer::Runner {
 public:
  Result<void> Run(const Context&, typer::Request) override { return ErrNotAvailable; }
  Result<typer::Spots> Calibrate(const Context&, const clients::Profile&, std::chrono::milliseconds,
                                 std::function<void(const std::string&)>) override {
    return ErrNotAvailable;
  }
  static inline const Error ErrNotAvailable =
      NewSentinel("logging into game clients is not available in this build yet");
};

// Everything long-lived, in the order start-up makes it. The shut-down steps
// run first, in reverse order of registration, whichever way run() returns;
// then the members go, last made first.
struct Shell {
  std::vector<std::pair<std::string, std::function<void()>>> steps;
  std::shared_ptr<store::Store> store;
  std::shared_ptr<app::App> app;
  std::unique_ptr<MainWindow> main;
  // Every call worker, pairing waiter and link waiter runs under this group:
  // the end cancels them and waits for them before the window, the account
  // core or the bridge they use go away.
  Tasks tasks;
  std::shared_ptr<Desktop> desktop;
  std::unique_ptr<Bridge> bridge;
  std::unique_ptr<Tray> tray;

  void Step(std::string name, std::function<void()> fn) {
    steps.emplace_back(std::move(name), std::move(fn));
  }
  ~Shell() {
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
      TestNote("shut-down: " + it->first);
      it->second();
    }
  }
};

}  // namespace

Result<void> run(const Settings& settings) {
  Shell s;

  // 1. The executable.
  ASSIGN_OR_RETURN(std::filesystem::path executable, ExecutablePath());
  // 2. The clean-up after an update comes with the updater.
  // 3. The relaunch flag, set by an applied update.
  auto relaunch = std::make_shared<std::atomic<bool>>(false);
  s.Step("relaunch if an update asked for it", [relaunch, executable] {
    if (*relaunch) Relaunch(executable);
  });
  // 4. The user's folders.
  ASSIGN_OR_RETURN(std::filesystem::path config, ConfigFolder());
  ASSIGN_OR_RETURN(std::filesystem::path cache, CacheFolder());
  // 5. The settings store.
  ASSIGN_OR_RETURN(s.store, store::Store::Open(config / kAppFolder / "settings.json",
                                               store::NewUserProtector()));
  // 6. The service client.
  auto http = std::shared_ptr<api::HttpClient>(
      api::NewHttpClient({.timeout = 20s, .extra_ca_file = settings.extra_ca_file}));
  auto client = std::make_shared<api::Client>(settings.service_origin, kUserAgent, http);
  // 7. The account core.
  ASSIGN_OR_RETURN(s.app, app::App::New(client, s.store, std::make_shared<NoLoginDesktop>()));
  // 8. The web view's data, kept apart when running with raised rights.
  std::filesystem::path webview_dir =
      cache / kAppFolder / (Elevated() ? "webview-admin" : "webview");
  // 9. The main window.
  auto window = NewMainWindow({.title = "Vantor App",
                               .width = 440,
                               .height = 700,
                               .data_folder = webview_dir,
                               .developer_tools = false});
  if (!window) return window.error();  // a text for the user, from the platform's window
  s.main = std::move(*window);
  // 10.
  s.Step("destroy the main window", [&s] { s.main->Destroy(); });
  // 11-13. The call table with the general calls; the updater comes later.
  s.desktop = NewDesktop(*s.main, s.tasks);
  CallTable table;
  AddGeneralCalls(table,
                  {.app = s.app,
                   .desktop = s.desktop,
                   .updater = UnavailableUpdater(),
                   .site = settings.site,
                   .tasks = &s.tasks,
                   .paired = [&s](const std::optional<Error>& err) { s.bridge->PushPaired(err); }});
  // 14-16. The login-side calls and the hunting side come with their own
  // modules.
  s.bridge = std::make_unique<Bridge>(*s.main, std::move(table), s.tasks);
  s.Step("stop the calls and waiters", [&s] {
    if (!s.tasks.Shutdown(kTaskEndLimit)) {
      // Something did not stop: end here rather than free what it uses.
      TestNote("shut-down: tasks still running, ending the process");
      std::_Exit(0);
    }
  });
  // 17. The page's way in.
  RETURN_IF_ERROR(s.main->Bind("__call", [&s](std::string_view m) { s.bridge->OnMessage(std::string(m)); }));
  // 18-19. The page.
  const ui::Resources& r = ui::Embedded();
  s.main->SetHtml(BuildPage({r.page, r.hunt_ui, r.font_sans, r.font_display, kVersion}));
  // 20. The tray, with its icon written where the desktop can read it.
  std::filesystem::path icons = cache / kAppFolder / "icons";
  if (MakeDirs(icons)) (void)WriteFileAtomic(icons / "vantor-app.svg", r.icon_svg);
  s.tray = SetupTray(*s.main, icons, [](const std::string& note) {
    // Not an error: the app runs without that piece. Said once, at start.
    std::fprintf(stderr, "Vantor App: %s\n", note.c_str());
    TestNote("note: " + note);
  });
  s.Step("remove the tray icon", [&s] { s.tray.reset(); });
  TestNote("running");
  // 21. The loop, until the window closes.
  s.main->Run();
  return Ok();
}

int Main(const Settings& settings) {
  auto r = run(settings);
  if (!r) {
    ShowFailure(r.error().Message());
    return 1;
  }
  return 0;
}

}  // namespace vantor::shell
