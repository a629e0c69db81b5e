#include "hunt/hunting.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include "base/base64.h"
#include "base/context.h"
#include "base/files.h"
#include "base/json.h"
#include "clients/clients.h"
#include "hunt/hunt_errors.h"
#include "hunt/journal.h"
#include "overlay/hud_window.h"

namespace vantor::hunt {
namespace {

inline constexpr int kPreviewWidth = 1600;

// What the hunt section says once when hunt.json could not be read at start.
constexpr char kSettingsSetAside[] =
    "O arquivo de ajustes da hunt estava danificado. Ele foi guardado ao lado, como "
    "hunt.json.damaged com a data de hoje, e a hunt começou sem ajustes: marque o Hunt Analyser "
    "de novo.";
constexpr char kSettingsKept[] =
    "O arquivo de ajustes da hunt está danificado e não pôde ser guardado à parte. A hunt segue "
    "sem ajustes, e nada do que mudar aqui será gravado até o app abrir de novo.";

// The HUD window, opened only when the watcher first shows the HUD: most
// sessions never start a hunt, and a window nobody sees is not made. A show
// whose window cannot be opened fails and leaves no window behind, so the
// next show tries again.
class LazyHUD final : public HudDisplay {
 public:
  Result<void> Show(Point at, const Image& panel) override {
    std::lock_guard lock(mu_);
    if (closed_) return Errorf("the HUD window is closed");
    if (!win_) {
      ASSIGN_OR_RETURN(win_, overlay::HudWindow::Open());
    }
    return win_->Show(at, panel);
  }
  void Raise() override {
    std::lock_guard lock(mu_);
    if (win_) win_->Raise();
  }
  void Hide() override {
    std::lock_guard lock(mu_);
    if (win_) win_->Hide();
  }
  // For good: a later show opens nothing.
  void Close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    if (win_) win_->Close();
  }

 private:
  std::mutex mu_;
  std::unique_ptr<overlay::HudWindow> win_;  // guarded by mu_
  bool closed_ = false;                      // guarded by mu_
};

// Where the system has no desktop to watch a client on.
class UnavailableWindows final : public ClientWindows {
 public:
  explicit UnavailableWindows(Error why) : why_(std::move(why)) {}
  Result<desktop::Window> FindWindow(const clients::Profile&) override { return why_; }
  Result<Rect> ClientRect(desktop::Window) override { return why_; }
  desktop::Window Foreground() override { return 0; }
  double Scale(desktop::Window) override { return 1; }
  std::string Title(desktop::Window) override { return ""; }
  Result<uint32_t> Affinity(desktop::Window) override { return why_; }

 private:
  Error why_;
};

class UnavailableCapturer final : public ClientCapturer {
 public:
  explicit UnavailableCapturer(Error why) : why_(std::move(why)) {}
  Result<Image> Capture(desktop::Window, const Rect&) override { return why_; }
  std::vector<capture::Probe> Diagnose(desktop::Window, const Rect&) override { return {}; }

 private:
  Error why_;
};

// The system's desktop as the live hunt needs it. The system's desktop is
// thread-safe, so the watcher's loop and the call workers share it.
class SystemWindows final : public ClientWindows {
 public:
  explicit SystemWindows(const desktop::Parts& system) : parts_(system) {}

  Result<desktop::Window> FindWindow(const clients::Profile& p) override {
    return parts_.desktop->FindWindow(p);
  }
  Result<Rect> ClientRect(desktop::Window w) override {
    if (!parts_.pointer) return Errorf("this desktop has no client areas");
    return parts_.pointer->ClientRect(w);
  }
  desktop::Window Foreground() override { return parts_.desktop->Foreground(); }
  // The screen's pixels for one of the client's layout pixels at 96 dpi:
  // the DPI it draws for, times what the system stretches that by. A
  // DPI-aware client at 150 % draws for 144 dpi unstretched; one that knows
  // nothing of DPI draws for 96 and is stretched by 1.5. Both come to 1.5.
  double Scale(desktop::Window w) override {
    if (!parts_.layout) return 1;
    return parts_.layout->LayoutScale(w) * parts_.layout->DpiScale(w);
  }
  std::string Title(desktop::Window w) override { return parts_.desktop->Title(w); }
  Result<uint32_t> Affinity(desktop::Window w) override {
    if (!parts_.affinity) return uint32_t{0};
    return parts_.affinity->Affinity(w);
  }

 private:
  desktop::Parts parts_;
};

class SystemCapturer final : public ClientCapturer {
 public:
  Result<Image> Capture(desktop::Window w, const Rect& area) override {
    return capturer_.Capture(w, area);
  }
  Result<Image> CapturePart(desktop::Window w, const Rect& area, const Rect& part) override {
    return capturer_.CapturePart(w, area, part);
  }
  std::vector<capture::Probe> Diagnose(desktop::Window w, const Rect& area) override {
    return capturer_.Diagnose(w, area);
  }

 private:
  capture::Capturer capturer_{capture::Purpose::kHunt};
};

// Whether the box lies inside a picture of this size, in wide arithmetic: the
// page's numbers are not trusted to stay clear of overflow.
bool Inside(const Box& b, const Image& img) {
  return b.w > 0 && b.h > 0 && b.x >= 0 && b.y >= 0 && int64_t{b.x} + b.w <= img.Width() &&
         int64_t{b.y} + b.h <= img.Height();
}

}  // namespace

std::shared_ptr<ClientWindows> SystemClientWindows(const desktop::Parts& system) {
  return std::make_shared<SystemWindows>(system);
}

std::shared_ptr<ClientCapturer> HuntCapturer() { return std::make_shared<SystemCapturer>(); }

WatchSetup UnavailableWatch(Error why) {
  WatchSetup watch;
  watch.windows = std::make_shared<UnavailableWindows>(why);
  watch.capturer = std::make_shared<UnavailableCapturer>(why);
  return watch;
}
struct Hunting::Impl {
  HuntingSetup setup;
  Tasks& tasks;
  std::unique_ptr<Settings> settings;
  std::filesystem::path journals;
  // Only when the system's HUD window is used; closed at shut-down.
  std::shared_ptr<LazyHUD> lazy;
  std::unique_ptr<Watcher> watcher;  // after the settings it refers to

  std::mutex mu;
  std::map<std::string, Image> snapshots;  // guarded by mu; never written to disk
  std::string notice;                      // guarded by mu; said once, then cleared

  Impl(HuntingSetup s, Tasks& t) : setup(std::move(s)), tasks(t) {}

  // Hides the main window while `op` captures a client, so that the app never
  // covers the game in its own pictures; it comes back whatever `op` answers.
  // Captures that overlap keep it hidden until the last one ends.
  template <class Op>
  auto WithAppHidden(Op&& op) -> decltype(op()) {
    {
      std::lock_guard lock(hidden_mu);
      if (hidden++ == 0 && setup.hide_app) setup.hide_app();
    }
    (void)tasks.Ctx().Wait(setup.snapshot_settle);  // shut-down only cuts the wait short
    auto out = op();
    {
      std::lock_guard lock(hidden_mu);
      if (--hidden == 0 && setup.show_app) setup.show_app();
    }
    return out;
  }
  std::mutex hidden_mu;
  int hidden = 0;  // guarded by hidden_mu: captures in progress

  // One of the watcher's waits for the user's copy on the clipboard, for at
  // most the calibration's time: ErrCalibrationNoCopy when it runs out.
  template <class Wait>
  auto WaitForCopy(Wait wait) {
    auto [ctx, cancel] = WithTimeout(tasks.Ctx(), setup.calibration_wait);
    auto copy = wait(ctx, setup.read_clipboard, setup.clipboard_poll);
    cancel();
    if (!copy && Is(copy.error(), ErrDeadlineExceeded)) copy = ErrCalibrationNoCopy;
    return copy;
  }
};

Hunting::Hunting(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Hunting::~Hunting() {
  if (!impl_) return;
  impl_->watcher.reset();  // stops the watch before the HUD and settings go
  if (impl_->lazy) impl_->lazy->Close();
}

Result<std::unique_ptr<Hunting>> Hunting::New(const std::filesystem::path& folder,
                                              HuntingSetup setup, Tasks& tasks) {
  if (!setup.watch.windows || !setup.watch.capturer) {
    return Errorf("live hunt: no client windows or capturer");
  }
  if (!setup.read_clipboard) {
    setup.read_clipboard = []() -> Result<std::string> {
      return Errorf("this system has no clipboard to read");
    };
  }
  auto impl = std::make_unique<Impl>(std::move(setup), tasks);
  ASSIGN_OR_RETURN(impl->settings, LoadSettings(folder / "hunt.json"));
  switch (impl->settings->Damaged()) {
    case Settings::Damage::kNone:
      break;
    case Settings::Damage::kSetAside:
      impl->notice = kSettingsSetAside;
      break;
    case Settings::Damage::kKept:
      impl->notice = kSettingsKept;
      break;
  }
  impl->journals = folder / "hunts";
  WatchSetup watch = impl->setup.watch;
  if (!watch.hud) {
    impl->lazy = std::make_shared<LazyHUD>();
    watch.hud = impl->lazy;
  }
  if (!watch.journals) watch.journals = FileJournals(impl->journals);
  impl->watcher = std::make_unique<Watcher>(std::move(watch), *impl->settings, tasks);
  return std::unique_ptr<Hunting>(new Hunting(std::move(impl)));
}

void Hunting::Close() {
  (void)impl_->watcher->Stop();  // nothing to tell anyone at shut-down
  if (impl_->lazy) impl_->lazy->Close();
}

std::vector<Hunting::ClientRow> Hunting::Clients() {
  Impl& s = *impl_;
  // The page lists the clients whenever it draws the hunt section; the
  // first time, it also learns why the marks it expected are gone. The
  // push goes out before this answer, so the drawing that follows shows it.
  std::string notice;
  {
    std::lock_guard lock(s.mu);
    notice = std::exchange(s.notice, std::string());
  }
  if (!notice.empty() && s.setup.watch.push) s.setup.watch.push(State{.notice = notice});
  const std::string last = s.settings->LastClient();
  std::vector<ClientRow> rows;
  for (const clients::Profile& p : clients::Watched()) {
    ClientSettings cs = s.settings->Get(p.id);
    rows.push_back({.id = p.id,
                    .name = p.name,
                    .running = s.setup.watch.windows->FindWindow(p).has_value(),
                    .marked = cs.crop.w > 0 && cs.crop.h > 0,
                    .calibrated = !cs.glyphs.empty(),
                    .corner = cs.corner,
                    .last = p.id == last});
  }
  return rows;
}

Result<Hunting::Snapshot> Hunting::TakeSnapshot(const clients::Profile& client) {
  Impl& s = *impl_;
  ASSIGN_OR_RETURN(Image shot, s.WithAppHidden([&] { return s.watcher->Snapshot(client); }));
  if (IsBlank(shot.View())) return ErrBlankSnapshot;
  ASSIGN_OR_RETURN(capture::Preview preview, capture::NewPreview(shot.View(), kPreviewWidth));
  Snapshot out{std::move(preview), shot.Width(), shot.Height()};
  std::lock_guard lock(s.mu);
  s.snapshots.insert_or_assign(client.id, std::move(shot));
  return out;
}

Result<Hunting::CropReading> Hunting::SetCrop(const clients::Profile& client, const Box& box) {
  Impl& s = *impl_;
  std::optional<Image> shot;
  {
    std::lock_guard lock(s.mu);
    if (auto it = s.snapshots.find(client.id); it != s.snapshots.end()) shot = it->second;
  }
  if (!shot) return ErrNoCrop;
  if (!Inside(box, *shot)) return ErrCropOutside;
  RETURN_IF_ERROR(s.watcher->SetCrop(box, {shot->Width(), shot->Height()}, client));
  auto panel = Watcher::ReadCrop(*shot, s.settings->Get(client.id));
  if (!panel) return CropReading{};
  if (const auto* solo = std::get_if<analyser::Reading>(&*panel)) {
    return CropReading{static_cast<int64_t>(solo->values.size()), true, solo->session_seconds,
                       false, static_cast<int64_t>(analyser::kFields.size())};
  }
  const auto& frame = std::get<analyser::PartyFrame>(*panel);
  int64_t lines =
      static_cast<int64_t>(analyser::kPartyTotalLines.size() +
                           frame.reading.members.size() * analyser::kMemberLines.size());
  return CropReading{std::max<int64_t>(lines - frame.unread, 0), true,
                     frame.reading.session_seconds, true, lines};
}

Result<int> Hunting::Calibrate(const clients::Profile& client) {
  Impl& s = *impl_;
  ASSIGN_OR_RETURN(std::string copy, s.WaitForCopy(Watcher::WaitForCopy));
  // The client is in front of the user now, with the analyser just copied;
  // the app's own window stays where it is.
  return s.watcher->Calibrate(copy, client);
}

Result<PartyState> Hunting::SplitCopy(const clients::Profile& client) {
  Impl& s = *impl_;
  ASSIGN_OR_RETURN(analyser::PartyReading copy, s.WaitForCopy(Watcher::WaitForPartyCopy));
  return s.watcher->SplitCopy(copy, client);
}

Result<void> Hunting::SetCorner(const clients::Profile& client, std::string_view corner) {
  return impl_->watcher->SetCorner(client, corner);
}

Result<void> Hunting::Start(const clients::Profile& client) {
  return impl_->watcher->Start(client);
}

Result<Tracker::Finished> Hunting::Stop() { return impl_->watcher->Stop(); }

const std::filesystem::path& Hunting::Journals() const { return impl_->journals; }

Result<Hunting::Diagnosis> Hunting::Diagnose(const clients::Profile& client) {
  Impl& s = *impl_;
  ClientWindows& d = *s.setup.watch.windows;
  ASSIGN_OR_RETURN(desktop::Window w, d.FindWindow(client));
  ASSIGN_OR_RETURN(Rect area, d.ClientRect(w));
  Diagnosis out{.affinity = d.Affinity(w), .client = area};
  out.probes = s.WithAppHidden([&] { return s.setup.watch.capturer->Diagnose(w, area); });
  out.scale = d.Scale(w);
  return out;
}

}  // namespace vantor::hunt
