// The live hunt on a real X desktop (Xvfb with openbox), through the hunt
// calls as the page makes them, on the system's desktop, capture and HUD
// window: the substitute official client shows a Hunt Analyser panel that
// moves one hunting minute every second along a demo hunt (12 minutes of
// hunting, 4 idle, then a reset). The test marks the panel on a snapshot,
// calibrates from the client's own copy, picks the HUD corner, watches a
// whole round of the demo and stops; it checks the pushed states, the
// journal, the copy text handed back, and that the HUD sat over the client,
// clear of the analyser, without taking the clicks meant for the game. A
// second test watches the client's party analyser: the split, the player's
// part on the HUD, a member joining, the party's journal and stop summary.
//
// The watcher's clock runs a minute for every second of real time, so the
// hunt's own times (idleness after 3 minutes, the session) match the panel's.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "analyser/copy.h"
#include "analyser/party.h"
#include "analyser/split.h"
#include "base/files.h"
#include "base/json.h"
#include "capture/capture.h"
#include "clients/clients.h"
#include "desktop/desktop.h"
#include "hunt/hunting.h"
#include "hunt/journal.h"
#include "hunt/records.h"
#include "overlay/render.h"
#include "shell/hunt_calls.h"
#include "support/fake_client.h"
#include "support/substitute_login.h"
#include "support/temp_dir.h"
#include "tools/panelgen/panelgen.h"
#include "tools/png/png_file.h"

// Last: Xlib's macros (Status, None, Bool) clash with the names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// The hunt state's member of that name is used below.
#undef Status

namespace vantor::shell {
namespace {

using namespace std::chrono_literals;

// One hunting minute of the substitute client's panel, in real time.
constexpr auto kPanelMinute = 1000ms;
// The watcher's clock: this many clock seconds for each real second.
constexpr int64_t kClockSpeed = 60;

class RecordingWindow final : public WindowControl {
 public:
  void Hide() override { Note("hide"); }
  void Show() override { Note("show"); }
  Result<void> SetOnTop(bool) override { return Ok(); }
  bool OnTop() override { return false; }
  void SetSize(int width, int height) override {
    Note(std::to_string(width) + "x" + std::to_string(height));
  }
  std::vector<std::string> Notes() {
    std::lock_guard lock(mu_);
    return notes_;
  }

 private:
  void Note(std::string s) {
    std::lock_guard lock(mu_);
    notes_.push_back(std::move(s));
  }
  std::mutex mu_;
  std::vector<std::string> notes_;
};

// The desktop's handler and the clipboard as the hunt calls use them.
class RecordingDesktop final {
 public:
  Result<void> Open(const std::string& target) {
    std::lock_guard lock(mu);
    opened.push_back(target);
    return Ok();
  }
  Result<void> WriteClipboard(const std::string& text) {
    std::lock_guard lock(mu);
    clipboard.push_back(text);
    return Ok();
  }

  std::mutex mu;
  std::vector<std::string> opened, clipboard;
};

// A top-level window as the X server has it.
struct Shown {
  Rect rect;
  bool mapped = false;
};

// The HUD window ("Vantor HUD") among the root's children, if there is one.
std::optional<Shown> FindHud(Display* dpy) {
  ::Window root = DefaultRootWindow(dpy), parent = 0, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(dpy, root, &root, &parent, &children, &n)) return std::nullopt;
  std::optional<Shown> found;
  for (unsigned i = 0; i < n && !found; ++i) {
    char* name = nullptr;
    if (XFetchName(dpy, children[i], &name) && name != nullptr) {
      if (std::string(name) == "Vantor HUD") {
        XWindowAttributes a;
        if (XGetWindowAttributes(dpy, children[i], &a)) {
          found = Shown{{a.x, a.y, a.width, a.height}, a.map_state == IsViewable};
        }
      }
      XFree(name);
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

bool Overlaps(const Rect& a, const Rect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

int64_t PanelMinute(const Json& record) {
  return record.contains("panel") ? record["panel"].value("session_seconds", int64_t(-1)) / 60 : -1;
}

// Waits, a round at most (16 s), for the client's panel to show a minute
// that `ok` wants.
bool WaitForMinute(const testing::FakeClient& client, const std::function<bool(int64_t)>& ok) {
  for (int i = 0; i < 400; ++i) {
    if (ok(PanelMinute(client.Record()))) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

class HuntE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    dpy_ = XOpenDisplay(nullptr);
    ASSERT_NE(dpy_, nullptr) << "no X display";
    auto d = desktop::OpenSystemDesktop();
    ASSERT_TRUE(d.has_value()) << d.error().Message();
    desktop_ = std::move(*d);
  }
  void TearDown() override {
    if (dpy_ != nullptr) XCloseDisplay(dpy_);
  }

  // Calls a hunt call as the bridge would, failing the test on an error.
  Json Call(const CallTable& table, const std::string& name, Args args = {}) {
    Outcome out = table.at(name)(args);
    EXPECT_FALSE(out.error) << name << ": " << out.error->Message();
    return out.result;
  }

  // The hunt calls over the system's hunt parts, with the window and the
  // desktop's handler recorded and every pushed state kept.
  struct Rig {
    std::shared_ptr<RecordingWindow> window = std::make_shared<RecordingWindow>();
    std::shared_ptr<RecordingDesktop> desk = std::make_shared<RecordingDesktop>();
    std::filesystem::path folder;
    CallTable table;
    std::mutex mu;
    std::condition_variable read;
    int reads = 0;                    // guarded by mu: clipboard reads of the hunt side
    std::vector<hunt::State> states;  // guarded by mu
    std::vector<hunt::State> States() {
      std::lock_guard lock(mu);
      return states;
    }
    Tasks tasks;  // last: the watcher's loop ends before what it uses
  };
  std::unique_ptr<Rig> MakeRig() {
    auto rig = std::make_unique<Rig>();
    auto system = desktop::OpenSystemDesktop();
    EXPECT_TRUE(system.has_value()) << system.error().Message();
    if (!system) return nullptr;
    hunt::HuntingSetup setup;
    setup.watch.windows = hunt::SystemClientWindows(*system);
    setup.watch.capturer = hunt::HuntCapturer();
    Rig* r = rig.get();
    setup.read_clipboard = [d = system->desktop, r] {
      auto text = d->ReadClipboard();
      std::lock_guard lock(r->mu);
      ++r->reads;
      r->read.notify_all();
      return text;
    };
    setup.hide_app = [window = rig->window] { window->Hide(); };
    setup.show_app = [window = rig->window] { window->Show(); };
    auto started = std::chrono::steady_clock::now();
    WallTime clock_start = std::chrono::system_clock::now();
    setup.watch.now = [=] {
      auto real = std::chrono::steady_clock::now() - started;
      return clock_start +
             std::chrono::duration_cast<std::chrono::system_clock::duration>(real * kClockSpeed);
    };
    setup.watch.every = 200ms;
    setup.clipboard_poll = 100ms;
    setup.calibration_wait = 20s;
    setup.snapshot_settle = 20ms;
    setup.watch.push = [r](const hunt::State& s) {
      std::lock_guard lock(r->mu);
      r->states.push_back(s);
    };
    rig->folder = dir_ / "VantorLogin";
    auto hunting = hunt::Hunting::New(rig->folder, std::move(setup), rig->tasks);
    EXPECT_TRUE(hunting.has_value()) << hunting.error().Message();
    if (!hunting) return nullptr;
    auto desk = rig->desk;
    AddHuntCalls(rig->table,
                 {.hunting = std::shared_ptr<hunt::Hunting>(std::move(*hunting)),
                  .window = rig->window,
                  .open = [desk](const std::string& t) { return desk->Open(t); },
                  .copy = [desk](const std::string& t) { return desk->WriteClipboard(t); },
                  .site = {.domain = "vantor.test"}});
    return rig;
  }

  // A call that waits for a new analyser copy, with the player copying in
  // the client (Ctrl+C there) once the call has read the clipboard's old
  // text. The clipboard is emptied first: a copy that beat the call to it
  // then spoils only this try, not every later one with the same text.
  Outcome CopyDuring(Rig& rig, const std::string& call, desktop::Window w) {
    EXPECT_TRUE(desktop_.desktop->WriteClipboard("").has_value());
    int before = 0;
    {
      std::lock_guard lock(rig.mu);
      before = rig.reads;
    }
    Outcome out;
    std::thread run([&] { out = rig.table.at(call)({Json("official")}); });
    {
      std::unique_lock lock(rig.mu);
      rig.read.wait(lock, [&] { return rig.reads > before; });
    }
    EXPECT_TRUE(desktop_.desktop->Focus(w).has_value());
    EXPECT_TRUE(desktop_.desktop->Copy().has_value());
    run.join();
    return out;
  }

  Display* dpy_ = nullptr;
  desktop::Parts desktop_;
  testing::TempDir dir_;
};

TEST_F(HuntE2ETest, MarksCalibratesWatchesAndStopsAHunt) {
  testing::FakeClient client(
      dir_, "client",
      {"--in-game", "--panel", "--panel-minute", std::to_string(kPanelMinute.count()), "--width",
       "800", "--height", "600"});
  const clients::Profile official = *clients::ForServer("");
  desktop::Window w = testing::WaitForWindow(*desktop_.desktop, official, 10s);
  ASSERT_NE(w, 0u) << "the substitute client did not show";
  client.WaitFor([](const Json& r) { return r.contains("panel"); });

  std::unique_ptr<Rig> rig = MakeRig();
  ASSERT_TRUE(rig);
  CallTable& table = rig->table;
  auto& window = rig->window;
  auto& desk = rig->desk;
  const std::filesystem::path& folder = rig->folder;

  // The client is listed as running, not marked yet.
  Json clients = Call(table, "huntClients");
  ASSERT_TRUE(clients.is_array());
  ASSERT_EQ(clients.size(), 3u);
  EXPECT_EQ(clients[0]["id"], "official");
  EXPECT_EQ(clients[0]["running"], true);
  EXPECT_EQ(clients[0]["marked"], false);

  // Mark: a snapshot of the whole client area, then the panel's place on it.
  Json snap = Call(table, "huntSnapshot", {Json("official")});
  ASSERT_EQ(snap["width"], 800);
  ASSERT_EQ(snap["height"], 600);
  EXPECT_TRUE(snap["image"].get<std::string>().starts_with("data:image/jpeg;base64,"));
  // The panel sits at the top right, 8 pixels in, as panelgen draws it.
  panelgen::Panel shape;
  shape.lines = panelgen::SoloLines(analyser::Reading{});
  Image sample = panelgen::Render(shape).picture;
  Rect crop{800 - sample.Width() - 8, 8, sample.Width(), sample.Height()};
  Json set = Call(table, "huntSetCrop",
                  {Json("official"),
                   Json{{"x", crop.x}, {"y", crop.y}, {"w", crop.width}, {"h", crop.height}}});
  EXPECT_EQ(set["readable"], true) << WriteJson(set);
  EXPECT_EQ(set["fields"], 11) << WriteJson(set);
  EXPECT_EQ(window->Notes(), (std::vector<std::string>{"hide", "show", "1180x820", "440x700"}));

  // Both capture methods see the client: no display affinity on X.
  Json diagnosis = Call(table, "huntDiagnose", {Json("official")});
  EXPECT_EQ(diagnosis["affinity"], 0);
  EXPECT_FALSE(diagnosis.contains("affinity_error"));
  EXPECT_EQ(WriteJson(diagnosis["client"]), R"({"height":600,"width":800})");
  ASSERT_EQ(diagnosis["probes"].size(), 2u);
  for (const Json& p : diagnosis["probes"]) {
    SCOPED_TRACE(p["method"].get<std::string>());
    EXPECT_EQ(p["blank"], false);
    EXPECT_FALSE(p.contains("error"));
    EXPECT_TRUE(p["image"].get<std::string>().starts_with("data:image/jpeg;base64,"));
  }

  // Calibrate: the call waits for a new analyser copy; the player copies it
  // in the client (Ctrl+C there). A minute may turn between the copy and the
  // call's capture of the panel: then the call says they do not match, and
  // the player copies again.
  bool calibrated = false;
  for (int attempt = 0; attempt < 5 && !calibrated; ++attempt) {
    Outcome out = CopyDuring(*rig, "huntCalibrate", w);
    if (!out.error) {
      EXPECT_EQ(out.result["fields"], 12) << WriteJson(out.result);
      calibrated = true;
    }
  }
  ASSERT_TRUE(calibrated) << "every copy met a turning minute";

  // The HUD goes to the top right, where the analyser is: it must move off it.
  Call(table, "huntCorner", {Json("official"), Json("top-right")});
  clients = Call(table, "huntClients");
  EXPECT_EQ(clients[0]["marked"], true);
  EXPECT_EQ(clients[0]["calibrated"], true);
  EXPECT_EQ(clients[0]["corner"], "top-right");

  // Watch from the start of a round, so that the watch sees one whole round
  // of the demo and the first minutes of the next.
  ASSERT_TRUE(WaitForMinute(client, [](int64_t m) { return m == 0; }))
      << "the panel never began a round";
  ASSERT_TRUE(desktop_.desktop->Focus(w).has_value());
  // The hunt's own capture of the client before the HUD shows, to compare
  // with one taken while it shows.
  auto probe = hunt::HuntCapturer();
  auto area = desktop_.pointer->ClientRect(w);
  ASSERT_TRUE(area.has_value()) << area.error().Message();
  auto without_hud = probe->Capture(w, *area);
  ASSERT_TRUE(without_hud.has_value()) << without_hud.error().Message();
  Call(table, "huntStart", {Json("official")});

  // While hunting, the HUD shows over the client, clear of the analyser;
  // a click on it reaches the game.
  Rect analyser{area->x + crop.x, area->y + crop.y, crop.width, crop.height};
  std::optional<Shown> hud;
  for (int i = 0; i < 100 && !(hud && hud->mapped); ++i) {
    std::this_thread::sleep_for(50ms);
    hud = FindHud(dpy_);
  }
  ASSERT_TRUE(hud && hud->mapped) << "the HUD did not show over the client";
  EXPECT_FALSE(Overlaps(hud->rect, analyser)) << "the HUD covers the analyser";
  EXPECT_GE(hud->rect.x, area->x);
  EXPECT_LE(hud->rect.x + hud->rect.width, area->x + area->width);
  EXPECT_GE(hud->rect.y, area->y);
  EXPECT_LE(hud->rect.y + hud->rect.height, area->y + area->height);
  // Where the HUD's own placement puts a panel of this size for the chosen
  // corner: the analyser holds the top right, so the panel moves aside.
  vantor::Point want = overlay::Place(*area, hud->rect.width, hud->rect.height, analyser,
                                      "top-right", hunt::kHudMargin);
  EXPECT_EQ(hud->rect.x, want.x);
  EXPECT_EQ(hud->rect.y, want.y);
  // The hunt's capture never sees the HUD: where the HUD is, it holds what
  // the game drew there.
  {
    auto with_hud = probe->Capture(w, *area);
    ASSERT_TRUE(with_hud.has_value()) << with_hud.error().Message();
    Rect under = hud->rect.Intersect(*area);
    int differ = 0;
    for (int y = under.y; y < under.y + under.height; ++y) {
      for (int x = under.x; x < under.x + under.width; ++x) {
        differ +=
            with_hud->At(x - area->x, y - area->y) != without_hud->At(x - area->x, y - area->y);
      }
    }
    EXPECT_EQ(differ, 0) << "the hunt's capture sees the HUD";
  }
  // A picture of the HUD over the game, for a person to look at.
  if (const char* out = std::getenv("VANTOR_ARTEFACTS")) {
    std::filesystem::create_directories(out);
    Rect around{area->x, area->y, area->width, area->height};
    if (auto shot = capture::Grab(0, around, capture::kScreen)) {
      (void)tools::WritePng((std::filesystem::path(out) / "hud_over_client.png").string(),
                            shot->View());
    }
  }
  int clicks = testing::CountEvents(client.Record(), "click");
  int cx = hud->rect.x + hud->rect.width / 2, cy = hud->rect.y + hud->rect.height / 2;
  ASSERT_TRUE(desktop_.pointer->Click(cx, cy).has_value());
  Json clicked =
      client.WaitFor([&](const Json& r) { return testing::CountEvents(r, "click") > clicks; });
  ASSERT_GT(testing::CountEvents(clicked, "click"), clicks) << "the click did not reach the game";
  EXPECT_EQ(clicked["events"].back()["x"], cx - area->x);
  EXPECT_EQ(clicked["events"].back()["y"], cy - area->y);

  // The rest of the round (16 minutes) and two minutes of the next.
  bool round_done = false;
  for (int i = 0; i < 600; ++i) {
    int64_t m = PanelMinute(client.Record());
    if (m >= 15) round_done = true;
    if (round_done && m == 2) break;
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(round_done) << "the panel did not move along its round";
  std::this_thread::sleep_for(500ms);  // the watcher has seen minute 2
  Json stopped = Call(table, "huntStop");
  ASSERT_EQ(stopped["copied"], true);
  std::string text = stopped["text"];
  EXPECT_TRUE(analyser::IsSoloCopy(text)) << text;
  {
    std::lock_guard lock(desk->mu);
    ASSERT_EQ(desk->clipboard.size(), 1u);
    EXPECT_EQ(desk->clipboard[0], text);
  }

  // The pushed states: reading all along, with the session rates of the demo
  // hunt: per minute 1,873 loot and 712 supplies, so a balance of 1,161; after
  // the 12 hunting minutes the gains stay while the session goes on.
  std::vector<hunt::State> seen = rig->States();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().status, "stopped");
  int reading = 0;
  std::vector<hunt::Event> events;  // every event pushed, once, in order
  std::set<std::string> hunt_ids;
  for (const hunt::State& s : seen) {
    if (s.status != hunt::kStatusReading || !s.hunt) continue;
    ++reading;
    const hunt::Hunt& h = *s.hunt;
    hunt_ids.insert(h.id);
    int64_t session = h.last.session_seconds, minutes = std::min<int64_t>(session / 60, 12);
    if (session >= 60) {
      ASSERT_TRUE(h.profit_per_hour && h.supplies_per_hour) << session;
      EXPECT_EQ(h.profit_per_hour->per_hour, 1161 * minutes * 3600 / session) << session;
      EXPECT_EQ(h.supplies_per_hour->per_hour, 712 * minutes * 3600 / session) << session;
    }
    EXPECT_TRUE(s.panel.has_value()) << "a reading state without its HUD panel";
    for (const hunt::Event& e : h.events) {
      if (std::find(events.begin(), events.end(), e) == events.end()) events.push_back(e);
    }
  }
  EXPECT_GT(reading, 30) << "a state every 200 ms for some 18 seconds";
  EXPECT_EQ(hunt_ids.size(), 2u) << "the reset closes the hunt and opens the next";

  std::vector<std::string> kinds;
  for (const hunt::Event& e : events) kinds.push_back(e.kind);
  // The new hunt after the reset starts afresh: no idleness carried over.
  EXPECT_EQ(kinds, (std::vector<std::string>{"start", "idle", "reset", "start"}));
  if (kinds.size() == 4) {
    // XP stops at minute 12; three clock minutes later the hunt is idle.
    EXPECT_EQ(events[1].text, "Sem XP h\u00e1 3 min com o Analyser rodando.");
    // The reset closes the 15-minute hunt with its balance of 12 x 1,161 =
    // 13,932, shortened to whole thousands.
    EXPECT_EQ(events[2].text, "Analyser zerado: hunt de 00:15h fechada com saldo 13k.");
  }

  // The journals: one file per hunt, every line an entry, the hunt's header
  // first, and the events as they were pushed.
  std::vector<hunt::Event> journaled;
  std::vector<std::filesystem::path> journals;
  for (const auto& f : std::filesystem::directory_iterator(folder / "hunts")) {
    journals.push_back(f.path());
  }
  // Hunt IDs begin with their start time: in name order, oldest first.
  std::sort(journals.begin(), journals.end());
  int files = 0;
  for (const std::filesystem::path& path : journals) {
    ++files;
    auto text = ReadFile(path);
    ASSERT_TRUE(text.has_value());
    hunt::JournalText j = hunt::ReadJournal(*text);
    EXPECT_FALSE(j.torn_tail) << path;
    EXPECT_TRUE(j.bad_lines.empty()) << path;
    ASSERT_FALSE(j.entries.empty());
    EXPECT_EQ(j.entries.front().kind, hunt::kEntryHunt);
    EXPECT_TRUE(hunt_ids.contains(j.entries.front().hunt->id)) << path;
    EXPECT_EQ(path.filename().string(), j.entries.front().hunt->id + ".jsonl");
    int readings = 0;
    for (const hunt::Entry& e : j.entries) {
      if (e.kind == hunt::kEntryReading) ++readings;
      if (e.kind == hunt::kEntryEvent) journaled.push_back(*e.event);
    }
    EXPECT_GT(readings, 0) << path;
  }
  EXPECT_EQ(files, 2);
  std::vector<std::string> journaled_kinds;
  for (const hunt::Event& e : journaled) journaled_kinds.push_back(e.kind);
  // The reset is the old hunt's last word, the start the new one's first.
  EXPECT_EQ(journaled_kinds, kinds);

  // Stopped: the HUD is gone from the screen.
  for (int i = 0; i < 40 && hud && hud->mapped; ++i) {
    std::this_thread::sleep_for(50ms);
    hud = FindHud(dpy_);
  }
  EXPECT_FALSE(hud && hud->mapped) << "the HUD stayed after the stop";
}

// A party hunt on the substitute client's party analyser: three members,
// "Knight Bob" (the character in the title, "Tibia - Knight Bob") first, and
// a fourth who joins at minute 5 of each round. The test marks and starts as
// for the solo analyser, calibrates from the party's copy, reads the party's
// copy for the split once the fourth has joined, and stops.
TEST_F(HuntE2ETest, WatchesAPartyHunt) {
  testing::FakeClient client(
      dir_, "client",
      {"--in-game", "--party", "3", "--party-join", "5", "--panel-minute",
       std::to_string(kPanelMinute.count()), "--width", "800", "--height", "600"});
  const clients::Profile official = *clients::ForServer("");
  desktop::Window w = testing::WaitForWindow(*desktop_.desktop, official, 10s);
  ASSERT_NE(w, 0u) << "the substitute client did not show";
  Json record = client.WaitFor([](const Json& r) { return r.contains("panel_size"); });
  std::unique_ptr<Rig> rig = MakeRig();
  ASSERT_TRUE(rig);
  CallTable& table = rig->table;

  // Marked as the solo analyser is: the party's is told by what it shows.
  Call(table, "huntSnapshot", {Json("official")});
  int pw = record["panel_size"][0], ph = record["panel_size"][1], margin = record["panel_margin"];
  Rect crop{800 - pw - margin, margin, pw, ph};
  Json set = Call(table, "huntSetCrop",
                  {Json("official"),
                   Json{{"x", crop.x}, {"y", crop.y}, {"w", crop.width}, {"h", crop.height}}});
  EXPECT_EQ(set["readable"], true) << WriteJson(set);
  EXPECT_EQ(set["party"], true) << WriteJson(set);
  // Three members or, past minute 5, four: 3 party lines and 5 a member.
  EXPECT_TRUE(set["lines"] == 18 || set["lines"] == 23) << WriteJson(set);
  EXPECT_EQ(set["fields"], set["lines"]) << WriteJson(set);

  // The glyphs learn from the party's copy as from the solo one's.
  bool calibrated = false;
  for (int attempt = 0; attempt < 5 && !calibrated; ++attempt) {
    calibrated = !CopyDuring(*rig, "huntCalibrate", w).error;
  }
  ASSERT_TRUE(calibrated) << "every copy met a turning minute";

  ASSERT_TRUE(WaitForMinute(client, [](int64_t m) { return m == 0; }))
      << "the panel never began a round";
  ASSERT_TRUE(desktop_.desktop->Focus(w).has_value());
  Call(table, "huntStart", {Json("official")});
  std::optional<Shown> hud;
  for (int i = 0; i < 100 && !(hud && hud->mapped); ++i) {
    std::this_thread::sleep_for(50ms);
    hud = FindHud(dpy_);
  }
  EXPECT_TRUE(hud && hud->mapped) << "the HUD did not show over the client";

  // Once the fourth has joined, the player copies the party analyser for
  // the split: its names are the party's from then on.
  ASSERT_TRUE(WaitForMinute(client, [](int64_t m) { return m >= 6; })) << "no fourth member";
  Outcome split = CopyDuring(*rig, "huntSplit", w);
  ASSERT_FALSE(split.error) << split.error->Message();
  ASSERT_EQ(split.result["reading"]["members"].size(), 4u) << WriteJson(split.result);
  EXPECT_EQ(split.result["player"], "Knight Bob");
  EXPECT_EQ(split.result["reading"]["consistent"], true);

  // The HUD's rows, named now: the party's balance per hour, the share and
  // what the player pays (Knight Bob gains above the share).
  std::optional<hunt::State> named;
  for (int i = 0; i < 100 && !named; ++i) {
    for (const hunt::State& s : rig->States()) {
      if (s.party && s.party->named && s.party->reading.members.size() == 4) named = s;
    }
    if (!named) std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(named.has_value()) << "no named party state pushed";
  ASSERT_TRUE(named->panel.has_value());
  std::vector<std::string> labels;
  for (const auto& row : named->panel->rows) labels.push_back(row.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"Party/h", "Cada um", "Voc\u00ea paga"}));
  EXPECT_EQ(named->party->player, "Knight Bob");

  ASSERT_TRUE(WaitForMinute(client, [](int64_t m) { return m >= 9; }));
  Json stopped = Call(table, "huntStop");
  ASSERT_EQ(stopped["copied"], true);
  std::string text = stopped["text"];
  size_t division = text.find("\n\nDivis\u00e3o: cada um ");
  ASSERT_NE(division, std::string::npos) << text;
  auto copy = analyser::PartyCopy(text.substr(0, division));
  ASSERT_TRUE(copy.has_value()) << text;
  EXPECT_EQ(copy->members[0].name, "Knight Bob");
  ASSERT_EQ(copy->members.size(), 4u);
  auto want = analyser::SplitLoot(*copy);
  ASSERT_TRUE(want.has_value());
  ASSERT_FALSE(want->transfers.empty());
  for (const auto& t : want->transfers) {
    std::string line =
        t.from + " paga " + analyser::GroupThousands(t.amount) + " a " + t.to + " (" + t.bank + ")";
    EXPECT_NE(text.find("\n" + line), std::string::npos) << line << "\n" << text;
  }
  {
    std::lock_guard lock(rig->desk->mu);
    ASSERT_EQ(rig->desk->clipboard.size(), 1u);
    EXPECT_EQ(rig->desk->clipboard[0], text);
  }

  // The fourth's joining is an event of the hunt: its name was not known
  // yet (no copy of four members before it).
  std::vector<hunt::Event> events;
  for (const hunt::State& s : rig->States()) {
    if (!s.hunt) continue;
    for (const hunt::Event& e : s.hunt->events) {
      if (std::find(events.begin(), events.end(), e) == events.end()) events.push_back(e);
    }
  }
  std::vector<std::string> kinds;
  for (const auto& e : events) kinds.push_back(e.kind + ": " + e.text);
  ASSERT_GE(kinds.size(), 2u);
  EXPECT_EQ(kinds[0].substr(0, 7), "start: ");
  EXPECT_EQ(kinds[1], "party: A party mudou: agora s\u00e3o 4.");

  // The journal: a party hunt's header, its readings as party entries, the
  // last of them named.
  std::vector<std::filesystem::path> files;
  for (const auto& f : std::filesystem::directory_iterator(rig->folder / "hunts")) {
    files.push_back(f.path());
  }
  ASSERT_EQ(files.size(), 1u);
  auto journal = ReadFile(files[0]);
  ASSERT_TRUE(journal.has_value());
  hunt::JournalText j = hunt::ReadJournal(*journal);
  EXPECT_TRUE(j.bad_lines.empty());
  ASSERT_FALSE(j.entries.empty());
  ASSERT_TRUE(j.entries.front().hunt.has_value());
  EXPECT_TRUE(j.entries.front().hunt->party);
  const hunt::Entry* last = nullptr;
  int readings = 0, parties = 0, joined = 0;
  for (const hunt::Entry& e : j.entries) {
    readings += e.kind == hunt::kEntryReading;
    if (e.kind == hunt::kEntryParty) ++parties, last = &e;
    joined += e.event && e.event->kind == hunt::kEventPartyChanged;
  }
  EXPECT_EQ(readings, 0) << "a party hunt's readings are party entries";
  EXPECT_GT(parties, 3);
  EXPECT_EQ(joined, 1);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->party->members.size(), 4u);
  EXPECT_EQ(last->party->members[0].name, "Knight Bob");
}

}  // namespace
}  // namespace vantor::shell
