// The hunt calls through their real call table, over a scripted desktop, a
// capturer that paints the analyser panel (panelgen) into a client area, a
// recording HUD and a recording main window; real settings file, journals,
// watcher and tracker.
#include "shell/hunt_calls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "analyser/copy.h"
#include "analyser/party.h"
#include "base/base64.h"
#include "base/files.h"
#include "base/time_format.h"
#include "hunt/hunt_errors.h"
#include "hunt/hunt_fixtures.h"
#include "shell/messages.h"
#include "support/temp_dir.h"
#include "tools/panelgen/panelgen.h"

namespace vantor::shell {
namespace {

using namespace std::chrono_literals;

constexpr desktop::Window kClient = 7;

// What the main window, the capturer and the desktop were asked, in order,
// across all of them.
class Log {
 public:
  void Add(std::string what) {
    std::lock_guard lock(mu_);
    events_.push_back(std::move(what));
  }
  std::vector<std::string> Take() {
    std::lock_guard lock(mu_);
    return std::exchange(events_, {});
  }

 private:
  std::mutex mu_;
  std::vector<std::string> events_;
};

class ScriptedDesktop final : public hunt::ClientWindows {
 public:
  explicit ScriptedDesktop(Log& log) : log_(log) {}

  Result<desktop::Window> FindWindow(const clients::Profile& p) override {
    std::lock_guard lock(mu);
    if (running.count(p.id) == 0) return typer::ErrNoClient;
    return kClient;
  }
  Result<Rect> ClientRect(desktop::Window) override {
    std::lock_guard lock(mu);
    return area;
  }
  desktop::Window Foreground() override { return kClient; }
  double Scale(desktop::Window) override { return 1.25; }
  std::string Title(desktop::Window) override {
    std::lock_guard lock(mu);
    return title;
  }
  Result<uint32_t> Affinity(desktop::Window) override {
    std::lock_guard lock(mu);
    if (affinity_fails) return Errorf("access denied");
    return affinity;
  }
  // Each read takes the next text of the script; the last one repeats.
  Result<std::string> ReadClipboard() {
    std::lock_guard lock(mu);
    log_.Add("read clipboard");
    if (clipboard.empty()) return Errorf("clipboard busy");
    std::string t = clipboard.front();
    if (clipboard.size() > 1) clipboard.pop_front();
    return t;
  }

  std::mutex mu;
  std::set<std::string> running = {"official"};
  Rect area{100, 50, 640, 480};
  std::string title = "Tibia - Knight Bob";
  uint32_t affinity = 0;
  bool affinity_fails = false;
  std::deque<std::string> clipboard;

 private:
  Log& log_;
};

// The client area: a dark scene with the solo analyser panel of `reading` at
// `at`, or all black.
class PanelCapturer final : public hunt::ClientCapturer {
 public:
  explicit PanelCapturer(Log& log) : log_(log) {}

  Result<Image> Capture(desktop::Window, const Rect& area) override {
    log_.Add("capture");
    std::this_thread::sleep_for(std::chrono::milliseconds(hold_ms.load()));
    std::lock_guard lock(mu);
    if (fails) return Errorf("capture failed");
    return Paint(area);
  }
  std::vector<capture::Probe> Diagnose(desktop::Window, const Rect& area) override {
    log_.Add("diagnose");
    std::lock_guard lock(mu);
    capture::Probe screen{capture::kScreen, false, 1'234'567ns, "", Paint(area)};
    capture::Probe window{capture::kWindow, false, 999'999ns, "no composite", Image()};
    return {screen, window};
  }
  hunt::Box PanelBox() {
    std::lock_guard lock(mu);
    Image panel = Panel();
    return {at.x, at.y, panel.Width(), panel.Height()};
  }

  std::mutex mu;
  std::atomic<int> hold_ms{0};  // how long each capture takes
  bool blank = false;
  bool fails = false;
  analyser::Reading reading = panelgen::RandomReading(3);
  std::optional<analyser::PartyReading> party;  // the party analyser instead
  vantor::Point at{420, 20};

 private:
  Image Panel() {
    return party ? panelgen::DrawParty(*party).picture : panelgen::DrawSolo(reading).picture;
  }
  Image Paint(const Rect& area) {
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

  Log& log_;
};

class RecordingHUD final : public hunt::HudDisplay {
 public:
  Result<void> Show(vantor::Point, const Image&) override { return Ok(); }
  void Hide() override {}
};

class RecordingWindow final : public WindowControl {
 public:
  explicit RecordingWindow(Log& log) : log_(log) {}
  void Hide() override { log_.Add("hide"); }
  void Show() override { log_.Add("show"); }
  Result<void> SetOnTop(bool) override { return Ok(); }
  bool OnTop() override { return false; }
  void SetSize(int width, int height) override {
    log_.Add("size " + std::to_string(width) + "x" + std::to_string(height));
  }

 private:
  Log& log_;
};

// The desktop's handler and the clipboard, recorded.
class RecordingDesktop final {
 public:
  explicit RecordingDesktop(Log& log) : log_(log) {}
  Result<void> Open(const std::string& target) {
    log_.Add("open " + target);
    if (refuse) return ErrOpenRaised;
    return Ok();
  }
  bool refuse = false;  // as a desktop raised with no way back to its user
  Result<void> WriteClipboard(const std::string& text) {
    log_.Add("write clipboard " + text);
    return Ok();
  }

 private:
  Log& log_;
};

const std::string kRaisedWords =
    "O app está aberto como administrador e, por segurança, não abre o navegador nem pastas "
    "assim. Feche o app e abra de novo sem ser administrador.";

class HuntCallsTest : public ::testing::Test {
 protected:
  void SetUp() override { Make(); }

  void Make() {
    table_.clear();
    hunting_.reset();
    hunt::HuntingSetup setup;
    setup.watch.windows = desktop_;
    setup.watch.capturer = capturer_;
    setup.watch.hud = std::make_shared<RecordingHUD>();
    setup.watch.push = [this](const hunt::State& s) {
      {
        std::lock_guard lock(pushed_mu_);
        pushed_.push_back(s);
      }
      pushed_cv_.notify_all();
    };
    setup.watch.every = 5ms;
    setup.read_clipboard = [d = desktop_] { return d->ReadClipboard(); };
    setup.hide_app = [w = window_] { w->Hide(); };
    setup.show_app = [w = window_] { w->Show(); };
    setup.calibration_wait = 300ms;
    setup.clipboard_poll = 5ms;
    setup.snapshot_settle = 1ms;
    auto h = hunt::Hunting::New(dir_.Path(), std::move(setup), tasks_);
    ASSERT_TRUE(h.has_value()) << h.error().Message();
    hunting_ = std::move(*h);
    auto shell = shell_desktop_;
    AddHuntCalls(table_,
                 {.hunting = hunting_,
                  .window = window_,
                  .open = [shell](const std::string& t) { return shell->Open(t); },
                  .copy = [shell](const std::string& t) { return shell->WriteClipboard(t); },
                  .site = {.domain = "vantor.test"}});
  }

  Outcome Call(const std::string& name, Args args = {}) {
    auto it = table_.find(name);
    EXPECT_NE(it, table_.end()) << name;
    if (it == table_.end()) return Errorf("no call %s", name.c_str());
    return it->second(args);
  }
  // The call's answer as the page gets it.
  std::string Page(const std::string& name, Args args = {}) {
    return Envelope(Call(name, std::move(args)));
  }
  Json Answer(const std::string& name, Args args = {}) {
    Outcome o = Call(name, std::move(args));
    EXPECT_FALSE(o.error) << name << ": " << o.error->Message();
    return o.result;
  }
  Json Crop(const hunt::Box& b) { return Json{{"x", b.x}, {"y", b.y}, {"w", b.w}, {"h", b.h}}; }
  hunt::ClientSettings Stored(const std::string& id) {
    auto s = hunt::LoadSettings(dir_.Path() / "hunt.json");
    EXPECT_TRUE(s.has_value());
    return s ? (*s)->Get(id) : hunt::ClientSettings{};
  }
  std::vector<hunt::State> Pushed() {
    std::lock_guard lock(pushed_mu_);
    return pushed_;
  }
  // The newest pushed state that `ok` takes, once the watch has pushed one
  // (it pushes as it ticks); none if none came within a bound far beyond
  // any tick.
  std::optional<hunt::State> WaitPushed(const std::function<bool(const hunt::State&)>& ok) {
    std::unique_lock lock(pushed_mu_);
    std::optional<hunt::State> found;
    pushed_cv_.wait_for(lock, std::chrono::seconds(60), [&] {
      for (auto it = pushed_.rbegin(); it != pushed_.rend(); ++it) {
        if (ok(*it)) {
          found = *it;
          return true;
        }
      }
      return false;
    });
    return found;
  }

  vantor::testing::TempDir dir_;
  Log log_;
  std::shared_ptr<ScriptedDesktop> desktop_ = std::make_shared<ScriptedDesktop>(log_);
  std::shared_ptr<PanelCapturer> capturer_ = std::make_shared<PanelCapturer>(log_);
  std::shared_ptr<RecordingWindow> window_ = std::make_shared<RecordingWindow>(log_);
  std::shared_ptr<RecordingDesktop> shell_desktop_ = std::make_shared<RecordingDesktop>(log_);
  std::mutex pushed_mu_;
  std::condition_variable pushed_cv_;
  std::vector<hunt::State> pushed_;
  CallTable table_;
  std::shared_ptr<hunt::Hunting> hunting_;
  // Last, so it ends first: the watcher's loop finishes before what it uses.
  Tasks tasks_;
};

TEST_F(HuntCallsTest, TableHoldsTheHuntCalls) {
  std::vector<std::string> names;
  for (const auto& [name, handler] : table_) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{
                       "huntCalibrate", "huntCancelCrop", "huntClients", "huntCorner",
                       "huntDiagnose", "huntHistory", "huntHistoryDelete", "huntHistoryExport",
                       "huntHistoryOpen", "huntHistoryUndo", "huntJournals", "huntRegister",
                       "huntSetCrop", "huntSnapshot", "huntSplit", "huntStart", "huntStop"}));
}

// Calls that fail: the words the page shows, what they leave behind.
TEST_F(HuntCallsTest, CallErrors) {
  hunt::Box inside = capturer_->PanelBox();
  struct Row {
    const char* name;
    std::function<void()> before;
    const char* call;
    Args args;
    std::string message;
    std::vector<std::string> events;  // what the window and the desktop saw
  } rows[] = {
      {"unknown client", [] {}, "huntSnapshot", {"tibiaking"}, kFallbackMessage, {}},
      {"client id of another case", [] {}, "huntStart", {"Official"}, kFallbackMessage, {}},
      {"missing client id", [] {}, "huntDiagnose", {}, kFallbackMessage, {}},
      {"crop before any snapshot",
       [] {},
       "huntSetCrop",
       {"official", Crop(inside)},
       "Marque o Hunt Analyser primeiro (o client pode ter mudado de tamanho).",
       {}},
      {"client not running",
       [] {},
       "huntSnapshot",
       {"rubinot"},
       "Não encontrei o client aberto. Abra o jogo e tente de novo.",
       {"hide", "show"}},
      {"black snapshot",
       [&] { capturer_->blank = true; },
       "huntSnapshot",
       {"official"},
       "A captura do client veio preta. Rode o diagnóstico de captura e mande o resultado.",
       {"hide", "capture", "show"}},
      {"capture fails",
       [&] { capturer_->fails = true; },
       "huntSnapshot",
       {"official"},
       kFallbackMessage,
       {"hide", "capture", "show"}},
      {"stop while not watching",
       [] {},
       "huntStop",
       {},
       "Nenhuma hunt está sendo acompanhada.",
       {}},
      {"diagnose a client not running",
       [] {},
       "huntDiagnose",
       {"deusot"},
       "Não encontrei o client aberto. Abra o jogo e tente de novo.",
       {}},
      {"calibrate without a mark",
       [&] { desktop_->clipboard = {"", panelgen::SoloCopy(capturer_->reading)}; },
       "huntCalibrate",
       {"official"},
       "Marque o Hunt Analyser primeiro (o client pode ter mudado de tamanho).",
       {}},
      // Raised with no way back to the user at the desk: nothing is opened
      // with raised rights, and the page says why.
      {"register link in a raised app",
       [&] { shell_desktop_->refuse = true; },
       "huntRegister",
       {},
       kRaisedWords,
       {"open https://vantor.test/dashboard?register="}},
      {"journals folder in a raised app",
       [&] { shell_desktop_->refuse = true; },
       "huntJournals",
       {},
       kRaisedWords,
       {"open " + (dir_.Path() / "hunts").string()}},
  };
  for (Row& r : rows) {
    SCOPED_TRACE(r.name);
    Make();
    {
      std::scoped_lock lock(capturer_->mu, desktop_->mu);
      r.before();
    }
    log_.Take();
    Outcome o = Call(r.call, r.args);
    ASSERT_TRUE(o.error.has_value());
    EXPECT_EQ(Message(o.error), r.message) << o.error->Message();
    std::vector<std::string> events;
    for (auto& e : log_.Take()) {
      if (e != "read clipboard") events.push_back(e);
    }
    EXPECT_EQ(events, r.events);
    EXPECT_EQ(Stored("official"), hunt::ClientSettings{}) << "a failed call changed the settings";
    std::lock_guard lock(capturer_->mu);
    capturer_->blank = capturer_->fails = false;
    shell_desktop_->refuse = false;
  }
}

// A black snapshot keeps nothing: the crop that follows it has no snapshot
// to go on, even though an earlier one had been taken of another client
// size.
TEST_F(HuntCallsTest, BlackSnapshotReplacesNothingAndKeepsNothing) {
  {
    std::lock_guard lock(capturer_->mu);
    capturer_->blank = true;
  }
  ASSERT_TRUE(Call("huntSnapshot", {"official"}).error);
  Outcome crop = Call("huntSetCrop", {"official", Crop(capturer_->PanelBox())});
  ASSERT_TRUE(crop.error);
  EXPECT_TRUE(Is(*crop.error, hunt::ErrNoCrop));
}

// Marking: the snapshot hides the app around the capture and widens it; a
// crop outside keeps it wide; a crop around the panel is stored, read and
// narrows it.
TEST_F(HuntCallsTest, SnapshotThenCropReadsTheAnalyser) {
  log_.Take();
  Json shot = Answer("huntSnapshot", {"official"});
  EXPECT_EQ(log_.Take(), (std::vector<std::string>{"hide", "capture", "show", "size 1180x820"}));
  ASSERT_TRUE(shot.is_object());
  std::vector<std::string> keys;
  for (auto& [k, v] : shot.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"height", "image", "width"}));
  EXPECT_EQ(shot["width"], 640);
  EXPECT_EQ(shot["height"], 480);
  const std::string prefix = "data:image/jpeg;base64,";
  std::string url = shot["image"].get<std::string>();
  ASSERT_EQ(url.rfind(prefix, 0), 0u) << url.substr(0, 40);
  auto jpeg = Base64Decode(url.substr(prefix.size()));
  ASSERT_TRUE(jpeg.has_value());
  ASSERT_GE(jpeg->size(), 4u);
  EXPECT_EQ((*jpeg)[0], 0xFF);
  EXPECT_EQ((*jpeg)[1], 0xD8);

  hunt::Box panel = capturer_->PanelBox();
  struct Row {
    const char* name;
    hunt::Box box;
  } outside[] = {
      {"empty", {10, 10, 0, 20}},
      {"past the right edge", {600, 10, 41, 20}},
      {"negative", {-1, 0, 20, 20}},
      {"overflowing", {2'000'000'000, 0, 2'000'000'000, 20}},
  };
  for (const Row& r : outside) {
    SCOPED_TRACE(r.name);
    Outcome o = Call("huntSetCrop", {"official", Crop(r.box)});
    ASSERT_TRUE(o.error);
    EXPECT_EQ(Message(o.error), "A marcação ficou fora do client. Marque de novo.");
    EXPECT_EQ(log_.Take(), std::vector<std::string>{}) << "the window left wide mode";
  }
  EXPECT_EQ(Stored("official"), hunt::ClientSettings{});

  Json read = Answer("huntSetCrop", {"official", Crop(panel)});
  EXPECT_EQ(log_.Take(), std::vector<std::string>{"size 440x700"});
  EXPECT_EQ(read.dump(), Json({{"fields", capturer_->reading.values.size()},
                               {"lines", 11},
                               {"party", false},
                               {"readable", true},
                               {"session_seconds", capturer_->reading.session_seconds}})
                             .dump());
  hunt::ClientSettings stored = Stored("official");
  EXPECT_EQ(stored.crop, panel);
  EXPECT_EQ(stored.client_size, (hunt::Size{640, 480}));

  // A box that holds no analyser is stored all the same, but does not read.
  Json unread = Answer("huntSetCrop", {"official", Crop({0, 0, 50, 50})});
  EXPECT_EQ(unread.dump(),
            R"({"fields":0,"lines":0,"party":false,"readable":false,"session_seconds":0})");
  log_.Take();

  Answer("huntCancelCrop");
  EXPECT_EQ(log_.Take(), std::vector<std::string>{"size 440x700"});
}

TEST_F(HuntCallsTest, ClientsListEveryWatchableClientInOrder) {
  // Marked with a 0-wide crop: not marked.
  {
    auto s = hunt::LoadSettings(dir_.Path() / "hunt.json");
    ASSERT_TRUE(s.has_value());
    ASSERT_TRUE((*s)->Update("rubinot", [](hunt::ClientSettings& cs) {
      cs.crop = {5, 5, 0, 40};
      cs.corner = "top-right";
    }));
  }
  Make();
  Answer("huntSnapshot", {"official"});
  Answer("huntSetCrop", {"official", Crop(capturer_->PanelBox())});
  Answer("huntCorner", {"official", "bottom-left"});
  Answer("huntStart", {"official"});
  Answer("huntStop");
  Json rows = Answer("huntClients");
  EXPECT_EQ(rows.dump(),
            R"([{"id":"official","name":"Tibia","running":true,"marked":true,"calibrated":false,)"
            R"("corner":"bottom-left","last":true},)"
            R"({"id":"rubinot","name":"RubinOT","running":false,"marked":false,"calibrated":false,)"
            R"("corner":"top-right","last":false},)"
            R"({"id":"deusot","name":"DeusOT","running":false,"marked":false,"calibrated":false,)"
            R"("corner":"","last":false}])");
}

TEST_F(HuntCallsTest, CalibrateTakesOnlyANewCopy) {
  std::string copy = panelgen::SoloCopy(capturer_->reading);
  Answer("huntSnapshot", {"official"});
  Answer("huntSetCrop", {"official", Crop(capturer_->PanelBox())});
  struct Row {
    const char* name;
    std::deque<std::string> clipboard;  // one read each; the last repeats
    bool taken;
  } rows[] = {
      {"the copy already there does not count", {copy}, false},
      {"unread clipboard, then an unchanged text", {"", "", ""}, false},
      {"a text that is not an analyser copy", {"hello", "Loot: 12"}, false},
      {"a new copy after a failing read", {"hello", "", copy}, true},
  };
  for (Row& r : rows) {
    SCOPED_TRACE(r.name);
    {
      std::lock_guard lock(desktop_->mu);
      desktop_->clipboard = r.clipboard;
    }
    log_.Take();
    Outcome o = Call("huntCalibrate", {"official"});
    if (!r.taken) {
      ASSERT_TRUE(o.error);
      EXPECT_EQ(Message(o.error),
                "Não vi nenhuma cópia nova do Hunt Analyser. No client, clique com o botão "
                "direito no Hunt Analyser › Copy to clipboard e tente de novo.");
      EXPECT_TRUE(Stored("official").glyphs.empty());
    } else {
      ASSERT_FALSE(o.error) << o.error->Message();
      ASSERT_TRUE(o.result.is_object());
      EXPECT_GE(o.result["fields"].get<int>(), 6);
      EXPECT_EQ(o.result.size(), 1u);
      EXPECT_FALSE(Stored("official").glyphs.empty());
    }
    for (const auto& e : log_.Take()) {
      EXPECT_NE(e, "hide") << "the calibration hid the app";
    }
  }
  Json rows_after = Answer("huntClients");
  EXPECT_EQ(rows_after[0]["calibrated"], true);
}

// The clipboard read fails the whole wait: still the no-copy message.
TEST_F(HuntCallsTest, CalibrateWithAnUnreadableClipboardEndsWithNoCopy) {
  Outcome o = Call("huntCalibrate", {"official"});
  ASSERT_TRUE(o.error);
  EXPECT_TRUE(Is(*o.error, hunt::ErrCalibrationNoCopy));
}

TEST_F(HuntCallsTest, StopCopiesTheSummaryOnlyAfterAHunt) {
  // No mark: the watch reads nothing, so there is no summary.
  Answer("huntStart", {"official"});
  log_.Take();
  EXPECT_EQ(Page("huntStop"),
            R"({"code":"","error":"","ok":true,"result":{"copied":false,"text":""}})");
  for (const auto& e : log_.Take()) {
    EXPECT_EQ(e.rfind("write clipboard", 0), std::string::npos) << "the clipboard was touched";
  }

  Answer("huntSnapshot", {"official"});
  Answer("huntSetCrop", {"official", Crop(capturer_->PanelBox())});
  Answer("huntStart", {"official"});
  // The loop's first tick reads the panel and pushes the hunt.
  ASSERT_TRUE(WaitPushed([](const hunt::State& s) { return s.hunt.has_value(); }))
      << "no hunt pushed";
  ASSERT_TRUE(Pushed().back().hunt.has_value());
  log_.Take();
  Json stopped = Answer("huntStop");
  ASSERT_TRUE(stopped.is_object());
  EXPECT_EQ(stopped["copied"], true);
  std::string text = stopped["text"].get<std::string>();
  EXPECT_TRUE(analyser::IsSoloCopy(text)) << text;
  std::vector<std::string> writes;
  for (const auto& e : log_.Take()) {
    if (e.rfind("write clipboard ", 0) == 0) writes.push_back(e.substr(16));
  }
  EXPECT_EQ(writes, std::vector<std::string>{text});
  EXPECT_EQ(Pushed().back().status, hunt::kStatusStopped);
  EXPECT_TRUE(std::filesystem::is_directory(dir_.Path() / "hunts")) << "no journal written";
}

TEST_F(HuntCallsTest, Diagnose) {
  struct Row {
    const char* name;
    bool affinity_fails;
    uint32_t affinity;
    std::string want_prefix;  // the answer up to the probes' previews
  } rows[] = {
      {"affinity read", false, 17, R"({"affinity":17,"client":{"height":480,"width":640},)"},
      {"affinity unreadable", true, 0,
       R"({"affinity":0,"affinity_error":"access denied","client":{"height":480,"width":640},)"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    {
      std::lock_guard lock(desktop_->mu);
      desktop_->affinity_fails = r.affinity_fails;
      desktop_->affinity = r.affinity;
    }
    log_.Take();
    Json d = Answer("huntDiagnose", {"official"});
    EXPECT_EQ(log_.Take(), (std::vector<std::string>{"hide", "diagnose", "show"}));
    std::string text = d.dump();
    EXPECT_EQ(text.substr(0, r.want_prefix.size()), r.want_prefix) << text.substr(0, 200);
    EXPECT_EQ(d["scale"], 1.25);
    ASSERT_EQ(d["probes"].size(), 2u);
    Json screen = d["probes"][0], window = d["probes"][1];
    std::vector<std::string> keys;
    for (auto& [k, v] : screen.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"method", "blank", "took_ns", "ms", "image"}));
    EXPECT_EQ(screen["method"], "screen");
    EXPECT_EQ(screen["took_ns"], 1234567);
    EXPECT_EQ(screen["ms"], 1);
    EXPECT_EQ(screen["image"].get<std::string>().rfind("data:image/jpeg;base64,", 0), 0u);
    EXPECT_EQ(
        window.dump(),
        R"({"method":"window","blank":false,"took_ns":999999,"error":"no composite","ms":0})");
    std::vector<std::string> top;
    for (auto& [k, v] : d.items()) top.push_back(k);
    EXPECT_TRUE(std::is_sorted(top.begin(), top.end()));
  }
}

// The history of a hunt this watch wrote: listed with the panel's figures,
// opened with the copy its stop made, deleted to the bin and brought back,
// exported; names that are no plain journal name are refused.
TEST_F(HuntCallsTest, HistoryOfAHuntThisWatchWrote) {
  EXPECT_EQ(Answer("huntHistory")["hunts"], Json::array()) << "no journals folder yet";
  Answer("huntSnapshot", {"official"});
  Answer("huntSetCrop", {"official", Crop(capturer_->PanelBox())});
  Answer("huntStart", {"official"});
  ASSERT_TRUE(WaitPushed([](const hunt::State& s) { return s.hunt.has_value(); }))
      << "no hunt pushed";
  std::string text = Answer("huntStop")["text"].get<std::string>();

  Json history = Answer("huntHistory");
  ASSERT_EQ(history["hunts"].size(), 1u) << history.dump();
  Json hunt = history["hunts"][0];
  const analyser::Reading& shown = capturer_->reading;
  EXPECT_EQ(hunt["client"], "official");
  EXPECT_EQ(hunt["party"], false);
  EXPECT_EQ(hunt["seconds"], shown.session_seconds);
  EXPECT_EQ(hunt["balance"], shown.values.at("balance").value);
  EXPECT_EQ(hunt["events"][0]["kind"], "start");
  // The totals' own arithmetic has its table in the hunt tests.
  EXPECT_TRUE(history["totals"].contains("week") && history["totals"].contains("month"));
  const std::string id = hunt["id"].get<std::string>();
  Json opened = Answer("huntHistoryOpen", {Json(id)});
  EXPECT_EQ(opened["copy_text"], text);
  EXPECT_EQ(opened["points"].size(), opened["readings"]);

  log_.Take();
  Answer("huntHistoryDelete", {Json(id)});
  EXPECT_EQ(Answer("huntHistory")["hunts"].size(), 0u);
  EXPECT_EQ(
      Page("huntHistoryOpen", {Json(id)}),
      R"({"code":"","error":"Esta hunt não está mais no histórico.","ok":false,"result":null})");
  Answer("huntHistoryUndo", {Json(id)});
  EXPECT_EQ(Answer("huntHistory")["hunts"].size(), 1u);

  Json exported = Answer("huntHistoryExport");
  std::string file = exported["file"].get<std::string>();
  EXPECT_TRUE(file.starts_with("historico-") && file.ends_with(".csv")) << file;
  auto csv = ReadFile(dir_.Path() / "hunts" / file);
  ASSERT_TRUE(csv.has_value());
  EXPECT_EQ(std::count(csv->begin(), csv->end(), '\n'), 2) << "the header and the one hunt";
  EXPECT_EQ(log_.Take(), std::vector<std::string>{"open " + (dir_.Path() / "hunts").string()});

  ASSERT_TRUE(WriteFileAtomic(dir_.Path() / "settings.json", "{}"));
  for (const std::string& hostile :
       {std::string("../settings"), (dir_.Path() / "hunts" / id).string(), std::string("a:b")}) {
    SCOPED_TRACE(hostile);
    for (const char* call : {"huntHistoryOpen", "huntHistoryDelete", "huntHistoryUndo"}) {
      EXPECT_EQ(
          Page(call, {Json(hostile)}),
          R"({"code":"","error":"Esta hunt não está no histórico.","ok":false,"result":null})")
          << call;
    }
  }
  EXPECT_TRUE(std::filesystem::exists(dir_.Path() / "settings.json"));
  EXPECT_EQ(Answer("huntHistory")["hunts"].size(), 1u);
}

TEST_F(HuntCallsTest, JournalsFolderIsMadeThenOpened) {
  ASSERT_FALSE(std::filesystem::exists(dir_.Path() / "hunts"));
  log_.Take();
  Answer("huntJournals");
  EXPECT_TRUE(std::filesystem::is_directory(dir_.Path() / "hunts"));
  EXPECT_EQ(log_.Take(), std::vector<std::string>{"open " + (dir_.Path() / "hunts").string()});
}

TEST_F(HuntCallsTest, RegisterOpensTheSiteDashboard) {
  log_.Take();
  EXPECT_EQ(Page("huntRegister"), R"({"code":"","error":"","ok":true,"result":null})");
  EXPECT_EQ(log_.Take(), std::vector<std::string>{"open https://vantor.test/dashboard?register="});
}

// Two captures at once (a double click, marking and a diagnosis): the app
// stays hidden until the last one has its picture, or it would be in it.
TEST_F(HuntCallsTest, OverlappingCapturesShowTheAppOnlyAfterTheLast) {
  log_.Take();
  capturer_->hold_ms = 200;
  std::thread first([&] { EXPECT_FALSE(Call("huntSnapshot", {"official"}).error); });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(Call("huntSnapshot", {"official"}).error);
  first.join();
  std::vector<std::string> log = log_.Take();
  log.erase(std::remove(log.begin(), log.end(), "size 1180x820"), log.end());
  EXPECT_EQ(log, (std::vector<std::string>{"hide", "capture", "capture", "show"}));
}

// The game's own example, whose split is one transfer: Paladin Two pays
// Knight One 206,643.
const std::string kPartyExample = hunt::testing::ExampleCopy();

// A party copy of members with these names and balances (no supplies). The
// party's totals wrap round in 64 bits, so that a copy of members whose sum
// does not fit can be made without overflowing here.
std::string PartyText(const std::vector<std::pair<std::string, int64_t>>& members) {
  analyser::PartyReading r;
  r.session_seconds = 600;
  auto wrapped = [](int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
  };
  for (const auto& [name, balance] : members) {
    r.members.push_back({name, false, balance, 0, balance, 0, 0});
    r.loot = wrapped(r.loot, balance);
    r.balance = wrapped(r.balance, balance);
  }
  WallTime t = std::chrono::sys_days(std::chrono::year{2026} / 3 / 1);
  return analyser::PartyCopyText(r, t, 0, t + std::chrono::minutes(10), 0);
}

const std::string kNotParty = "O texto copiado não é do Party Hunt Analyser.";
const std::string kTooLarge =
    "Os números da cópia são grandes demais para dividir. Confira a cópia no client.";

// The split waits for a new party copy, as the calibration does for its copy,
// and answers it split; the words the page shows for what will not split.
TEST_F(HuntCallsTest, SplitTakesANewPartyCopy) {
  const std::string& example = kPartyExample;
  std::string missing = example.substr(0, example.rfind("\n\tHealing"));
  std::string uneven = example;
  uneven.replace(uneven.find("Balance: 609,500"), 16, "Balance: 609,400");
  // Near the 64-bit limit: each value fits, their sum does not.
  std::string huge =
      PartyText({{"Ana", 5'000'000'000'000'000'000}, {"Bia", 5'000'000'000'000'000'000}});
  std::string past = example;
  past.replace(past.find("Healing: 120,455"), 16, "Healing: 9,223,372,036,854,775,808");
  // Exact for the program, not for the page's numbers.
  std::string inexact = PartyText({{"Ana", int64_t{1} << 53}, {"Bia", 0}});
  std::string forty = panelgen::PartyCopy(panelgen::RandomParty(11, 40));
  struct Row {
    const char* name;
    std::deque<std::string> clipboard;  // one read each; the last repeats
    std::string message;                // empty: split
  } rows[] = {
      {"the copy already there does not count",
       {example},
       "Não vi nenhuma cópia nova do Hunt Analyser. No client, clique com o botão direito no Hunt "
       "Analyser › Copy to clipboard e tente de novo."},
      {"the game's example", {"before", "", example}, ""},
      {"numbers that do not close still split", {"before", uneven}, ""},
      {"forty members", {"before", forty}, ""},
      {"a solo copy", {"before", panelgen::SoloCopy(capturer_->reading)}, kNotParty},
      {"other text", {"before", "hello"}, kNotParty},
      {"a member missing a line", {"before", missing}, kNotParty},
      {"a value past 64 bits", {"before", past}, kNotParty},
      {"a sum past 64 bits", {"before", huge}, kTooLarge},
      {"past what the page shows exactly", {"before", inexact}, kTooLarge},
  };
  for (Row& r : rows) {
    SCOPED_TRACE(r.name);
    {
      std::lock_guard lock(desktop_->mu);
      desktop_->clipboard = r.clipboard;
    }
    Outcome o = Call("huntSplit", {"official"});
    if (!r.message.empty()) {
      ASSERT_TRUE(o.error);
      EXPECT_EQ(Message(o.error), r.message) << o.error->Message();
      continue;
    }
    ASSERT_FALSE(o.error) << o.error->Message();
    const Json& j = o.result;
    const std::string copied = r.clipboard.back();
    auto want = analyser::PartyCopy(copied);
    ASSERT_TRUE(want.has_value());
    EXPECT_EQ(j["reading"], analyser::ToJson(*want));
    EXPECT_EQ(j["split"], analyser::ToJson(analyser::SplitLoot(*want).value()));
    EXPECT_EQ(j["named"], true);
    int64_t targets = 0, balances = 0;
    for (const Json& m : j["split"]["members"]) targets += m["target"].get<int64_t>();
    for (const auto& m : want->members) balances += m.balance;
    EXPECT_EQ(targets, balances) << "every coin of the members' balances is someone's";
    EXPECT_LT(j["split"]["transfers"].size(), want->members.size());
  }
}

// What the split answers of the game's example, for the player named in the
// title: the part they pay, the summary of the split for the party chat.
TEST_F(HuntCallsTest, SplitOfTheExampleForThePlayer) {
  {
    std::lock_guard lock(desktop_->mu);
    desktop_->title = "Tibia - paladin two";
    desktop_->clipboard = {"before", kPartyExample};
  }
  Json j = Answer("huntSplit", {"official"});
  EXPECT_EQ(j["player"], "Paladin Two");
  EXPECT_EQ(j["part"].dump(), R"({"text":"Você paga 206k","tone":2})");
  EXPECT_EQ(j["split"]["share"], 816143);
  EXPECT_EQ(j["split"]["transfers"].dump(),
            R"([{"from":"Paladin Two","to":"Knight One","amount":206643,)"
            R"("bank":"transfer 206643 to Knight One"}])");
  std::string summary = j["summary"];
  EXPECT_TRUE(analyser::IsPartyCopy(summary.substr(0, summary.find("\n\n"))))
      << "the copy comes first, whole";
  EXPECT_TRUE(
      summary.ends_with("\n\nDivisão: cada um 816,143\n"
                        "Paladin Two paga 206,643 a Knight One (transfer 206643 to "
                        "Knight One)"))
      << summary;

  // Another client's window, not running: no player.
  {
    std::lock_guard lock(desktop_->mu);
    desktop_->clipboard = {"before", kPartyExample};
  }
  j = Answer("huntSplit", {"rubinot"});
  EXPECT_EQ(j["player"], "");
  EXPECT_EQ(j["part"], nullptr);
}

// Names are the game's, whatever they hold: the answer carries them, and the
// banker's commands, exactly as the copy wrote them.
TEST_F(HuntCallsTest, SplitKeepsHostileNamesExactly) {
  const std::vector<std::string> names = {"<img src=x onerror=alert(1)>", "\"Quoted\" 'Name' & Co",
                                          "Bell\x07Tab\tEnd", std::string(60, 'W')};
  std::vector<std::pair<std::string, int64_t>> members;
  for (size_t i = 0; i < names.size(); ++i) members.push_back({names[i], i == 0 ? 4000 : 0});
  {
    std::lock_guard lock(desktop_->mu);
    desktop_->clipboard = {"before", PartyText(members)};
  }
  Outcome o = Call("huntSplit", {"official"});
  ASSERT_FALSE(o.error) << o.error->Message();
  // Through the page's envelope and back, as the page reads it.
  Json page = Json::parse(Envelope(o));
  const Json& transfers = page["result"]["split"]["transfers"];
  ASSERT_EQ(transfers.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(transfers[i]["from"], names[0]);
    EXPECT_EQ(transfers[i]["to"], names[i + 1]);
    EXPECT_EQ(transfers[i]["bank"], "transfer 1000 to " + names[i + 1]);
  }
  EXPECT_EQ(page["result"]["reading"]["members"][0]["name"], names[0]);
}

// A party copy's names are kept: the party hunt that follows on the client's
// panel of as many members is named after it.
TEST_F(HuntCallsTest, SplitNamesTheWatchedParty) {
  auto example = analyser::PartyCopy(kPartyExample);
  ASSERT_TRUE(example.has_value());
  {
    std::scoped_lock lock(capturer_->mu, desktop_->mu);
    capturer_->party = *example;
    desktop_->clipboard = {"before", kPartyExample};
    desktop_->title = "Tibia - Knight One";
  }
  Answer("huntSnapshot", {"official"});
  Json read = Answer("huntSetCrop", {"official", Crop(capturer_->PanelBox())});
  EXPECT_EQ(read["party"], true);
  EXPECT_EQ(read["lines"], 13);
  EXPECT_EQ(read["fields"], 13);
  Answer("huntSplit", {"official"});
  Answer("huntStart", {"official"});
  std::optional<hunt::State> seen =
      WaitPushed([](const hunt::State& s) { return s.party.has_value(); });
  ASSERT_TRUE(seen.has_value()) << "no party hunt pushed";
  EXPECT_TRUE(seen->party->named);
  EXPECT_EQ(seen->party->reading, *example);
  EXPECT_EQ(seen->party->player, "Knight One");
  Json pushed = hunt::ToJson(*seen);
  EXPECT_EQ(pushed["party"]["part"].dump(), R"({"text":"Você recebe 206k","tone":1})");
  Json stopped = Answer("huntStop");
  EXPECT_EQ(stopped["copied"], true);
  // The stop's summary is the pushed one, but for the end time of its first
  // line: the watch may have ticked again, a second later, before the stop.
  auto after_first_line = [](const std::string& text) { return text.substr(text.find('\n')); };
  const std::string text = stopped["text"].get<std::string>();
  EXPECT_TRUE(text.starts_with("Session data: From ")) << text;
  EXPECT_EQ(after_first_line(text), after_first_line(seen->party->summary));
}

// Without a desktop to watch clients on (no display), the hunt calls say why
// and the app around them goes on.
TEST(HuntingTest, WithoutADesktopTheCallsSayWhy) {
  vantor::testing::TempDir dir;
  Tasks tasks;
  Log log;
  auto window = std::make_shared<RecordingWindow>(log);
  hunt::HuntingSetup setup{.watch = hunt::UnavailableWatch(Errorf("live hunt: no X display"))};
  setup.hide_app = [window] { window->Hide(); };
  setup.show_app = [window] { window->Show(); };
  auto h = hunt::Hunting::New(dir.Path(), std::move(setup), tasks);
  ASSERT_TRUE(h.has_value()) << h.error().Message();
  CallTable table;
  auto shell = std::make_shared<RecordingDesktop>(log);
  AddHuntCalls(table, {.hunting = std::shared_ptr<hunt::Hunting>(std::move(*h)),
                       .window = window,
                       .open = [shell](const std::string& t) { return shell->Open(t); },
                       .copy = [shell](const std::string& t) { return shell->WriteClipboard(t); },
                       .site = {.domain = "vantor.test"}});
  Outcome clients = table.at("huntClients")({});
  ASSERT_FALSE(clients.error);
  ASSERT_EQ(clients.result.size(), 3u);
  for (const Json& row : clients.result) EXPECT_EQ(row["running"], false) << row["id"];
  for (const char* call : {"huntSnapshot", "huntDiagnose"}) {
    Outcome o = table.at(call)({Json("official")});
    ASSERT_TRUE(o.error) << call;
    EXPECT_NE(o.error->Message().find("no X display"), std::string::npos) << o.error->Message();
  }
  // The app's window came back after the failed capture.
  std::vector<std::string> seen = log.Take();
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "hide"),
            std::count(seen.begin(), seen.end(), "show"));
}

// A damaged settings file no longer stops the start-up: it is set aside
// whole, the hunt starts without settings, and the page hears why once, as
// it first lists the clients.
TEST(HuntingTest, DamagedSettingsAreSetAsideAndSaidOnce) {
  vantor::testing::TempDir dir;
  {
    std::ofstream f(dir.Path() / "hunt.json");
    f << "{not json";
  }
  Tasks tasks;
  Log log;
  std::vector<hunt::State> pushed;
  hunt::HuntingSetup setup;
  setup.watch.windows = std::make_shared<ScriptedDesktop>(log);
  setup.watch.capturer = std::make_shared<PanelCapturer>(log);
  setup.watch.push = [&pushed](const hunt::State& s) { pushed.push_back(s); };
  auto h = hunt::Hunting::New(dir.Path(), std::move(setup), tasks);
  ASSERT_TRUE(h) << h.error().Message();
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "hunt.json"));
  std::vector<std::filesystem::path> aside;
  for (const auto& e : std::filesystem::directory_iterator(dir.Path())) aside.push_back(e.path());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_TRUE(aside[0].filename().string().starts_with("hunt.json.damaged-")) << aside[0];
  std::ifstream f(aside[0]);
  std::string text((std::istreambuf_iterator<char>(f)), {});
  EXPECT_EQ(text, "{not json");

  CallTable table;
  AddHuntCalls(table, {.hunting = std::shared_ptr<hunt::Hunting>(std::move(*h)),
                       .window = std::make_shared<RecordingWindow>(log),
                       .site = {.domain = "vantor.test"}});
  for (int i = 0; i < 2; ++i) {
    Outcome clients = table.at("huntClients")({});
    ASSERT_FALSE(clients.error);
    for (const Json& row : clients.result) EXPECT_EQ(row["marked"], false) << row["id"];
  }
  ASSERT_EQ(pushed.size(), 1u) << "said once";
  EXPECT_EQ(hunt::ToJson(pushed[0]),
            (Json{{"status", "stopped"},
                  {"client", ""},
                  {"hunt", nullptr},
                  {"notice",
                   "O arquivo de ajustes da hunt estava danificado. Ele foi guardado ao lado, como "
                   "hunt.json.damaged com a data de hoje, e a hunt começou sem ajustes: marque o "
                   "Hunt Analyser de novo."}}));
}

}  // namespace
}  // namespace vantor::shell
