#include "shell/program.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "api/client.h"
#include "app/app.h"
#include "base/files.h"
#include "base/folders.h"
#include "base/tasks.h"
#include "http/http.h"
#include "hunt/hunting.h"
#include "shell/bridge.h"
#include "shell/calls.h"
#include "shell/hunt_calls.h"
#include "shell/instance.h"
#include "shell/links.h"
#include "shell/login_calls.h"
#include "shell/page.h"
#include "shell/process.h"
#include "shell/test_note.h"
#include "shell/tray.h"
#include "shell/version.h"
#include "shell/webview.h"
#include "shell/window_control.h"
#include "store/protector.h"
#include "store/store.h"
#include "typer/run.h"
#include "ui/resources.h"
#include "update/update.h"

namespace vantor::shell {
namespace {

using namespace std::chrono_literals;

// How long the end waits for calls, pairing waiters and link waiters to stop
// once their context is cancelled. They stop at their next wait or request;
// one that does not (say, deep in a cryptographic routine) is not waited for
// longer than this.
constexpr auto kTaskEndLimit = 5s;

// The running version. A test build may play an older or a newer release of
// itself, to update from one to the other.
#ifdef VANTOR_TEST_VERSION
constexpr char kRunningVersion[] = VANTOR_TEST_VERSION;
#else
constexpr const char* kRunningVersion = kVersion;
#endif

// Told when an update is in place but the new program could not be started.
constexpr char kReopenFailed[] = "A atualização foi instalada. Abra o Vantor App de novo.";

// This process's rights and their relaunch, as the system gives them.
class ProcessElevation final : public Elevation {
 public:
  bool Elevated() override { return shell::Elevated(); }
  Result<void> Relaunch(const Context& ctx) override { return RelaunchElevated(ctx); }
};

// Everything long-lived, in the order start-up makes it. The shut-down steps
// run first, in reverse order of registration, whichever way Run() returns;
// then the members go, last made first.
struct Shell {
  std::vector<std::pair<std::string, std::function<void()>>> steps;
  std::filesystem::path config;  // the user's settings folder
  // This copy is the one for the settings folder; null when that could not
  // be found out (it then runs without the guard).
  std::unique_ptr<Instance> instance;
  std::filesystem::path executable;
  std::filesystem::path cache;  // the user's cache folder
  // Set once an update is in place: the last shut-down step starts it.
  std::shared_ptr<std::atomic<bool>> relaunch = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<store::Store> store;
  // The system's desktop, made once for the login and the live hunt; or why
  // this system has none to drive (no display).
  Result<desktop::Parts> system = Errorf("not opened yet");
  std::shared_ptr<app::App> app;
  std::unique_ptr<MainWindow> main;
  // Every call worker, pairing waiter and link waiter runs under this group:
  // the end cancels them and waits for them before the window, the account
  // core or the bridge they use go away.
  Tasks tasks;
  std::shared_ptr<WindowControl> window;
  // The live hunt; its watcher's loop runs in `tasks`.
  std::shared_ptr<hunt::Hunting> hunting;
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

// Before anything else: whether another copy already runs over the same
// settings. A later start asks that one forward and ends, having touched
// nothing.
Result<bool> ClaimFirst(Shell& s) {
  ASSIGN_OR_RETURN(s.config, ConfigFolder());
  auto claimed = ClaimInstance(s.config / kAppFolder, Elevated());
  if (!claimed) {
    // Not an error: the app runs as it would alone. Said once, at start.
    std::fprintf(stderr, "Vantor App: %s\n", claimed.error().Message().c_str());
    TestNote("note: " + claimed.error().Message());
    return true;
  }
  if (!*claimed) {
    TestNote("another copy runs: asked it forward");
    return false;
  }
  s.instance = std::move(*claimed);
  return true;
}

// The program's files and the account core: the executable and what an
// update left beside it, the user's folders, the settings store, the
// service client and the app over them.
Result<void> StartCore(Shell& s, const BuildSettings& settings) {
  ASSIGN_OR_RETURN(s.executable, update::ExecutablePath());
  // The program an update replaced may still be ending and holding its file,
  // so the clean-up retries for a while on a thread of its own; nothing
  // waits for it.
  std::thread([executable = s.executable] {
    (void)update::CleanupAfterUpdate(executable);
  }).detach();
  // Registered first, so it runs last: the new program starts only once this
  // one has let go of everything else.
  s.Step("relaunch if an update asked for it", [relaunch = s.relaunch, executable = s.executable] {
    if (!*relaunch) return;
    auto started = update::Reopen(executable);
    TestNote(started ? "relaunched" : "relaunch failed: " + started.error().Message());
    if (!started) ShowNotice(kReopenFailed);
  });
  // Run just before it (the steps run last first): the program an update
  // starts must find no copy running, or it would only ask this one forward.
  s.Step("let a later start be the first", [&s] { s.instance.reset(); });
  ASSIGN_OR_RETURN(s.cache, CacheFolder());
  ASSIGN_OR_RETURN(s.store, store::Store::Open(s.config / kAppFolder / "settings.json",
                                               store::NewUserProtector()));
  auto http = std::shared_ptr<http::HttpClient>(
      http::NewHttpClient({.timeout = 20s, .extra_ca_file = settings.extra_ca_file}));
  auto client = std::make_shared<api::Client>(settings.service_origin,
                                              std::string("VantorLogin/") + kRunningVersion, http);
  s.system = desktop::OpenSystemDesktop();
  // Without a desktop to type into the app still pairs, unlocks and shares;
  // only the login says why it cannot.
  std::shared_ptr<typer::Runner> runner =
      s.system ? std::shared_ptr<typer::Runner>(
                     std::make_shared<typer::Typer>(typer::LoginParts(*s.system)))
               : std::make_shared<typer::UnavailableRunner>(
                     Wrap(s.system.error(), "logging into game clients"));
  ASSIGN_OR_RETURN(s.app, app::App::New(client, s.store, std::move(runner)));
  return Ok();
}

// The main window, still empty. Its web view keeps its data apart when the
// app runs with raised rights. ErrWindowClosed: the user closed it while it
// was being made.
Result<void> OpenWindow(Shell& s) {
  std::filesystem::path webview_dir =
      s.cache / kAppFolder / (Elevated() ? "webview-admin" : "webview");
  ASSIGN_OR_RETURN(s.main, NewMainWindow({.title = "Vantor App",
                                          .width = 440,
                                          .height = 700,
                                          .data_folder = webview_dir,
                                          .developer_tools = false}));
  s.Step("destroy the main window", [&s] { s.main->Destroy(); });
  return Ok();
}

// The release channel. The Linux release has no manifest to ask: its Debian
// package brings the updates, and the channel then offers none.
std::shared_ptr<update::Channel> NewChannel(Shell& s, const BuildSettings& settings) {
  return std::make_shared<update::Channel>(
      update::ReleaseSource(settings.manifest_url, update::ReleaseKey(settings.release_public_key),
                            http::NewHttpClient({.timeout = update::kRequestLimit,
                                                 .extra_ca_file = settings.extra_ca_file})),
      update::ChannelOptions{
          .version = kRunningVersion,
          .executable = s.executable,
          .progress = [&s](int percent) { s.bridge->PushUpdateProgress(percent); },
          .applied =
              [&s] {
                // The new file is in place: end the loop so the shut-down
                // steps run and the last of them starts it.
                s.relaunch->store(true);
                s.main->Terminate();  // dispatched onto the UI thread
              },
      });
}

// The call table (general, login-side and hunt calls) and the bridge that
// serves it. Replies and pushes go through s.bridge: no call and no download
// can start before the page is set, which comes after it.
Result<void> AddCalls(Shell& s, const BuildSettings& settings) {
  std::shared_ptr<desktop::Desktop> system = s.system ? s.system->desktop : nullptr;
  s.window = NewWindowControl(*s.main, s.tasks, system);
  Opener open = SystemOpener(s.tasks);
  // Through the system's desktop, which marks what it writes as kept out of
  // clipboard history, monitors and cloud sync.
  ClipboardWriter copy = [system](const std::string& text) -> Result<void> {
    if (!system) return Errorf("this system has no clipboard to write");
    return system->WriteClipboard(text);
  };
  CallTable table;
  AddGeneralCalls(table,
                  {.app = s.app,
                   .window = s.window,
                   .open = open,
                   .copy = copy,
                   .device_name = DeviceName(),
                   .updates = NewChannel(s, settings),
                   .site = settings.site,
                   .tasks = &s.tasks,
                   .paired = [&s](const std::optional<Error>& err) { s.bridge->PushPaired(err); },
                   .settings = s.store->Damaged(),
                   .tell = [&s](const std::string& text) { s.bridge->PushNotice(text); }});
#ifdef VANTOR_TEST_HOOKS
  // Test builds: the running version, which the page shows in its text, as a
  // call's answer, so a test outside the process can ask which build runs.
  table["version"] = [](const Args&) -> Outcome { return Json(kRunningVersion); };
#endif
  AddLoginCalls(table,
                {.app = s.app,
                 .window = s.window,
                 .elevation = std::make_shared<ProcessElevation>(),
                 .tasks = &s.tasks,
                 .step = [&s](const std::string& field) { s.bridge->PushCalibrateStep(field); },
                 .terminate = [&s] { s.main->Terminate(); }});
  // The hunting side needs neither pairing nor an open vault; the watcher
  // pushes only once a huntStart call has come through the bridge. Without a
  // desktop to watch clients on, the app still logs in, pairs and shares;
  // the hunt's calls say why they cannot.
  hunt::HuntingSetup hunt;
  if (s.system) {
    hunt.watch.windows = hunt::SystemClientWindows(*s.system);
    hunt.watch.capturer = hunt::HuntCapturer();
    hunt.read_clipboard = [system] { return system->ReadClipboard(); };
  } else {
    hunt.watch = hunt::UnavailableWatch(Wrap(s.system.error(), "live hunt"));
  }
  hunt.watch.push = [&s](const hunt::State& state) { s.bridge->PushHunt(hunt::ToJson(state)); };
  hunt.hide_app = [window = s.window] { window->Hide(); };
  hunt.show_app = [window = s.window] { window->Show(); };
#ifdef VANTOR_TEST_HUNT_CLOCK_SPEED
  // A test build may run the hunt's clock this many times faster than real
  // time, and tick five times a second, so that a whole demo hunt (its idle
  // minutes too) passes in seconds.
  hunt.watch.now = [started = std::chrono::steady_clock::now(),
                    start = std::chrono::system_clock::now()] {
    auto real = std::chrono::steady_clock::now() - started;
    return start + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                       real * VANTOR_TEST_HUNT_CLOCK_SPEED);
  };
  hunt.watch.every = 200ms;
  hunt.clipboard_poll = 100ms;
#endif
  ASSIGN_OR_RETURN(s.hunting, hunt::Hunting::New(s.config / kAppFolder, std::move(hunt), s.tasks));
  AddHuntCalls(table, {.hunting = s.hunting,
                       .window = s.window,
                       .open = open,
                       .copy = copy,
                       .site = settings.site});
  s.bridge = std::make_unique<Bridge>(*s.main, std::move(table), s.tasks);
  // The page hears of the vault's idle lock at once, or it would go on
  // showing an open vault whose next login fails.
  s.app->OnIdleLock([&s] { s.bridge->PushLocked(); });
  s.Step("stop telling the page of idle locks", [&s] { s.app->OnIdleLock(nullptr); });
  s.Step("stop the calls and waiters", [&s] {
    if (!s.tasks.Shutdown(kTaskEndLimit)) {
      // Something did not stop: end here rather than free what it uses.
      TestNote("shut-down: tasks still running, ending the process");
      std::_Exit(0);
    }
    // A huntStart that ran after the hunting side closed (below) may have
    // started a watch; with every call over, this ends it before the bridge
    // it pushes to goes.
    s.hunting->Close();
  });
  // At the end, before the calls stop: the watch stops (its HUD with it)
  // while the bridge and the window it pushes to are still there.
  s.Step("close the hunting side", [&s] { s.hunting->Close(); });
  return Ok();
}

// The page's way in, the page itself, and the tray with its icon written
// where the desktop can read it.
Result<void> ShowPage(Shell& s) {
  RETURN_IF_ERROR(
      s.main->Bind("__call", [&s](std::string_view m) { s.bridge->OnMessage(std::string(m)); }));
  const ui::Resources& r = ui::Embedded();
  RETURN_IF_ERROR(s.main->SetPage(
      BuildPage({r.page, r.hunt_ui, r.font_sans, r.font_display, kRunningVersion})));
  std::filesystem::path icons = s.cache / kAppFolder / "icons";
  if (MakeDirs(icons)) (void)WriteFileAtomic(icons / "vantor-app.svg", r.icon_svg);
  s.tray = SetupTray(
      *s.main, icons,
      [](const std::string& note) {
        // Not an error: the app runs without that piece. Said once, at start.
        std::fprintf(stderr, "Vantor App: %s\n", note.c_str());
        TestNote("note: " + note);
      },
      [&s] { s.bridge->PushHotKey(); });
  s.Step("remove the tray icon", [&s] { s.tray.reset(); });
  // A later start brings this window forward, as the tray's "Abrir" does.
  if (s.instance) {
    s.instance->OnShow([&s] {
      TestNote("brought forward by a later start");
      s.tray->Show();
    });
    s.Step("stop answering later starts", [&s] { s.instance->OnShow(nullptr); });
  }
  return Ok();
}

}  // namespace

Result<void> RunProgram(const BuildSettings& settings) {
  Shell s;
  ASSIGN_OR_RETURN(bool first, ClaimFirst(s));
  if (!first) return Ok();  // the first copy shows its window instead
  // A copy raised through the privilege prompt keeps to a session of its
  // own; its folder goes last, once nothing runs that might still use it.
  ASSIGN_OR_RETURN(std::filesystem::path raised_session, SeparateRaisedSession());
  if (!raised_session.empty()) {
    s.Step("remove the raised copy's runtime folder", [raised_session] {
      std::error_code ignored;
      std::filesystem::remove_all(raised_session, ignored);
    });
  }
  RETURN_IF_ERROR(StartCore(s, settings));
  if (auto opened = OpenWindow(s); !opened) {
    // Closed by the user while it was being made: the end they asked for.
    if (Is(opened.error(), ErrWindowClosed)) return Ok();
    return opened.error();  // a text for the user, from the platform's window
  }
  RETURN_IF_ERROR(AddCalls(s, settings));
  RETURN_IF_ERROR(ShowPage(s));
  TestNote("running");
  return s.main->Run();  // until the window closes
}

int Main(const BuildSettings& settings) {
  auto r = RunProgram(settings);
  if (!r) {
    ShowFailure(r.error().Message());
    return 1;
  }
  return 0;
}

}  // namespace vantor::shell
