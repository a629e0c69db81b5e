#include "hunt/watcher.h"

#include <algorithm>

#include "analyser/analyser_errors.h"
#include "analyser/calibrate.h"
#include "analyser/copy.h"
#include "analyser/frame.h"
#include "analyser/glyphs.h"
#include "analyser/split.h"
#include "base/strings.h"
#include "hunt/hud_text.h"

namespace vantor::hunt {
namespace {

const Error ErrMinimized = NewSentinel("client minimized");

// Reads the clipboard every `interval` until `take` ends the wait with what
// it makes of a text; a text it passes over is the old one from then on.
// What the clipboard holds at the start is not the copy asked for, even
// when it is one: the user copies anew. Failed reads are skipped.
template <class T, class Take>
Result<T> WaitForNewText(const Context& ctx, const std::function<Result<std::string>()>& read,
                         std::chrono::nanoseconds interval, Take take) {
  auto first = read();
  std::string old = first ? *first : std::string();
  for (;;) {
    RETURN_IF_ERROR(ctx.Wait(interval));
    auto text = read();
    if (!text || *text == old) continue;
    if (std::optional<Result<T>> done = take(*text)) return std::move(*done);
    old = *text;
  }
}

}  // namespace

Result<Image> ClientCapturer::CapturePart(desktop::Window w, const Rect& area, const Rect& part) {
  ASSIGN_OR_RETURN(Image whole, Capture(w, area));
  Rect inside = part.Intersect({0, 0, whole.Width(), whole.Height()});
  if (inside != part) return Errorf("the part is not inside the capture");
  return Image::From(whole.Crop(part));
}

Watcher::Watcher(WatchSetup setup, Settings& settings, Tasks& tasks)
    : setup_(std::move(setup)), settings_(settings), tasks_(tasks) {
  if (!setup_.now) setup_.now = [] { return std::chrono::system_clock::now(); };
  if (!setup_.push) setup_.push = [](const State&) {};
}

Watcher::~Watcher() { (void)Stop(); }

Result<void> Watcher::Start(const clients::Profile& client) {
  // Starts and stops take turns: two starts at once would each find nothing
  // to stop, and the loser's loop would run on with nobody able to end it.
  std::lock_guard turn(turn_mu_);
  if (auto stopped = StopHeld(); !stopped && !Is(stopped.error(), ErrNotWatching)) {
    return stopped.error();
  }
  RETURN_IF_ERROR(settings_.Remember(client.id));
  std::lock_guard lock(mu_);
  auto [ctx, cancel] = WithCancel(tasks_.Ctx());
  auto done = std::make_shared<std::promise<void>>();
  std::shared_future<void> finished = done->get_future().share();
  if (!tasks_.Go([this, ctx = ctx, done](const Context&) { Loop(ctx, done); })) {
    cancel();
    return Errorf("the app is closing");
  }
  profile_ = client;
  title_.clear();
  window_.reset();
  tracker_ = NewTracker(client.id, setup_.journals);
  cancel_ = cancel;
  done_ = finished;
  ++watch_;
  return Ok();
}

void Watcher::Loop(const Context& ctx, std::shared_ptr<std::promise<void>> done) {
  auto next = std::chrono::steady_clock::now();
  // What the page heard last, and how many ticks ago.
  std::optional<State> pushed;
  const int64_t again =
      setup_.every.count() > 0 ? std::max<int64_t>(1, setup_.push_again / setup_.every) : 1;
  int64_t unchanged = 0;
  while (!ctx.Done()) {
    State s = Tick();
    // A tick may end after Stop took the watch over: its state is stale then.
    if (ctx.Done()) break;
    if (!pushed || *pushed != s || ++unchanged >= again) {
      setup_.push(s);
      pushed = std::move(s);
      unchanged = 0;
    }
    // Ticks keep their rhythm; one that ran long is not made up for.
    next = std::max(next + setup_.every, std::chrono::steady_clock::now());
    if (!ctx.Wait(next - std::chrono::steady_clock::now())) break;
  }
  done->set_value();
}

Result<Tracker::Finished> Watcher::Stop() {
  std::lock_guard turn(turn_mu_);
  return StopHeld();
}

Result<Tracker::Finished> Watcher::StopHeld() {
  std::shared_future<void> done;
  uint64_t watch = 0;
  {
    std::lock_guard lock(mu_);
    if (!cancel_) return ErrNotWatching;
    (*cancel_)();
    done = done_;
    watch = watch_;
  }
  done.wait();  // the tick in progress ends first
  std::lock_guard lock(mu_);
  // Another Stop (or a Start) may have taken this watch over meanwhile.
  if (!cancel_ || watch_ != watch) return ErrNotWatching;
  std::unique_ptr<Tracker> tracker = std::move(tracker_);
  profile_.reset();
  cancel_.reset();
  done_ = {};
  window_.reset();
  HideHud();
  Tracker::Finished out = tracker->Finish();
  setup_.push(State{});
  return out;
}

Result<std::pair<desktop::Window, Rect>> Watcher::Find(const clients::Profile& client) {
  ASSIGN_OR_RETURN(desktop::Window w, setup_.windows->FindWindow(client));
  ASSIGN_OR_RETURN(Rect area, setup_.windows->ClientRect(w));
  if (area.width <= 0 || area.height <= 0) return ErrMinimized;
  return std::pair{w, area};
}

Result<std::pair<desktop::Window, Rect>> Watcher::FindWatched() {
  if (window_) {
    // A window that closed fails to give its area, and a handle the system
    // gave to another window since would show another title.
    auto area = setup_.windows->ClientRect(*window_);
    if (area && setup_.windows->Title(*window_) == title_) {
      if (area->width <= 0 || area->height <= 0) return ErrMinimized;
      return std::pair{*window_, *area};
    }
    window_.reset();
  }
  ASSIGN_OR_RETURN(auto found, Find(*profile_));
  window_ = found.first;
  title_ = setup_.windows->Title(found.first);
  return found;
}

State Watcher::Tick() {
  std::lock_guard lock(mu_);
  State s;
  if (!profile_) return s;
  WallTime now = setup_.now();
  s.client = profile_->id;
  auto found = FindWatched();
  if (!found) {
    HideHud();
    s.status = std::string(Is(found.error(), desktop::ErrWaylandClient) ? kStatusWayland
                                                                        : kStatusNoClient);
    s.hunt = tracker_->Hunt(now);
    s.party = PartyHeld();
    return s;
  }
  auto [w, area] = *found;
  ClientSettings cs = settings_.Get(profile_->id);
  Rect avoid{area.x, area.y, 0, 0};
  const Rect client{0, 0, area.width, area.height};
  const bool marked = !cs.crop.Empty() && cs.client_size == Size{area.width, area.height};
  const Rect crop = marked ? cs.crop.Rect().Intersect(client) : Rect{};
  // Marked: the analyser and a margin only (a client with nothing drawn
  // there shows as blank too). Not marked: the whole client, to tell a
  // blank one from one that waits for its mark.
  const Rect part = marked ? Rect{crop.x - kCaptureMargin, crop.y - kCaptureMargin,
                                  crop.width + 2 * kCaptureMargin, crop.height + 2 * kCaptureMargin}
                                 .Intersect(client)
                           : client;
  auto shot =
      marked ? setup_.capturer->CapturePart(w, area, part) : setup_.capturer->Capture(w, area);
  if (!shot || IsBlank(shot->View())) {
    s.status = std::string(kStatusBlank);
  } else if (marked && !crop.Empty()) {
    avoid = {area.x + crop.x, area.y + crop.y, crop.width, crop.height};
    if (auto panel = ReadCropOf(*shot, part, cs)) {
      s.status = std::string(kStatusReading);
      Tracker::Observation seen;
      if (const auto* solo = std::get_if<analyser::Reading>(&*panel)) {
        seen = tracker_->Observe(now, *solo);
      } else {
        analyser::PartyReading party = std::get<analyser::PartyFrame>(*panel).reading;
        bool named = copies_.Name(profile_->id, party);
        seen = tracker_->ObserveParty(now, party, named);
      }
      if (seen.error) s.error = seen.error->Message();
    } else {
      s.status = std::string(kStatusNoAnalyser);
    }
  } else {
    s.status = std::string(kStatusNeedsCrop);
  }
  s.hunt = tracker_->Hunt(now);
  s.party = PartyHeld();
  s.panel = HudFor(s);
  Place(w, area, cs.corner, s.panel, avoid);
  return s;
}

std::optional<PartyState> Watcher::PartyHeld() const {
  auto party = tracker_->Party();
  if (party && party->named) party->player = PlayerInTitle(title_, party->reading);
  return party;
}

void Watcher::HideHud() {
  setup_.hud->Hide();
  shown_.at.reset();
}

void Watcher::Place(desktop::Window w, const Rect& area, const std::string& corner,
                    const std::optional<overlay::HUD>& panel, const Rect& avoid) {
  if (!panel || setup_.windows->Foreground() != w) {
    if (shown_.at) HideHud();
    return;
  }
  double scale = setup_.windows->Scale(w);
  bool drawn = false;
  if (shown_.image.empty() || shown_.panel != *panel || shown_.scale != scale) {
    auto img = overlay::Render(*panel, scale);
    if (!img) {
      HideHud();
      shown_.image = Image();
      return;
    }
    shown_ = {*panel, scale, std::move(*img), shown_.at};
    drawn = true;
  }
  Point at = overlay::Place(area, shown_.image.Width(), shown_.image.Height(), avoid,
                            corner.empty() ? "top-left" : corner, kHudMargin);
  if (!drawn && shown_.at == at) {
    setup_.hud->Raise();  // as it is on the screen already
    return;
  }
  if (!setup_.hud->Show(at, shown_.image)) {
    HideHud();
    return;
  }
  shown_.at = at;
}

Result<Image> Watcher::Snapshot(const clients::Profile& client) {
  ASSIGN_OR_RETURN(auto found, Find(client));
  return setup_.capturer->Capture(found.first, found.second);
}

Result<void> Watcher::SetCrop(const Box& box, Size client_size, const clients::Profile& client) {
  if (!CropInside(box, client_size)) return ErrCropOutside;
  return settings_.Update(client.id, [&](ClientSettings& cs) {
    cs.crop = box;
    cs.client_size = client_size;
  });
}

Result<void> Watcher::SetCorner(const clients::Profile& client, std::string_view corner) {
  return settings_.Update(client.id, [&](ClientSettings& cs) { cs.corner = std::string(corner); });
}

Result<int> Watcher::Calibrate(std::string_view copy, const clients::Profile& client) {
  ClientSettings cs = settings_.Get(client.id);
  if (cs.crop.Empty()) return ErrNoCrop;
  ASSIGN_OR_RETURN(Image shot, Snapshot(client));
  if (cs.client_size != Size{shot.Width(), shot.Height()}) return ErrNoCrop;
  Rect crop = cs.crop.Rect().Intersect({0, 0, shot.Width(), shot.Height()});
  ASSIGN_OR_RETURN(analyser::Calibration learned,
                   analyser::CalibrateAny(shot.View().Crop(crop), copy, analyser::DefaultGlyphs()));
  RETURN_IF_ERROR(settings_.Update(
      client.id, [&](ClientSettings& c) { c.glyphs = std::move(learned.glyphs); }));
  if (learned.party) {
    if (auto party = analyser::PartyCopy(copy)) copies_.Remember(client.id, *party);
  }
  return learned.lines;
}

Result<PartyState> Watcher::SplitCopy(const analyser::PartyReading& copy,
                                      const clients::Profile& client) {
  ASSIGN_OR_RETURN(analyser::Split split, analyser::SplitLoot(copy));
  if (!ExactOnPage(copy, split)) return analyser::ErrOutOfRange;
  copies_.Remember(client.id, copy);
  PartyState out{.reading = copy, .named = true, .split = std::move(split)};
  if (auto w = setup_.windows->FindWindow(client)) {
    out.player = PlayerInTitle(setup_.windows->Title(*w), copy);
  }
  // The copy says how long the session ran, not when: it ends now.
  WallTime now = setup_.now();
  out.summary =
      PartySummary(copy, out.split, now - std::chrono::seconds(copy.session_seconds), now);
  return out;
}

std::optional<analyser::PanelReading> Watcher::ReadCrop(const Image& capture,
                                                        const ClientSettings& settings) {
  if (settings.crop.Empty() || settings.client_size != Size{capture.Width(), capture.Height()}) {
    return std::nullopt;
  }
  return ReadCropOf(capture, {0, 0, capture.Width(), capture.Height()}, settings);
}

std::optional<analyser::PanelReading> Watcher::ReadCropOf(const Image& capture, const Rect& part,
                                                          const ClientSettings& settings) {
  if (settings.crop.Empty() || capture.Width() != part.width || capture.Height() != part.height) {
    return std::nullopt;
  }
  Rect crop = settings.crop.Rect()
                  .Intersect({0, 0, settings.client_size.x, settings.client_size.y})
                  .Intersect(part);
  if (crop.Empty()) return std::nullopt;
  ImageView panel =
      capture.View().Crop({crop.x - part.x, crop.y - part.y, crop.width, crop.height});
  if (settings.glyphs.empty()) return analyser::ReadPanel(panel, analyser::DefaultGlyphs());
  return analyser::ReadPanel(panel, settings.glyphs);
}

Result<std::string> Watcher::WaitForCopy(const Context& ctx,
                                         const std::function<Result<std::string>()>& read,
                                         std::chrono::nanoseconds interval) {
  return WaitForNewText<std::string>(
      ctx, read, interval, [](const std::string& text) -> std::optional<Result<std::string>> {
        if (analyser::IsSoloCopy(text) || analyser::IsPartyCopy(text)) return text;
        return std::nullopt;
      });
}

Result<analyser::PartyReading> Watcher::WaitForPartyCopy(
    const Context& ctx, const std::function<Result<std::string>()>& read,
    std::chrono::nanoseconds interval) {
  // The first text after the old one is taken for the copy, whatever it
  // is, so that a wrong copy is told at once rather than waited out; an
  // emptied clipboard is no copy yet.
  return WaitForNewText<analyser::PartyReading>(
      ctx, read, interval,
      [](const std::string& text) -> std::optional<Result<analyser::PartyReading>> {
        if (TrimSpace(text).empty()) return std::nullopt;
        return analyser::PartyCopy(text);
      });
}

}  // namespace vantor::hunt
