#include "shell/hunt_calls.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include "base/base64.h"
#include "base/context.h"
#include "base/files.h"
#include "base/json.h"
#include "clients/clients.h"
#include "hunt/journal.h"
#include "overlay/window.h"
#include "shell/messages.h"

namespace vantor::shell {
namespace {

inline constexpr int kPreviewWidth = 1600;
inline constexpr int kDiagnosisWidth = 360;
inline constexpr int kWideWidth = 1180, kWideHeight = 820;
inline constexpr int kNarrowWidth = 440, kNarrowHeight = 700;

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
class LazyHUD final : public hunt::Overlay {
 public:
  Result<void> Show(Point at, const Image& panel) override {
    std::lock_guard lock(mu_);
    if (closed_) return Errorf("the HUD window is closed");
    if (!win_) {
      ASSIGN_OR_RETURN(win_, overlay::Window::Open());
    }
    return win_->Show(at, panel);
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
  std::unique_ptr<overlay::Window> win_;  // guarded by mu_
  bool closed_ = false;                   // guarded by mu_
};

// Where the system has no desktop to watch a client on.
class UnavailableHuntDesktop final : public HuntDesktop {
 public:
  explicit UnavailableHuntDesktop(Error why) : why_(std::move(why)) {}
  Result<desktop::Window> FindWindow(const clients::Profile&) override { return why_; }
  Result<Rect> ClientRect(desktop::Window) override { return why_; }
  desktop::Window Foreground() override { return 0; }
  double Scale(desktop::Window) override { return 1; }
  Result<uint32_t> Affinity(desktop::Window) override { return why_; }
  Result<std::string> ReadClipboard() override { return why_; }

 private:
  Error why_;
};

class UnavailableHuntCapturer final : public HuntCapturer {
 public:
  explicit UnavailableHuntCapturer(Error why) : why_(std::move(why)) {}
  Result<Image> Capture(desktop::Window, const Rect&) override { return why_; }
  std::vector<capture::Probe> Diagnose(desktop::Window, const Rect&) override { return {}; }

 private:
  Error why_;
};

std::string DataURL(const std::vector<uint8_t>& jpeg) {
  return "data:image/jpeg;base64," + Base64Encode(std::span<const uint8_t>(jpeg));
}

// Whether the box lies inside a picture of this size, in wide arithmetic: the
// page's numbers are not trusted to stay clear of overflow.
bool Inside(const hunt::Box& b, const Image& img) {
  return b.w > 0 && b.h > 0 && b.x >= 0 && b.y >= 0 && int64_t{b.x} + b.w <= img.Width() &&
         int64_t{b.y} + b.h <= img.Height();
}

}  // namespace

struct Hunting::Impl {
  HuntParts parts;
  Tasks& tasks;
  std::unique_ptr<hunt::Settings> settings;
  std::filesystem::path journals;
  // Only when the system's HUD window is used; closed at shut-down.
  std::shared_ptr<LazyHUD> lazy;
  std::unique_ptr<hunt::Watcher> watcher;  // after the settings it refers to

  std::mutex mu;
  std::map<std::string, Image> snapshots;  // guarded by mu; never written to disk
  std::string notice;                      // guarded by mu; said once, then cleared

  Impl(HuntParts p, Tasks& t) : parts(std::move(p)), tasks(t) {}

  // Hides the main window while `op` captures a client, so that the app never
  // covers the game in its own pictures; it comes back whatever `op` answers.
  // Captures that overlap keep it hidden until the last one ends.
  template <class Op>
  auto WithAppHidden(HuntWindow& window, Op&& op) -> decltype(op()) {
    {
      std::lock_guard lock(hidden_mu);
      if (hidden++ == 0) window.Hide();
    }
    (void)tasks.Ctx().Wait(parts.snapshot_settle);  // shut-down only cuts the wait short
    auto out = op();
    {
      std::lock_guard lock(hidden_mu);
      if (--hidden == 0) window.Show();
    }
    return out;
  }
  std::mutex hidden_mu;
  int hidden = 0;  // guarded by hidden_mu: captures in progress
};

HuntParts UnavailableHuntParts(Error why) {
  HuntParts parts;
  parts.desktop = std::make_shared<UnavailableHuntDesktop>(why);
  parts.capturer = std::make_shared<UnavailableHuntCapturer>(why);
  return parts;
}

Hunting::Hunting(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Hunting::~Hunting() {
  if (!impl_) return;
  impl_->watcher.reset();  // stops the watch before the HUD and settings go
  if (impl_->lazy) impl_->lazy->Close();
}

Result<std::unique_ptr<Hunting>> Hunting::New(const std::filesystem::path& folder, HuntParts parts,
                                              Tasks& tasks) {
  if (!parts.desktop || !parts.capturer) return Errorf("hunt parts: no desktop or capturer");
  auto impl = std::make_unique<Impl>(std::move(parts), tasks);
  ASSIGN_OR_RETURN(impl->settings, hunt::LoadSettings(folder / "hunt.json"));
  switch (impl->settings->Damaged()) {
    case hunt::Settings::Damage::kNone:
      break;
    case hunt::Settings::Damage::kSetAside:
      impl->notice = kSettingsSetAside;
      break;
    case hunt::Settings::Damage::kKept:
      impl->notice = kSettingsKept;
      break;
  }
  impl->journals = folder / "hunts";
  std::shared_ptr<hunt::Overlay> hud = impl->parts.hud;
  if (!hud) {
    impl->lazy = std::make_shared<LazyHUD>();
    hud = impl->lazy;
  }
  hunt::Watcher::Parts w;
  w.desktop = impl->parts.desktop;
  w.capturer = impl->parts.capturer;
  w.overlay = hud;
  w.journals = hunt::FileJournals(impl->journals);
  w.notify = impl->parts.push;
  w.now = impl->parts.now;
  w.every = impl->parts.every;
  impl->watcher = std::make_unique<hunt::Watcher>(std::move(w), *impl->settings, tasks);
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
  if (!notice.empty() && s.parts.push) s.parts.push(hunt::State{.notice = notice});
  const std::string last = s.settings->LastClient();
  std::vector<ClientRow> rows;
  for (const clients::Profile& p : clients::Watched()) {
    hunt::ClientSettings cs = s.settings->Get(p.id);
    rows.push_back({.id = p.id,
                    .name = p.name,
                    .running = s.parts.desktop->FindWindow(p).has_value(),
                    .marked = cs.crop.w > 0 && cs.crop.h > 0,
                    .calibrated = !cs.glyphs.empty(),
                    .corner = cs.corner,
                    .last = p.id == last});
  }
  return rows;
}

Result<Hunting::Snapshot> Hunting::TakeSnapshot(const clients::Profile& client,
                                                HuntWindow& window) {
  Impl& s = *impl_;
  ASSIGN_OR_RETURN(Image shot,
                   s.WithAppHidden(window, [&] { return s.watcher->Snapshot(client); }));
  if (IsBlank(shot.View())) return ErrBlankSnapshot;
  ASSIGN_OR_RETURN(capture::Preview preview, capture::NewPreview(shot.View(), kPreviewWidth));
  Snapshot out{std::move(preview), shot.Width(), shot.Height()};
  std::lock_guard lock(s.mu);
  s.snapshots.insert_or_assign(client.id, std::move(shot));
  return out;
}

Result<Hunting::CropReading> Hunting::SetCrop(const clients::Profile& client,
                                              const hunt::Box& box) {
  Impl& s = *impl_;
  std::optional<Image> shot;
  {
    std::lock_guard lock(s.mu);
    if (auto it = s.snapshots.find(client.id); it != s.snapshots.end()) shot = it->second;
  }
  if (!shot) return hunt::ErrNoCrop;
  if (!Inside(box, *shot)) return hunt::ErrCropOutside;
  RETURN_IF_ERROR(s.watcher->SetCrop(box, {shot->Width(), shot->Height()}, client));
  auto reading = hunt::Watcher::ReadCrop(*shot, s.settings->Get(client.id));
  if (!reading) return CropReading{};
  return CropReading{static_cast<int64_t>(reading->values.size()), true, reading->session_seconds};
}

Result<int> Hunting::Calibrate(const clients::Profile& client) {
  Impl& s = *impl_;
  auto [ctx, cancel] = WithTimeout(s.tasks.Ctx(), s.parts.calibration_wait);
  auto copy = hunt::Watcher::WaitForCopy(
      ctx, [&s] { return s.parts.desktop->ReadClipboard(); }, s.parts.clipboard_poll);
  cancel();
  if (!copy) {
    if (Is(copy.error(), ErrDeadlineExceeded)) return ErrCalibrationNoCopy;
    return copy.error();
  }
  // The client is in front of the user now, with the analyser just copied;
  // the app's own window stays where it is.
  return s.watcher->Calibrate(*copy, client);
}

Result<void> Hunting::SetCorner(const clients::Profile& client, std::string_view corner) {
  return impl_->watcher->SetCorner(client, corner);
}

Result<void> Hunting::Start(const clients::Profile& client) {
  return impl_->watcher->Start(client);
}

Result<hunt::Tracker::Finished> Hunting::Stop() { return impl_->watcher->Stop(); }

const std::filesystem::path& Hunting::Journals() const { return impl_->journals; }

Result<Hunting::Diagnosis> Hunting::Diagnose(const clients::Profile& client, HuntWindow& window) {
  Impl& s = *impl_;
  HuntDesktop& d = *s.parts.desktop;
  ASSIGN_OR_RETURN(desktop::Window w, d.FindWindow(client));
  ASSIGN_OR_RETURN(Rect area, d.ClientRect(w));
  Diagnosis out{.affinity = d.Affinity(w), .client = area};
  out.probes = s.WithAppHidden(window, [&] { return s.parts.capturer->Diagnose(w, area); });
  out.scale = d.Scale(w);
  return out;
}

namespace {

// Argument 0 as one of the clients the hunt side watches.
Result<clients::Profile> WatchableArg(const Args& args) {
  std::string id;
  RETURN_IF_ERROR(Arg(args, 0, id));
  auto p = clients::Watchable(id);
  if (!p) return Errorf("unknown client");
  return *p;
}

// Argument i as a crop box {"x","y","w","h"} in snapshot pixels.
Result<hunt::Box> CropArg(const Args& args, size_t i) {
  if (args.size() <= i) return Errorf("missing argument %zu", i);
  const Json& v = args[i];
  if (!v.is_object()) return Errorf("argument %zu: cannot read %s as crop", i, v.type_name());
  hunt::Box b;
  RETURN_IF_ERROR(ReadMember(v, "x", b.x));
  RETURN_IF_ERROR(ReadMember(v, "y", b.y));
  RETURN_IF_ERROR(ReadMember(v, "w", b.w));
  RETURN_IF_ERROR(ReadMember(v, "h", b.h));
  return b;
}

Json ClientView(const Hunting::ClientRow& c) {
  Json v = Json::object();  // a record: declared order
  v["id"] = c.id;
  v["name"] = c.name;
  v["running"] = c.running;
  v["marked"] = c.marked;
  v["calibrated"] = c.calibrated;
  v["corner"] = c.corner;
  v["last"] = c.last;
  return v;
}

Json ProbeView(const capture::Probe& p) {
  Json j = Json::object();  // the probe's own members first, then ours
  j["method"] = p.method;
  j["blank"] = p.blank;
  j["took_ns"] = static_cast<int64_t>(p.took.count());
  if (!p.error.empty()) j["error"] = p.error;
  j["ms"] =
      static_cast<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(p.took).count());
  if (p.snapshot.Width() > 0 && p.snapshot.Height() > 0) {
    if (auto pv = capture::NewPreview(p.snapshot.View(), kDiagnosisWidth))
      j["image"] = DataURL(pv->jpeg);
  }
  return j;
}

Json DiagnosisView(const Hunting::Diagnosis& d) {
  Json rows = Json::array();
  for (const capture::Probe& p : d.probes) rows.push_back(ProbeView(p));
  Json client_size = Json::object();
  client_size["height"] = d.client.height;
  client_size["width"] = d.client.width;
  Json j = Json::object();  // a map: ascending keys
  j["affinity"] = d.affinity ? *d.affinity : uint32_t{0};
  if (!d.affinity) j["affinity_error"] = d.affinity.error().Message();
  j["client"] = std::move(client_size);
  j["probes"] = std::move(rows);
  j["scale"] = d.scale;
  return j;
}

}  // namespace

// Each call reads its arguments, asks Hunting, and writes the answer as the
// page reads it.
void AddHuntCalls(CallTable& t, HuntCalls c) {
  // Every handler shares the hunting object and the window, so neither goes
  // while a worker still uses it.
  auto h = c.hunting;
  auto window = c.window;
  auto desktop = c.desktop;

  t["huntClients"] = [h](const Args&) -> Outcome {
    Json rows = Json::array();
    for (const Hunting::ClientRow& row : h->Clients()) rows.push_back(ClientView(row));
    return rows;
  };

  t["huntSnapshot"] = [h, window](const Args& args) -> Outcome {
    ASSIGN_OR_RETURN(clients::Profile client, WatchableArg(args));
    ASSIGN_OR_RETURN(Hunting::Snapshot shot, h->TakeSnapshot(client, *window));
    window->SetSize(kWideWidth, kWideHeight);  // room to mark the analyser
    Json j = Json::object();                   // a map: ascending keys
    j["height"] = shot.height;
    j["image"] = DataURL(shot.preview.jpeg);
    j["width"] = shot.width;
    return j;
  };

  t["huntSetCrop"] = [h, window](const Args& args) -> Outcome {
    ASSIGN_OR_RETURN(clients::Profile client, WatchableArg(args));
    ASSIGN_OR_RETURN(hunt::Box box, CropArg(args, 1));
    ASSIGN_OR_RETURN(Hunting::CropReading reading, h->SetCrop(client, box));
    window->SetSize(kNarrowWidth, kNarrowHeight);
    Json j = Json::object();
    j["fields"] = reading.fields;
    j["readable"] = reading.readable;
    j["session_seconds"] = reading.session_seconds;
    return j;
  };

  t["huntCancelCrop"] = [window](const Args&) -> Outcome {
    window->SetSize(kNarrowWidth, kNarrowHeight);
    return Outcome();
  };

  t["huntCalibrate"] = [h](const Args& args) -> Outcome {
    ASSIGN_OR_RETURN(clients::Profile client, WatchableArg(args));
    ASSIGN_OR_RETURN(int fields, h->Calibrate(client));
    Json j = Json::object();
    j["fields"] = fields;
    return j;
  };

  t["huntCorner"] = [h](const Args& args) -> Outcome {
    ASSIGN_OR_RETURN(clients::Profile client, WatchableArg(args));
    std::string corner;
    RETURN_IF_ERROR(Arg(args, 1, corner));
    return h->SetCorner(client, corner);
  };

  t["huntStart"] = [h](const Args& args) -> Outcome {
    ASSIGN_OR_RETURN(clients::Profile client, WatchableArg(args));
    return h->Start(client);
  };

  t["huntStop"] = [h, desktop](const Args&) -> Outcome {
    ASSIGN_OR_RETURN(hunt::Tracker::Finished done, h->Stop());
    // Without a hunt there is no summary, and the user's clipboard is left
    // as it is.
    bool copied = done.had_hunt && !done.text.empty();
    if (copied) RETURN_IF_ERROR(desktop->WriteClipboard(done.text));
    Json j = Json::object();
    j["copied"] = copied;
    j["text"] = copied ? done.text : std::string();
    return j;
  };

  t["huntRegister"] = [desktop, site = c.site](const Args&) -> Outcome {
    return Open(*desktop, site, SiteOrigin(site) + "/dashboard?register=");
  };

  t["huntJournals"] = [h, desktop](const Args&) -> Outcome {
    const std::filesystem::path& folder = h->Journals();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return Errorf("create %s: %s", PathText(folder).c_str(), ec.message().c_str());
    // A folder of our own, not a link from outside: no site check.
    return desktop->ShellOpen(PathText(folder));
  };

  t["huntDiagnose"] = [h, window](const Args& args) -> Outcome {
    ASSIGN_OR_RETURN(clients::Profile client, WatchableArg(args));
    ASSIGN_OR_RETURN(Hunting::Diagnosis d, h->Diagnose(client, *window));
    return DiagnosisView(d);
  };
}

}  // namespace vantor::shell
