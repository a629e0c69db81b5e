// The live hunt through its calls on a real X display with a window manager:
// the system's hunt parts against the substitute game client in game, with
// its Hunt Analyser panel moving one hunting minute every 300 ms. Marked on
// a snapshot, watched, the HUD shown over the client, stopped with the
// summary copied.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "analyser/copy.h"
#include "clients/clients.h"
#include "shell/hunt_calls.h"
#include "support/fake_client.h"
#include "tools/panelgen/panelgen.h"
#include "typer/desktop.h"

// Last: Xlib defines Status, Window and others as macros.
#include <X11/Xlib.h>
#undef Status

namespace vantor::shell {
namespace {

using namespace std::chrono_literals;

class RecordingWindow final : public HuntWindow {
 public:
  void Hide() override { Add("hide"); }
  void Show() override { Add("show"); }
  void SetSize(int width, int height) override {
    Add("size " + std::to_string(width) + "x" + std::to_string(height));
  }
  std::vector<std::string> Take() {
    std::lock_guard lock(mu_);
    return std::exchange(events_, {});
  }

 private:
  void Add(std::string e) {
    std::lock_guard lock(mu_);
    events_.push_back(std::move(e));
  }
  std::mutex mu_;
  std::vector<std::string> events_;
};

class ClipboardDesktop final : public Desktop {
 public:
  std::string DeviceName() override { return "Linux · test"; }
  void ShellOpen(const std::string&) override {}
  Result<void> WriteClipboard(const std::string& text) override {
    std::lock_guard lock(mu);
    written.push_back(text);
    return Ok();
  }
  Result<void> SetOnTop(bool) override { return Ok(); }
  bool OnTop() override { return false; }

  std::mutex mu;
  std::vector<std::string> written;
};

// Viewable override-redirect windows of this display: the HUD is the only one
// the test makes, besides any of the window manager's.
int ShownOverlays() {
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return -1;
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned int n = 0;
  int shown = 0;
  if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n) != 0) {
    for (unsigned int i = 0; i < n; ++i) {
      XWindowAttributes a;
      if (XGetWindowAttributes(d, children[i], &a) != 0 && a.override_redirect &&
          a.map_state == IsViewable) {
        ++shown;
      }
    }
    if (children != nullptr) XFree(children);
  }
  XCloseDisplay(d);
  return shown;
}

template <class F>
bool Eventually(F&& ok) {
  for (int i = 0; i < 400; ++i) {
    if (ok()) return true;
    std::this_thread::sleep_for(25ms);
  }
  return false;
}

TEST(HuntE2ETest, MarkWatchAndStopOnTheSubstituteClient) {
  vantor::testing::TempDir dir;
  vantor::testing::FakeClient client(
      dir, "client",
      {"--in-game", "--panel", "--panel-minute", "300", "--width", "520", "--height", "400"});
  auto system = typer::NewSystemDesktop();
  ASSERT_TRUE(system.has_value()) << system.error().Message();
  typer::Window w = 0;
  ASSERT_TRUE(Eventually([&] {
    auto found = (*system)->FindWindow(*clients::Watchable("official"));
    if (found) w = *found;
    return found.has_value();
  }));
  ASSERT_TRUE((*system)->Focus(w).has_value());
  client.WaitFor([](const Json& r) { return r.contains("panel"); });

  auto parts = SystemHuntParts();
  ASSERT_TRUE(parts.has_value()) << parts.error().Message();
  std::mutex pushed_mu;
  std::vector<hunt::State> pushed;
  parts->push = [&](const hunt::State& s) {
    std::lock_guard lock(pushed_mu);
    pushed.push_back(s);
  };
  parts->every = 100ms;
  auto last = [&] {
    std::lock_guard lock(pushed_mu);
    return pushed.empty() ? hunt::State{} : pushed.back();
  };
  Tasks tasks;
  auto made = Hunting::New(dir.path(), std::move(*parts), tasks);
  ASSERT_TRUE(made.has_value()) << made.error().Message();
  std::shared_ptr<Hunting> hunting = std::move(*made);
  auto window = std::make_shared<RecordingWindow>();
  auto desktop = std::make_shared<ClipboardDesktop>();
  CallTable table;
  AddHuntCalls(table, {hunting, window, desktop, {.domain = "vantor.test"}});
  auto call = [&](const char* name, Args args) {
    Outcome o = table.at(name)(args);
    EXPECT_FALSE(o.error) << name << ": " << (o.error ? o.error->Message() : "");
    return o.result;
  };

  Json clients = call("huntClients", {});
  EXPECT_EQ(clients[0]["running"], true);
  EXPECT_EQ(clients[0]["marked"], false);

  Json shot = call("huntSnapshot", {"official"});
  EXPECT_EQ(shot["width"], 520);
  EXPECT_EQ(shot["height"], 400);
  EXPECT_EQ(window->Take(), (std::vector<std::string>{"hide", "show", "size 1180x820"}));

  // The panel sits at the top right, 8 pixels in, as the client draws it.
  panelgen::Panel shape;
  shape.Lines = panelgen::SoloLines(analyser::Reading{});
  Image sample = panelgen::Render(shape).Picture;
  Json crop = {
      {"x", 520 - sample.width() - 8}, {"y", 8}, {"w", sample.width()}, {"h", sample.height()}};
  Json marked = call("huntSetCrop", {"official", crop});
  EXPECT_EQ(marked["readable"], true) << marked.dump();
  EXPECT_EQ(window->Take(), std::vector<std::string>{"size 440x700"});

  Json diagnosis = call("huntDiagnose", {"official"});
  EXPECT_EQ(diagnosis["affinity"], 0);
  EXPECT_FALSE(diagnosis.contains("affinity_error"));
  EXPECT_EQ(diagnosis["client"].dump(), R"({"height":400,"width":520})");
  ASSERT_EQ(diagnosis["probes"].size(), 2u);
  for (const Json& p : diagnosis["probes"]) {
    SCOPED_TRACE(p["method"].get<std::string>());
    EXPECT_EQ(p["blank"], false) << p.dump().substr(0, 200);
    EXPECT_TRUE(p.contains("image"));
  }

  ASSERT_TRUE((*system)->Focus(w).has_value());
  const int others = ShownOverlays();  // the window manager may have its own
  ASSERT_GE(others, 0);
  call("huntStart", {"official"});
  ASSERT_TRUE(Eventually([&] {
    hunt::State s = last();
    return s.Status == hunt::StatusReading && s.Hunt && s.Hunt->Last.SessionSeconds >= 180;
  })) << "status "
      << last().Status;
  EXPECT_TRUE(Eventually([&] { return ShownOverlays() == others + 1; }))
      << "the HUD is not on screen";

  Json stopped = call("huntStop", {});
  EXPECT_EQ(stopped["copied"], true);
  std::string text = stopped["text"].get<std::string>();
  EXPECT_TRUE(analyser::IsSoloCopy(text)) << text;
  {
    std::lock_guard lock(desktop->mu);
    EXPECT_EQ(desktop->written, std::vector<std::string>{text});
  }
  EXPECT_EQ(last().Status, hunt::StatusStopped);
  EXPECT_TRUE(Eventually([&] { return ShownOverlays() == others; })) << "the HUD stayed";
  EXPECT_FALSE(std::filesystem::is_empty(dir.path() / "hunts")) << "no journal";

  hunting->Close();
  Json again = call("huntClients", {});
  EXPECT_EQ(again[0]["marked"], true);
  EXPECT_EQ(again[0]["last"], true);
}

}  // namespace
}  // namespace vantor::shell
