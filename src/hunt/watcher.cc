#include "hunt/watcher.h"

#include <algorithm>

#include "analyser/calibrate.h"
#include "analyser/copy.h"
#include "analyser/frame.h"
#include "analyser/glyphs.h"
#include "hunt/hud.h"

namespace vantor::hunt {
namespace {

Error ErrMinimized() { return Errorf("client minimized"); }

}  // namespace

Watcher::Watcher(Parts parts, Settings& settings, Tasks& tasks)
    : parts_(std::move(parts)), settings_(settings), tasks_(tasks) {
  if (!parts_.now) parts_.now = [] { return std::chrono::system_clock::now(); };
  if (!parts_.notify) parts_.notify = [](const State&) {};
}

Watcher::~Watcher() { (void)Stop(); }

Result<void> Watcher::Start(const clients::Profile& client) {
  // Starts and stops take turns: two starts at once would each find nothing
  // to stop, and the loser's loop would run on with nobody able to end it.
  std::lock_guard turn(turn_mu_);
  if (auto stopped = stop(); !stopped && !Is(stopped.error(), ErrNotWatching)) {
    return stopped.error();
  }
  RETURN_IF_ERROR(settings_.Remember(client.ID));
  std::lock_guard lock(mu_);
  auto [ctx, cancel] = WithCancel(tasks_.ctx());
  auto done = std::make_shared<std::promise<void>>();
  std::shared_future<void> finished = done->get_future().share();
  if (!tasks_.Go([this, ctx = ctx, done](const Context&) { Loop(ctx, done); })) {
    cancel();
    return Errorf("the app is closing");
  }
  profile_ = client;
  tracker_ = NewTracker(client.ID, parts_.journals);
  cancel_ = cancel;
  done_ = finished;
  ++watch_;
  return Ok();
}

void Watcher::Loop(const Context& ctx, std::shared_ptr<std::promise<void>> done) {
  auto next = std::chrono::steady_clock::now();
  while (!ctx.Done()) {
    State s = Tick();
    // A tick may end after Stop took the watch over: its state is stale then.
    if (ctx.Done()) break;
    parts_.notify(s);
    // Ticks keep their rhythm; one that ran long is not made up for.
    next = std::max(next + parts_.every, std::chrono::steady_clock::now());
    if (!ctx.Wait(next - std::chrono::steady_clock::now())) break;
  }
  done->set_value();
}

Result<Tracker::Finished> Watcher::Stop() {
  std::lock_guard turn(turn_mu_);
  return stop();
}

Result<Tracker::Finished> Watcher::stop() {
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
  parts_.overlay->Hide();
  Tracker::Finished out = tracker->Finish();
  parts_.notify(State{});
  return out;
}

Result<std::pair<desktop::Window, Rect>> Watcher::Find(const clients::Profile& client) {
  ASSIGN_OR_RETURN(desktop::Window w, parts_.desktop->FindWindow(client));
  ASSIGN_OR_RETURN(Rect area, parts_.desktop->ClientRect(w));
  if (area.width <= 0 || area.height <= 0) return ErrMinimized();
  return std::pair{w, area};
}

State Watcher::Tick() {
  std::lock_guard lock(mu_);
  State s;
  if (!profile_) return s;
  WallTime now = parts_.now();
  s.Client = profile_->ID;
  auto found = Find(*profile_);
  if (!found) {
    parts_.overlay->Hide();
    s.Status =
        std::string(Is(found.error(), desktop::ErrWaylandClient) ? StatusWayland : StatusNoClient);
    s.Hunt = tracker_->Hunt(now);
    return s;
  }
  auto [w, area] = *found;
  ClientSettings cs = settings_.Get(profile_->ID);
  Rect avoid{area.x, area.y, 0, 0};
  auto shot = parts_.capturer->Capture(w, area);
  if (!shot || IsBlank(shot->View())) {
    s.Status = std::string(StatusBlank);
  } else if (!cs.Crop.Empty() && cs.ClientSize == Size{area.width, area.height}) {
    Rect crop = cs.Crop.Rect().Intersect({0, 0, shot->width(), shot->height()});
    avoid = {area.x + crop.x, area.y + crop.y, crop.width, crop.height};
    if (auto reading = ReadCrop(*shot, cs)) {
      s.Status = std::string(StatusReading);
      Tracker::Observation seen = tracker_->Observe(now, *reading);
      if (seen.error) s.Error = seen.error->Message();
    } else {
      s.Status = std::string(StatusNoAnalyser);
    }
  } else {
    s.Status = std::string(StatusNeedsCrop);
  }
  s.Hunt = tracker_->Hunt(now);
  s.Panel = HUD(s);
  Place(w, area, cs.Corner, s.Panel, avoid);
  return s;
}

void Watcher::Place(desktop::Window w, const Rect& area, const std::string& corner,
                    const std::optional<overlay::HUD>& panel, const Rect& avoid) {
  if (!panel || parts_.desktop->Foreground() != w) {
    parts_.overlay->Hide();
    return;
  }
  auto img = overlay::Render(*panel, parts_.desktop->Scale(w));
  if (!img) {
    parts_.overlay->Hide();
    return;
  }
  Point at = overlay::Place(area, img->width(), img->height(), avoid,
                            corner.empty() ? "top-left" : corner, hudMargin);
  if (!parts_.overlay->Show(at, *img)) parts_.overlay->Hide();
}

Result<Image> Watcher::Snapshot(const clients::Profile& client) {
  ASSIGN_OR_RETURN(auto found, Find(client));
  return parts_.capturer->Capture(found.first, found.second);
}

Result<void> Watcher::SetCrop(const Box& box, Size client_size, const clients::Profile& client) {
  if (!CropInside(box, client_size)) return ErrCropOutside;
  return settings_.Update(client.ID, [&](ClientSettings& cs) {
    cs.Crop = box;
    cs.ClientSize = client_size;
  });
}

Result<void> Watcher::SetCorner(const clients::Profile& client, std::string_view corner) {
  return settings_.Update(client.ID, [&](ClientSettings& cs) { cs.Corner = std::string(corner); });
}

Result<int> Watcher::Calibrate(std::string_view copy, const clients::Profile& client) {
  ClientSettings cs = settings_.Get(client.ID);
  if (cs.Crop.Empty()) return ErrNoCrop;
  ASSIGN_OR_RETURN(Image shot, Snapshot(client));
  if (cs.ClientSize != Size{shot.width(), shot.height()}) return ErrNoCrop;
  Rect crop = cs.Crop.Rect().Intersect({0, 0, shot.width(), shot.height()});
  ASSIGN_OR_RETURN(analyser::Calibration learned,
                   analyser::Calibrate(shot.View().Crop(crop), copy, analyser::DefaultGlyphs()));
  RETURN_IF_ERROR(settings_.Update(
      client.ID, [&](ClientSettings& c) { c.Glyphs = std::move(learned.Glyphs); }));
  return learned.Lines;
}

std::optional<analyser::Reading> Watcher::ReadCrop(const Image& capture,
                                                   const ClientSettings& settings) {
  if (settings.Crop.Empty() || settings.ClientSize != Size{capture.width(), capture.height()}) {
    return std::nullopt;
  }
  Rect crop = settings.Crop.Rect().Intersect({0, 0, capture.width(), capture.height()});
  if (settings.Glyphs.empty())
    return analyser::Read(capture.View().Crop(crop), analyser::DefaultGlyphs());
  return analyser::Read(capture.View().Crop(crop), settings.Glyphs);
}

Result<std::string> Watcher::WaitForCopy(const Context& ctx,
                                         const std::function<Result<std::string>()>& read,
                                         std::chrono::nanoseconds interval) {
  // What the clipboard holds already is not the copy asked for, even when it
  // is an analyser copy: the user copies anew.
  auto first = read();
  std::string ignore = first ? *first : std::string();
  for (;;) {
    RETURN_IF_ERROR(ctx.Wait(interval));
    auto text = read();
    if (!text || *text == ignore) continue;
    if (analyser::IsSoloCopy(*text)) return *text;
    ignore = *text;
  }
}

}  // namespace vantor::hunt
