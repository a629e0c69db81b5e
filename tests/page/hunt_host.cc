#include "page/hunt_host.h"

#include <cstdio>
#include <mutex>

#include "hunt/hunting.h"
#include "shell/hunt_calls.h"
#include "tools/panelgen/panelgen.h"

namespace vantor::pagehost {
namespace {

using namespace std::chrono_literals;

constexpr desktop::Window kClient = 7;

// The hunt on the substitute client's analyser, and the clock that goes
// with it: one minute of game and of wall time per capture while it runs.
// The analyser is the solo one, or the party one of three members (the
// first the character in the client's title).
class ScriptedHunt {
 public:
  enum class Mode { kHold, kRun, kIdle };

  void SetMode(Mode m) {
    std::lock_guard lock(mu_);
    mode_ = m;
  }
  void SetParty(bool party) {
    std::lock_guard lock(mu_);
    party_ = party;
  }
  // The picture of the next capture; moves the hunt on first.
  Image Next() {
    std::lock_guard lock(mu_);
    if (mode_ != Mode::kHold) {
      ++minutes_;
      if (mode_ == Mode::kRun) {
        totals_.raw_xp += 21000;
        totals_.loot += 36000;
        totals_.supplies += 9500;
        totals_.damage += 52000;
        totals_.healing += 17000;
        ++gains_;
      }
    }
    return Picture();
  }
  Image Now() {
    std::lock_guard lock(mu_);
    return Picture();
  }
  // The analyser's copy of what the panel shows now.
  std::string Copy() {
    std::lock_guard lock(mu_);
    return party_ ? panelgen::PartyCopy(Party()) : panelgen::SoloCopy(Solo());
  }
  WallTime Clock() {
    std::lock_guard lock(mu_);
    return start_ + std::chrono::minutes(minutes_);
  }

 private:
  analyser::Reading Solo() const { return panelgen::ReadingOf(600 + minutes_ * 60, totals_); }
  // Each member's loot and supplies a minute of the hunt: the character in
  // the title gains most, the healer loses.
  analyser::PartyReading Party() const {
    struct Pace {
      const char* name;
      int64_t loot, supplies;
    };
    static constexpr Pace kMembers[] = {
        {"Knight Bob", 41000, 6500}, {"Sorcerer Ann", 23000, 9800}, {"Druid Cy", 4000, 12500}};
    std::vector<analyser::PartyMember> members;
    for (const Pace& p : kMembers) {
      int64_t minutes = 10 + gains_;
      analyser::PartyMember m{p.name, members.empty(), p.loot * minutes, p.supplies * minutes};
      m.damage = 9000 * minutes;
      m.healing = 3000 * minutes;
      members.push_back(std::move(m));
    }
    return panelgen::PartyOf(600 + minutes_ * 60, std::move(members));
  }
  Image Picture() const {
    if (!party_) return panelgen::DrawSolo(Solo()).picture;
    // Room for a fourth member below the three.
    panelgen::Panel look;
    look.room = panelgen::PartyLines(Party()).size() + analyser::kMemberLines.size() + 1;
    return panelgen::DrawParty(Party(), look).picture;
  }

  std::mutex mu_;
  Mode mode_ = Mode::kHold;
  bool party_ = false;
  int64_t minutes_ = 0;
  int64_t gains_ = 0;  // minutes the hunt ran
  panelgen::Totals totals_{
      .raw_xp = 180000, .loot = 310000, .supplies = 82000, .damage = 450000, .healing = 140000};
  const WallTime start_ = std::chrono::system_clock::now();
};

// The official client is open and in front; the others are not running.
// Every read of its clipboard is told to the test, which copies only once
// the call waiting for a copy has seen what was there before.
class SubstituteDesktop final : public hunt::ClientWindows {
 public:
  explicit SubstituteDesktop(std::function<void(const Json&)> emit) : emit_(std::move(emit)) {}

  Result<desktop::Window> FindWindow(const clients::Profile& p) override {
    if (p.id != "official") return MakeError<typer::ClientError>(typer::ErrNoClient, p.name);
    return kClient;
  }
  Result<Rect> ClientRect(desktop::Window) override {
    return Rect{40, 30, kClientWidth, kClientHeight};
  }
  desktop::Window Foreground() override { return kClient; }
  double Scale(desktop::Window) override { return 1.25; }
  std::string Title(desktop::Window) override { return "Tibia - Knight Bob"; }
  Result<uint32_t> Affinity(desktop::Window) override { return 0u; }
  Result<std::string> ReadClipboard() {
    std::string text;
    {
      std::lock_guard lock(mu_);
      text = clipboard_;
    }
    emit_({{"desktop", "read-clipboard"}});
    return text;
  }
  void SetClipboard(std::string text) {
    std::lock_guard lock(mu_);
    clipboard_ = std::move(text);
  }

 private:
  std::function<void(const Json&)> emit_;
  std::mutex mu_;
  std::string clipboard_ = "something the user copied before";
};

// A dark scene with the analyser drawn at (kPanelX, kPanelY).
class PanelCapturer final : public hunt::ClientCapturer {
 public:
  explicit PanelCapturer(std::shared_ptr<ScriptedHunt> hunt) : hunt_(std::move(hunt)) {}

  Result<Image> Capture(desktop::Window, const Rect& area) override {
    return Scene(area, hunt_->Next());
  }
  // The screen copy works; the window copy comes back black.
  std::vector<capture::Probe> Diagnose(desktop::Window, const Rect& area) override {
    std::vector<capture::Probe> out;
    auto shot = Scene(area, hunt_->Now());
    out.push_back({.method = capture::kScreen, .took = 12ms, .snapshot = std::move(*shot)});
    out.push_back({.method = capture::kWindow,
                   .blank = true,
                   .took = 31ms,
                   .snapshot = Image(area.width, area.height)});
    return out;
  }

 private:
  static Result<Image> Scene(const Rect& area, const Image& panel) {
    Image img(area.width, area.height);
    img.Fill({0, 0, area.width, area.height}, {38, 50, 34, 255});
    for (int y = 0; y < panel.Height() && kPanelY + y < img.Height(); ++y)
      for (int x = 0; x < panel.Width() && kPanelX + x < img.Width(); ++x)
        img.Set(kPanelX + x, kPanelY + y, panel.At(x, y));
    return img;
  }

  std::shared_ptr<ScriptedHunt> hunt_;
};

// The HUD window: what it is asked is reported to the test.
class ReportingHUD final : public hunt::HudDisplay {
 public:
  explicit ReportingHUD(std::function<void(const Json&)> emit) : emit_(std::move(emit)) {}
  Result<void> Show(vantor::Point at, const Image& panel) override {
    std::lock_guard lock(mu_);
    if (!shown_) emit_({{"hud", "show"}, {"x", at.x}, {"y", at.y}, {"width", panel.Width()}});
    shown_ = true;
    return Ok();
  }
  void Hide() override {
    std::lock_guard lock(mu_);
    if (shown_) emit_({{"hud", "hide"}});
    shown_ = false;
  }

 private:
  std::function<void(const Json&)> emit_;
  std::mutex mu_;
  bool shown_ = false;
};

class ReportingWindow final : public shell::WindowControl {
 public:
  explicit ReportingWindow(std::function<void(const Json&)> emit) : emit_(std::move(emit)) {}
  void Hide() override { emit_({{"window", "hide"}}); }
  void Show() override { emit_({{"window", "show"}}); }
  Result<void> SetOnTop(bool) override { return Ok(); }
  bool OnTop() override { return false; }
  void SetSize(int width, int height) override {
    emit_({{"window", "size"}, {"width", width}, {"height", height}});
  }

 private:
  std::function<void(const Json&)> emit_;
};

class Side final : public HuntSide {
 public:
  Side(std::shared_ptr<ScriptedHunt> hunt, std::shared_ptr<SubstituteDesktop> desktop,
       std::shared_ptr<hunt::Hunting> hunting)
      : hunt_(std::move(hunt)), desktop_(std::move(desktop)), hunting_(std::move(hunting)) {}

  bool Control(const std::string& what, const Json& value) override {
    if (!value.is_string()) return false;
    const std::string v = value.get<std::string>();
    if (what == "hunt") {
      if (v == "run")
        hunt_->SetMode(ScriptedHunt::Mode::kRun);
      else if (v == "idle")
        hunt_->SetMode(ScriptedHunt::Mode::kIdle);
      else if (v == "hold")
        hunt_->SetMode(ScriptedHunt::Mode::kHold);
      else if (v == "party" || v == "solo")
        hunt_->SetParty(v == "party");
      else
        return false;
      return true;
    }
    if (what == "clipboard") {
      desktop_->SetClipboard(v == "panel" ? hunt_->Copy() : v);
      return true;
    }
    return false;
  }
  void Close() override { hunting_->Close(); }

 private:
  std::shared_ptr<ScriptedHunt> hunt_;
  std::shared_ptr<SubstituteDesktop> desktop_;
  std::shared_ptr<hunt::Hunting> hunting_;
};

}  // namespace

std::unique_ptr<HuntSide> AddHuntSide(HuntHostParts p) {
  auto hunt = std::make_shared<ScriptedHunt>();
  auto desktop = std::make_shared<SubstituteDesktop>(p.emit);
  auto window = std::make_shared<ReportingWindow>(p.emit);
  hunt::HuntingSetup setup{
      .watch = {.windows = desktop,
                .capturer = std::make_shared<PanelCapturer>(hunt),
                .hud = std::make_shared<ReportingHUD>(p.emit),
                .push = [push = p.push](const hunt::State& s) { push(hunt::ToJson(s)); },
                .now = [hunt] { return hunt->Clock(); },
                // Quick ticks keep the flows short; a tick still stands for a
                // minute of the hunt.
                .every = 250ms},
      .read_clipboard = [desktop] { return desktop->ReadClipboard(); },
      .hide_app = [window] { window->Hide(); },
      .show_app = [window] { window->Show(); },
      .calibration_wait = 30s,
      .clipboard_poll = 100ms,
      .snapshot_settle = 20ms,
  };
  auto hunting = hunt::Hunting::New(p.settings, std::move(setup), *p.tasks);
  if (!hunting) {
    std::fprintf(stderr, "hunt side: %s\n", hunting.error().Message().c_str());
    return nullptr;
  }
  std::shared_ptr<hunt::Hunting> shared(std::move(*hunting));
  shell::AddHuntCalls(
      *p.table,
      {.hunting = shared, .window = window, .open = p.open, .copy = p.copy, .site = p.site});
  return std::make_unique<Side>(hunt, desktop, shared);
}

}  // namespace vantor::pagehost
