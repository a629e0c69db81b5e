// The one-click login end to end on a virtual X display with a window
// manager: the account core, paired with and unlocked against the local
// stand-in service, logs a character of the demo world into the substitute
// official client through the shell's login desktop. Run through
// tests/support/with-x.
#include <gtest/gtest.h>

#include <thread>

#include "app/app.h"
#include "desktop/desktop.h"
#include "support/clipboard_owner_linux.h"
#include "support/devservice.h"
#include "support/fake_client.h"
#include "support/service_app.h"
#include "support/substitute_login.h"
#include "support/temp_dir.h"
#include "typer/run.h"

// Last: Xlib's macros (None, Bool) clash with the test framework.
#include <X11/Xlib.h>

namespace vantor::shell {
namespace {

using namespace std::chrono_literals;

TEST(LoginEndToEndTest, AppLogsACharacterIntoTheOfficialClient) {
  testing::DevService service({"--poll-interval", "1", "--auto-confirm", "ana@vantor.test"});
  const Json& world = service.World();
  const Json& main = world["accounts"]["main"];
  const std::string account = main["id"].get<std::string>();
  const Context ctx = Context::Background();

  testing::TempDir dir;
  auto system = desktop::OpenSystemDesktop();
  ASSERT_TRUE(system.has_value()) << system.error().Message();
  auto app = testing::NewServiceApp(service, dir,
                                    std::make_shared<typer::Typer>(typer::LoginParts(*system)));
  auto ready = testing::PairAndUnlock(ctx, *app, service, "Linux · test", "owner");
  ASSERT_TRUE(ready) << ready.error().Message();
  ASSERT_TRUE(app->AcceptRisk());

  // The client lists the account's characters in the order the app counts
  // them by default (by name, regardless of case).
  testing::FakeClient official(dir, "client",
                               {"--code", "--characters", "alice,Bob Druid,Knight Bob,Sir Hal"});
  // What the user had on the clipboard, put there by another program.
  auto editor = std::make_unique<testing::ClipboardOwner>("o texto do usuário",
                                                          testing::ClipboardOwner::Mark::kNone);
  ASSERT_TRUE(editor->Ok());
  official.WaitFor([](const Json& j) { return j.contains("pid"); });
  std::this_thread::sleep_for(300ms);  // shown and managed

  auto before = app->FreshCode(ctx, account);
  ASSERT_TRUE(before) << before.error().Message();
  auto login = app->Login(ctx, account, "Knight Bob");
  ASSERT_TRUE(login) << login.error().Message();
  auto after = app->FreshCode(ctx, account);
  ASSERT_TRUE(after) << after.error().Message();

  Json rec = official.WaitFor([](const Json& j) { return !j["character"].is_null(); });
  EXPECT_EQ(rec["submitted"]["email"], main["email"]);
  EXPECT_EQ(rec["submitted"]["password"], main["password"]);
  ASSERT_TRUE(rec["code"].is_string());
  // The code of the moment it was typed: the one before the run, or the
  // next one when the half minute turned while the run waited.
  std::string code = rec["code"].get<std::string>();
  EXPECT_TRUE(code == *before || code == *after) << code << " vs " << *before << "/" << *after;
  EXPECT_EQ(rec["character"], "Knight Bob");
  EXPECT_EQ(testing::CountEvents(rec, "submit"), 1);

  editor.reset();
  auto other = desktop::OpenSystemDesktop();
  ASSERT_TRUE(other.has_value()) << other.error().Message();
  auto clip = other->desktop->ReadClipboard();
  ASSERT_TRUE(clip.has_value()) << clip.error().Message();
  EXPECT_EQ(*clip, "o texto do usuário");
}

// Look captures the client area; a window that shows nothing is refused.
TEST(LoginDesktopTest, LookCapturesTheClientAndRefusesABlankOne) {
  auto system = desktop::OpenSystemDesktop();
  ASSERT_TRUE(system.has_value()) << system.error().Message();
  desktop::Parts login = typer::LoginParts(*system);
  ASSERT_NE(login.looker, nullptr);

  testing::TempDir dir;
  testing::FakeClient official(dir, "client", {"--width", "640", "--height", "480"});
  desktop::Window w = 0;
  for (int i = 0; i < 250 && w == 0; ++i) {
    if (auto found = login.desktop->FindWindow(*clients::ForServer(""))) {
      w = *found;
    } else {
      std::this_thread::sleep_for(20ms);
    }
  }
  ASSERT_NE(w, 0u);
  std::this_thread::sleep_for(300ms);  // painted
  auto img = login.looker->Look(w);
  ASSERT_TRUE(img.has_value()) << img.error().Message();
  EXPECT_EQ(img->Width(), 640);
  EXPECT_EQ(img->Height(), 480);

  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  ::Window black = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 200, 100, 0, 0, 0);
  XSelectInput(d, black, ExposureMask);
  XMapWindow(d, black);
  XEvent ev;
  XWindowEvent(d, black, ExposureMask, &ev);
  XSync(d, False);
  auto blank = login.looker->Look(static_cast<desktop::Window>(black));
  ASSERT_FALSE(blank.has_value());
  EXPECT_EQ(blank.error().Message(), "client capture is blank");
  XDestroyWindow(d, black);
  XCloseDisplay(d);
}

}  // namespace
}  // namespace vantor::shell
