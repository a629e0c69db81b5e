// The live-hunt loop over a scripted desktop, a capturer that paints the
// analyser panel (panelgen) into a client area, and an overlay that records
// what it is asked; real settings file, tracker and HUD.
#include "hunt/watcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <thread>

#include "analyser/analyser_errors.h"
#include "analyser/copy.h"
#include "hunt_fixtures.h"
#include "support/temp_dir.h"
#include "tools/panelgen/panelgen.h"

namespace vantor::hunt {
namespace {

using namespace std::chrono_literals;

constexpr desktop::Window kClient = 7, kOther = 9;

class FakeDesktop final : public ClientWindows {
 public:
  Result<desktop::Window> FindWindow(const clients::Profile&) override {
    std::lock_guard lock(mu);
    ++lookups;
    if (wayland) return desktop::ErrWaylandClient;
    if (!present) return Errorf("client window not found");
    return kClient;
  }
  // As the systems do: a window that is gone (or not on this desktop) has
  // no area.
  Result<Rect> ClientRect(desktop::Window) override {
    std::lock_guard lock(mu);
    if (!present || wayland) return Errorf("no such window");
    return area;
  }
  desktop::Window Foreground() override {
    std::lock_guard lock(mu);
    return front;
  }
  double Scale(desktop::Window) override { return 1; }
  std::string Title(desktop::Window) override {
    std::lock_guard lock(mu);
    return title;
  }
  Result<uint32_t> Affinity(desktop::Window) override { return uint32_t{0}; }
  int Lookups() {
    std::lock_guard lock(mu);
    return lookups;
  }
  void SetPresent(bool p) {
    std::lock_guard lock(mu);
    present = p;
  }

  std::mutex mu;
  int lookups = 0;  // among all windows
  bool present = true;
  bool wayland = false;  // the client runs, its window on Wayland
  Rect area{100, 50, 640, 480};
  desktop::Window front = kClient;
  std::string title = "Tibia - Knight Bob";
};

// The client area: a dark scene with the solo analyser panel of `reading`,
// or the party analyser of `party`, drawn at `at`.
class PanelCapturer final : public ClientCapturer {
 public:
  Result<Image> Capture(desktop::Window, const Rect& area) override {
    std::lock_guard lock(mu);
    Image img(area.width, area.height);
    if (blank) return img;
    img.Fill({0, 0, area.width, area.height}, {40, 52, 36, 255});
    Image panel = Panel();
    for (int y = 0; y < panel.Height() && at.y + y < img.Height(); ++y) {
      for (int x = 0; x < panel.Width() && at.x + x < img.Width(); ++x) {
        img.Set(at.x + x, at.y + y, panel.At(x, y));
      }
    }
    return img;
  }
  Result<Image> CapturePart(desktop::Window w, const Rect& area, const Rect& part) override {
    {
      std::lock_guard lock(mu);
      parts.push_back(part);
    }
    return ClientCapturer::CapturePart(w, area, part);
  }
  std::vector<capture::Probe> Diagnose(desktop::Window, const Rect&) override { return {}; }
  size_t Parts() {
    std::lock_guard lock(mu);
    return parts.size();
  }
  // Where the panel is in the client area.
  Box PanelBox() {
    std::lock_guard lock(mu);
    Image panel = Panel();
    return {at.x, at.y, panel.Width(), panel.Height()};
  }

  std::mutex mu;
  bool blank = false;
  std::vector<Rect> parts;  // asked for by CapturePart
  analyser::Reading reading = panelgen::RandomReading(3);
  std::optional<analyser::PartyReading> party;
  vantor::Point at{420, 20};

 private:
  Image Panel() const {
    return party ? panelgen::DrawParty(*party).picture : panelgen::DrawSolo(reading).picture;
  }
};

class RecordingOverlay final : public HudDisplay {
 public:
  Result<void> Show(vantor::Point at, const Image& panel) override {
    std::lock_guard lock(mu);
    shown = true;
    where = {at.x, at.y, panel.Width(), panel.Height()};
    ++shows;
    return Ok();
  }
  void Raise() override {
    std::lock_guard lock(mu);
    ++raises;
  }
  void Hide() override {
    std::lock_guard lock(mu);
    shown = false;
  }
  int Raises() {
    std::lock_guard lock(mu);
    return raises;
  }
  bool Shown() {
    std::lock_guard lock(mu);
    return shown;
  }
  int Shows() {
    std::lock_guard lock(mu);
    return shows;
  }
  Rect Where() {
    std::lock_guard lock(mu);
    return where;
  }

  std::mutex mu;
  bool shown = false;
  Rect where;
  int shows = 0;
  int raises = 0;
};

class WatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = LoadSettings(dir_ / "hunt.json");
    ASSERT_TRUE(s.has_value()) << s.error().Message();
    settings_ = std::move(*s);
    watcher_ = std::make_unique<Watcher>(Setup(1h), *settings_, tasks_);
  }

  WatchSetup Setup(std::chrono::nanoseconds every) {
    WatchSetup p;
    p.windows = desktop_;
    p.capturer = capturer_;
    p.hud = overlay_;
    p.journals = journals_.Opener();
    p.push = [this](const State& s) {
      std::lock_guard lock(pushed_mu_);
      pushed_.push_back(s);
    };
    p.now = [this] { return base_ + std::chrono::seconds(clock_.load()); };
    p.every = every;
    return p;
  }
  std::vector<State> Pushed() {
    std::lock_guard lock(pushed_mu_);
    return pushed_;
  }
  // A tick a minute of the clock later.
  State Next() {
    clock_ += 60;
    return watcher_->Tick();
  }
  void Mark() { ASSERT_TRUE(watcher_->SetCrop(capturer_->PanelBox(), {640, 480}, official_)); }

  vantor::testing::TempDir dir_;
  Tasks tasks_;
  std::unique_ptr<Settings> settings_;
  WallTime base_ = testing::LocalTime(2026, 12, 1, 20, 0, 0);
  std::atomic<int64_t> clock_{0};
  testing::FakeJournals journals_{base_};
  std::shared_ptr<FakeDesktop> desktop_ = std::make_shared<FakeDesktop>();
  std::shared_ptr<PanelCapturer> capturer_ = std::make_shared<PanelCapturer>();
  std::shared_ptr<RecordingOverlay> overlay_ = std::make_shared<RecordingOverlay>();
  std::mutex pushed_mu_;
  std::vector<State> pushed_;
  clients::Profile official_ = *clients::ForServer("");
  std::unique_ptr<Watcher> watcher_;
};

TEST_F(WatcherTest, NothingWatched) {
  auto stopped = watcher_->Stop();
  ASSERT_FALSE(stopped);
  EXPECT_TRUE(Is(stopped.error(), ErrNotWatching));
  State s = watcher_->Tick();
  EXPECT_EQ(s.status, kStatusStopped);
  EXPECT_EQ(s.client, "");
}

// One watch through the client's life: no mark yet, marked and read, a black
// capture, the window gone (the hunt stays), back at another size.
TEST_F(WatcherTest, StatusesFollowTheClient) {
  ASSERT_TRUE(watcher_->Start(official_));
  EXPECT_EQ(settings_->LastClient(), official_.id);
  struct Step {
    const char* name;
    std::function<void()> change;
    Status status;
    bool has_hunt;
  } steps[] = {
      {"no mark yet", [] {}, kStatusNeedsCrop, false},
      {"marked", [&] { Mark(); }, kStatusReading, true},
      {"black capture",
       [&] {
         std::lock_guard l(capturer_->mu);
         capturer_->blank = true;
       },
       kStatusBlank, true},
      {"window gone",
       [&] {
         std::lock_guard l(capturer_->mu);
         capturer_->blank = false;
         std::lock_guard d(desktop_->mu);
         desktop_->present = false;
       },
       kStatusNoClient, true},
      {"minimized",
       [&] {
         std::lock_guard d(desktop_->mu);
         desktop_->present = true;
         desktop_->area = {100, 50, 0, 0};
       },
       kStatusNoClient, true},
      {"its window on Wayland",
       [&] {
         std::lock_guard d(desktop_->mu);
         desktop_->wayland = true;
       },
       kStatusWayland, true},
      {"back, resized",
       [&] {
         std::lock_guard d(desktop_->mu);
         desktop_->wayland = false;
         desktop_->area = {100, 50, 800, 600};
       },
       kStatusNeedsCrop, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    State s = Next();
    EXPECT_EQ(s.status, step.status);
    EXPECT_EQ(s.client, official_.id);
    EXPECT_EQ(s.hunt.has_value(), step.has_hunt);
    if (s.status == kStatusReading) {
      ASSERT_TRUE(s.hunt.has_value());
      EXPECT_EQ(s.hunt->last.values, capturer_->reading.values);
    }
    if (s.status == kStatusNoClient || s.status == kStatusWayland) {
      EXPECT_FALSE(overlay_->Shown());
    }
  }
}

// The HUD shows only while the client is in front, inside its client area
// and clear of the analyser, in the chosen corner.
TEST_F(WatcherTest, HudFollowsTheForegroundAndKeepsOffTheAnalyser) {
  {
    // The analyser in the top-left corner, where the HUD goes by default.
    std::lock_guard l(capturer_->mu);
    capturer_->at = {20, 20};
  }
  ASSERT_TRUE(watcher_->Start(official_));
  Mark();
  ASSERT_EQ(Next().status, kStatusReading);
  ASSERT_TRUE(overlay_->Shown());
  Rect client{100, 50, 640, 480};
  Box crop = capturer_->PanelBox();
  Rect analyser{client.x + crop.x, client.y + crop.y, crop.w, crop.h};
  Rect hud = overlay_->Where();
  EXPECT_EQ(hud.Intersect(client), hud) << "the HUD leaves the client area";
  EXPECT_TRUE(hud.Intersect(analyser).Empty()) << "the HUD covers the analyser";
  EXPECT_EQ(hud.x + hud.width, client.x + client.width - kHudMargin)
      << "the next corner after top-left, which the analyser takes";
  EXPECT_EQ(hud.y, client.y + kHudMargin);

  {
    std::lock_guard d(desktop_->mu);
    desktop_->front = kOther;
  }
  Next();
  EXPECT_FALSE(overlay_->Shown()) << "shown over another program";
  {
    std::lock_guard d(desktop_->mu);
    desktop_->front = kClient;
  }
  ASSERT_TRUE(watcher_->SetCorner(official_, "bottom-left"));
  Next();
  ASSERT_TRUE(overlay_->Shown());
  hud = overlay_->Where();
  EXPECT_EQ(hud.x, client.x + kHudMargin);
  EXPECT_EQ(hud.y + hud.height, client.y + client.height - kHudMargin);
}

// A tick on a client that did not change looks it up, draws and pushes
// nothing again; it captures the analyser and its margin only.
TEST_F(WatcherTest, TicksTouchOnlyWhatChanged) {
  ASSERT_TRUE(watcher_->Start(official_));
  Mark();
  ASSERT_EQ(Next().status, kStatusReading);
  const Box box = capturer_->PanelBox();
  const Rect crop{box.x, box.y, box.w, box.h};
  {
    std::lock_guard l(capturer_->mu);
    ASSERT_FALSE(capturer_->parts.empty());
    EXPECT_EQ(capturer_->parts.back(),
              (Rect{crop.x - kCaptureMargin, crop.y - kCaptureMargin,
                    crop.width + 2 * kCaptureMargin, crop.height + 2 * kCaptureMargin}));
  }
  EXPECT_TRUE(overlay_->Shown());

  struct Step {
    const char* name;
    std::function<void()> change;
    bool closes;  // the window closes for a tick before it
    int lookups;  // more than before the step
    int shows;    // more than before the step
  } steps[] = {
      {"nothing changed", [] {}, false, 0, 0},
      {"the window moved",
       [&] {
         std::lock_guard d(desktop_->mu);
         desktop_->area.x += 30;
       },
       false, 0, 1},
      {"the title changed: looked up again, the HUD where it was",
       [&] {
         std::lock_guard d(desktop_->mu);
         desktop_->title = "Tibia - Knight Anna";
       },
       false, 1, 0},
      {"the window closed and came back", [] {}, true, 2, 1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    int lookups = desktop_->Lookups(), shows = overlay_->Shows(), raises = overlay_->Raises();
    step.change();
    if (step.closes) {
      desktop_->SetPresent(false);
      EXPECT_EQ(watcher_->Tick().status, kStatusNoClient);
      EXPECT_FALSE(overlay_->Shown());
      desktop_->SetPresent(true);
    }
    EXPECT_EQ(watcher_->Tick().status, kStatusReading);  // the clock stands still
    EXPECT_EQ(desktop_->Lookups() - lookups, step.lookups);
    EXPECT_EQ(overlay_->Shows() - shows, step.shows);
    // Kept above the game when it is not shown anew.
    EXPECT_EQ(overlay_->Raises() - raises, 1 - step.shows);
    EXPECT_TRUE(overlay_->Shown());
  }

  // The loop pushes the first state and no copy of it.
  watcher_ = std::make_unique<Watcher>(Setup(1ms), *settings_, tasks_);
  {
    std::lock_guard lock(pushed_mu_);
    pushed_.clear();
  }
  ASSERT_TRUE(watcher_->Start(official_));
  size_t before = capturer_->Parts();
  for (int i = 0; i < 60000 && capturer_->Parts() < before + 20; ++i) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_GE(capturer_->Parts(), before + 20) << "the loop does not tick";
  ASSERT_TRUE(watcher_->Stop());
  auto pushed = Pushed();
  ASSERT_EQ(pushed.size(), 2u) << "the first state, then the stop's";
  EXPECT_EQ(pushed[0].status, kStatusReading);
  EXPECT_EQ(pushed[1].status, kStatusStopped);

  // And again after so many ticks (here five) of the same state, for a page
  // loaded anew meanwhile.
  WatchSetup again = Setup(1ms);
  again.push_again = 5ms;
  watcher_ = std::make_unique<Watcher>(std::move(again), *settings_, tasks_);
  {
    std::lock_guard lock(pushed_mu_);
    pushed_.clear();
  }
  before = capturer_->Parts();
  ASSERT_TRUE(watcher_->Start(official_));
  for (int i = 0; i < 60000 && capturer_->Parts() < before + 22; ++i) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(watcher_->Stop());
  const int64_t ticks = static_cast<int64_t>(capturer_->Parts() - before);
  ASSERT_GE(ticks, 22) << "the loop does not tick";
  pushed = Pushed();
  ASSERT_EQ(pushed.back().status, kStatusStopped);
  const int64_t states = static_cast<int64_t>(pushed.size()) - 1;
  // The last tick may have ended after the stop, its state left unsaid.
  EXPECT_TRUE(states == 1 + (ticks - 1) / 5 || states == 1 + (ticks - 2) / 5)
      << states << " states pushed in " << ticks << " ticks";
  for (int64_t i = 0; i < states; ++i) EXPECT_EQ(pushed[i].status, kStatusReading);
}

TEST_F(WatcherTest, MarksMustLieInsideTheSnapshot) {
  struct Row {
    const char* name;
    Box box;
    bool ok;
  } rows[] = {
      {"no width", {10, 10, 0, 10}, false},
      {"one past the right edge", {600, 0, 41, 10}, false},
      {"one past the bottom edge", {0, 470, 10, 11}, false},
      {"left of the client", {-1, 0, 10, 10}, false},
      {"to the very edge", {600, 470, 40, 10}, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    auto set = watcher_->SetCrop(r.box, {640, 480}, official_);
    EXPECT_EQ(set.has_value(), r.ok);
    if (!r.ok) {
      EXPECT_TRUE(Is(set.error(), ErrCropOutside));
    }
    EXPECT_EQ(settings_->Get(official_.id).crop == r.box, r.ok);
  }
}

TEST_F(WatcherTest, CalibrateNeedsAMarkAndLearnsFromTheCopy) {
  std::string copy = panelgen::SoloCopy(capturer_->reading);
  auto unmarked = watcher_->Calibrate(copy, official_);
  ASSERT_FALSE(unmarked);
  EXPECT_TRUE(Is(unmarked.error(), ErrNoCrop));
  EXPECT_EQ(settings_->Get(official_.id), ClientSettings{});

  Mark();
  auto lines = watcher_->Calibrate(copy, official_);
  ASSERT_TRUE(lines.has_value()) << lines.error().Message();
  EXPECT_GE(*lines, 6);
  EXPECT_FALSE(settings_->Get(official_.id).glyphs.empty());

  // Marked at another size than the client has now: the mark no longer
  // holds.
  {
    std::lock_guard d(desktop_->mu);
    desktop_->area = {100, 50, 800, 600};
  }
  auto resized = watcher_->Calibrate(copy, official_);
  ASSERT_FALSE(resized);
  EXPECT_TRUE(Is(resized.error(), ErrNoCrop));
}

TEST(WaitForCopyTest, TakesOnlyANewAnalyserCopy) {
  std::string copy = panelgen::SoloCopy(panelgen::RandomReading(5));
  std::string other = panelgen::SoloCopy(panelgen::RandomReading(6));
  std::string party = panelgen::PartyCopy(panelgen::RandomParty(7, 3));
  struct Row {
    const char* name;
    std::vector<std::string> clipboard;  // one read each; the last repeats
    std::string want;                    // empty: none taken before the deadline
  } rows[] = {
      {"an analyser copy already there is not taken", {copy, copy, copy}, ""},
      {"another text, then the same copy again", {copy, "hello", copy}, copy},
      {"a new analyser copy", {"hello", "hello", other}, other},
      {"a text that is not an analyser copy", {"", "Loot: 12"}, ""},
      {"a party analyser copy", {"hello", party}, party},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    size_t next = 0;
    auto read = [&]() -> Result<std::string> {
      std::string t = r.clipboard[std::min(next, r.clipboard.size() - 1)];
      ++next;
      return t;
    };
    auto ctx = WithTimeout(Context::Background(), 200ms);
    auto got = Watcher::WaitForCopy(ctx.ctx, read, 5ms);
    if (r.want.empty()) {
      ASSERT_FALSE(got);
      EXPECT_TRUE(Is(got.error(), ErrDeadlineExceeded));
    } else {
      ASSERT_TRUE(got.has_value()) << got.error().Message();
      EXPECT_EQ(*got, r.want);
    }
  }
}

// The split's wait takes the first new text, and only a party copy will do:
// a wrong copy is told at once instead of waited out.
TEST(WaitForCopyTest, TheSplitTakesTheFirstNewTextAndWantsAPartyCopy) {
  analyser::PartyReading party = panelgen::RandomParty(7, 3);
  std::string copy = panelgen::PartyCopy(party);
  std::string missing = copy.substr(0, copy.rfind("\n\tHealing"));
  struct Row {
    const char* name;
    std::vector<std::string> clipboard;  // one read each; the last repeats
    std::optional<Error> error;          // none: the party is taken
  } rows[] = {
      {"a party copy already there is not taken", {copy}, ErrDeadlineExceeded},
      {"an emptied clipboard, then the copy", {copy, "", " \n", copy}, std::nullopt},
      {"a solo copy",
       {"", panelgen::SoloCopy(panelgen::RandomReading(5))},
       analyser::ErrNotPartyCopy},
      {"any other text", {"", "hello"}, analyser::ErrNotPartyCopy},
      {"a member missing a line", {"", missing}, analyser::ErrNotPartyCopy},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    size_t next = 0;
    auto read = [&]() -> Result<std::string> {
      return r.clipboard[std::min(next++, r.clipboard.size() - 1)];
    };
    auto ctx = WithTimeout(Context::Background(), 200ms);
    auto got = Watcher::WaitForPartyCopy(ctx.ctx, read, 5ms);
    if (r.error) {
      ASSERT_FALSE(got);
      EXPECT_TRUE(Is(got.error(), *r.error)) << got.error().Message();
    } else {
      ASSERT_TRUE(got.has_value()) << got.error().Message();
      EXPECT_EQ(*got, party);
    }
  }
}

// A party's panel: the watcher reads it as such, names its members after the
// player's copy and finds the player by the title; a look at a panel whose
// last member's block is cut off by the mark is not taken, and the split
// stays the last good one.
TEST_F(WatcherTest, PartyPanel) {
  analyser::PartyReading party =
      testing::P(30, {{"Knight Bob", 1200}, {"Sorcerer Ann", 5400}, {"Druid Cy", -600}});
  {
    std::lock_guard l(capturer_->mu);
    capturer_->party = party;
  }
  ASSERT_TRUE(watcher_->Start(official_));
  Mark();
  State s = Next();
  ASSERT_EQ(s.status, kStatusReading);
  ASSERT_TRUE(s.party.has_value()) << "read as the solo analyser";
  EXPECT_FALSE(s.party->named);
  EXPECT_EQ(s.party->reading.members[1].name, "Membro 2");
  EXPECT_EQ(s.party->player, "") << "a title matches no unnamed member";
  auto labels = [](const State& st) {
    std::vector<std::string> out;
    for (const auto& row : st.panel->rows) out.push_back(row.label + "=" + row.value);
    return out;
  };
  // 6,000 over 30 minutes; 2,000 each.
  EXPECT_EQ(labels(s), (std::vector<std::string>{"Party/h=12k", "Cada um=2.000"}));

  // The player copies the party analyser for the calibration: its names are
  // the party's from now on.
  auto lines = watcher_->Calibrate(panelgen::PartyCopy(party), official_);
  ASSERT_TRUE(lines.has_value()) << lines.error().Message();
  s = Next();
  ASSERT_TRUE(s.party.has_value());
  EXPECT_TRUE(s.party->named);
  EXPECT_EQ(s.party->reading, party);
  EXPECT_EQ(s.party->player, "Knight Bob");
  EXPECT_EQ(labels(s), (std::vector<std::string>{"Party/h=12k", "Cada um=2.000",
                                                 "Voc\u00ea recebe="
                                                 "800"}));
  EXPECT_TRUE(overlay_->Shown());

  // A fourth member joins below the mark: the totals hold what the panel
  // cuts off.
  analyser::PartyReading grown = party;
  grown.members.push_back({"Paladin Di", false, 900, 100, 800, 10, 10});
  grown.loot += 900, grown.supplies += 100, grown.balance += 800;
  {
    std::lock_guard l(capturer_->mu);
    capturer_->party = grown;
  }
  State cut = Next();
  EXPECT_EQ(cut.status, kStatusReading);
  ASSERT_TRUE(cut.party.has_value());
  EXPECT_EQ(cut.party->reading, party) << "the last good reading stays";
  EXPECT_EQ(cut.party->split, s.party->split);
  EXPECT_EQ(labels(cut), labels(s));

  auto finished = watcher_->Stop();
  ASSERT_TRUE(finished.has_value()) << finished.error().Message();
  EXPECT_EQ(finished->text, s.party->summary);
  EXPECT_NE(finished->text.find("\n\nDivis\u00e3o: cada um 2,000\n"), std::string::npos)
      << finished->text;
}

// The loop: states pushed every tick from the first moment; Stop waits for
// it, hides the HUD, pushes "stopped" and hands back the hunt's copy text.
TEST_F(WatcherTest, LoopPushesStatesAndStopHandsBackTheHunt) {
  watcher_ = std::make_unique<Watcher>(Setup(5ms), *settings_, tasks_);
  Mark();
  ASSERT_TRUE(watcher_->Start(official_));
  // Waited for as long as a slow machine needs (the clock moves the panel on,
  // so every tick has a new state).
  for (auto until = std::chrono::steady_clock::now() + 60s;
       Pushed().size() < 3 && std::chrono::steady_clock::now() < until;) {
    clock_ += 10;
    std::this_thread::sleep_for(5ms);
  }
  auto pushed = Pushed();
  ASSERT_GE(pushed.size(), 3u);
  EXPECT_EQ(pushed.front().status, kStatusReading);
  auto finished = watcher_->Stop();
  ASSERT_TRUE(finished.has_value()) << finished.error().Message();
  EXPECT_TRUE(finished->had_hunt);
  EXPECT_TRUE(analyser::IsSoloCopy(finished->text)) << finished->text;
  EXPECT_EQ(Pushed().back().status, kStatusStopped);
  EXPECT_FALSE(overlay_->Shown());
  size_t after = Pushed().size();
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(Pushed().size(), after) << "ticks after Stop";
  EXPECT_EQ(watcher_->Tick().status, kStatusStopped);
  EXPECT_EQ(journals_.order.size(), 1u) << "one hunt, one journal";
}

TEST_F(WatcherTest, StartWhileWatchingMovesToTheNewClient) {
  clients::Profile other = *clients::ForServer("rubinot");
  ASSERT_TRUE(watcher_->Start(official_));
  ASSERT_TRUE(watcher_->Start(other));
  EXPECT_EQ(watcher_->Tick().client, other.id);
  EXPECT_EQ(settings_->LastClient(), other.id);
  ASSERT_TRUE(watcher_->Stop());
  EXPECT_FALSE(watcher_->Stop());
}

// Starts that overlap (two clicks, two pages) leave one watch: once it is
// stopped, no loop is left pushing states.
TEST_F(WatcherTest, OverlappingStartsLeaveOneLoop) {
  watcher_ = std::make_unique<Watcher>(Setup(2ms), *settings_, tasks_);
  clients::Profile other = *clients::ForServer("rubinot");
  for (int round = 0; round < 5; ++round) {
    std::vector<std::thread> starts;
    for (int i = 0; i < 6; ++i) {
      // Each start remembers another client than the one before: a file
      // write between finding nothing to stop and starting the loop.
      starts.emplace_back([&, i] { EXPECT_TRUE(watcher_->Start(i % 2 ? other : official_)); });
    }
    for (auto& t : starts) t.join();
    ASSERT_TRUE(watcher_->Stop()) << "round " << round;
    EXPECT_FALSE(watcher_->Stop()) << "round " << round << ": one watch, stopped once";
    size_t after = Pushed().size();
    std::this_thread::sleep_for(40ms);
    ASSERT_EQ(Pushed().size(), after) << "round " << round << ": a loop still runs after Stop";
  }
}

}  // namespace
}  // namespace vantor::hunt
