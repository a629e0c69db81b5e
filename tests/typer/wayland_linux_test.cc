// The X11 desktop in a Wayland session, as the program meets it on a Wayland
// desktop: it runs through XWayland (a nested, headless weston; run through
// tests/support/with-weston). A client on XWayland is found; a client whose
// window is directly on Wayland is told apart from a client that does not
// run, so the login can say why it cannot reach it. (Typing is not tried
// here: a headless weston has no seat, so no window gets the keyboard.)
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "desktop/desktop.h"
#include "support/fake_client.h"
#include "support/substitute_login.h"
#include "support/temp_dir.h"
#include "typer/run.h"

extern char** environ;

namespace vantor::typer {
namespace {

using namespace std::chrono_literals;

using testing::FakeClient;
using testing::FastOfficial;
using testing::FastRequest;

// A native Wayland program (weston's simplest client) under the official
// client's process name.
class WaylandClient {
 public:
  explicit WaylandClient(const testing::TempDir& dir) {
    std::filesystem::path copy = dir.Path() / "client";
    std::filesystem::copy_file("/usr/bin/weston-simple-shm", copy);
    char* argv[] = {const_cast<char*>(copy.c_str()), nullptr};
    ok_ = posix_spawn(&pid_, copy.c_str(), nullptr, nullptr, argv, environ) == 0;
  }
  ~WaylandClient() {
    if (!ok_) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  bool Ok() const { return ok_; }
  bool Running() const { return waitpid(pid_, nullptr, WNOHANG) == 0; }

 private:
  pid_t pid_ = -1;
  bool ok_ = false;
};

class WaylandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("WAYLAND_DISPLAY"), nullptr) << "run through tests/support/with-weston";
    auto d = desktop::OpenSystemDesktop();
    ASSERT_TRUE(d.has_value()) << d.error().Message();
    parts_ = *d;
    desktop_ = parts_.desktop;
  }

  testing::TempDir dir_;
  desktop::Parts parts_;
  std::shared_ptr<Desktop> desktop_;
};

TEST_F(WaylandTest, AClientOnWaylandIsToldApartFromNoClient) {
  clients::Profile official = FastOfficial();
  auto none = desktop_->FindWindow(official);
  ASSERT_FALSE(none.has_value());
  EXPECT_TRUE(Is(none.error(), ErrNoClient)) << none.error().Message();

  WaylandClient client(dir_);
  ASSERT_TRUE(client.Ok());
  std::this_thread::sleep_for(500ms);  // connected and showing its window
  ASSERT_TRUE(client.Running()) << "weston-simple-shm did not stay up in this session";
  auto found = desktop_->FindWindow(official);
  ASSERT_FALSE(found.has_value());
  EXPECT_TRUE(Is(found.error(), desktop::ErrWaylandClient)) << found.error().Message();

  // The login names the client, so the user reads which one to restart.
  auto res = typer::RunLogin(Context::Background(), parts_, FastRequest("bob@example.com", "pw"));
  ASSERT_FALSE(res.has_value());
  EXPECT_TRUE(Is(res.error(), desktop::ErrWaylandClient)) << res.error().Message();
  const auto* named = As<ClientError>(res.error());
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(named->client, official.name);
}

TEST_F(WaylandTest, AClientOnXWaylandIsFoundEvenBesideAWaylandOne) {
  // Another program of the same name on Wayland does not hide the one the
  // app can reach.
  WaylandClient other(dir_);
  ASSERT_TRUE(other.Ok());
  FakeClient c(dir_, "client", {});
  Window w = testing::WaitForWindow(*desktop_, FastOfficial(), 10s);
  ASSERT_NE(w, 0u);
  EXPECT_EQ(desktop_->Title(w), "Tibia");
}

}  // namespace
}  // namespace vantor::typer
