// The live-hunt loop: while the user watches one game client, once a second
// it finds the client's window, captures its client area, reads the marked
// Hunt Analyser, feeds the tracker, shows the HUD over the client (only while
// the client is in front) and pushes the state to the page. The solo analyser
// and the party one are told apart by what is read off the mark. Around a
// watch it also serves the page's one-off requests: a snapshot for marking
// the analyser, storing the mark and the HUD corner, learning the glyph table
// from a copied analyser text, and the loot split of a party copy.
//
// Threads: every method may be called from any thread. Tick (and so the
// loop's tick) holds the watcher's lock for its whole run, so Start and Stop
// wait for a tick in progress; Snapshot, SetCrop, SetCorner, Calibrate,
// SplitCopy, ReadCrop and the waits for a copy take no watcher lock (the
// settings and the party copies have their own). The client windows, the capturer and the HUD
// display are called from the loop's thread and from callers of Snapshot and Calibrate at the same
// time: they must be thread-safe. The watcher keeps references to `settings` and `tasks`,
// which must outlive it; its end stops the watch.
#ifndef VANTOR_HUNT_WATCHER_H_
#define VANTOR_HUNT_WATCHER_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "analyser/frame.h"
#include "analyser/party.h"
#include "analyser/reading.h"
#include "base/context.h"
#include "base/error.h"
#include "base/image.h"
#include "base/tasks.h"
#include "capture/capture.h"
#include "clients/clients.h"
#include "desktop/window.h"
#include "hunt/hunt_errors.h"
#include "hunt/journal.h"
#include "hunt/party_hunt.h"
#include "hunt/records.h"
#include "hunt/settings.h"
#include "hunt/tracker.h"
#include "overlay/render.h"

namespace vantor::hunt {

inline constexpr auto kTickEvery = std::chrono::seconds(1);
inline constexpr int kHudMargin = 12;
// A tick captures the marked analyser and this much around it, not the
// whole client: the cost stays the same on a larger screen.
inline constexpr int kCaptureMargin = 8;
// A state that does not change is pushed to the page again after this long
// of ticks (counted in ticks, not read off a clock), so that a page loaded
// anew meanwhile (a renderer that restarted) hears it.
inline constexpr auto kPushAgainEvery = std::chrono::seconds(10);

// The game clients' windows as the live hunt sees them.
class ClientWindows {
 public:
  virtual ~ClientWindows() = default;
  virtual Result<desktop::Window> FindWindow(const clients::Profile& p) = 0;
  // The client area in screen pixels.
  virtual Result<Rect> ClientRect(desktop::Window w) = 0;
  virtual desktop::Window Foreground() = 0;
  // The window's display scale (1 at 96 dpi).
  virtual double Scale(desktop::Window w) = 0;
  // The window's title ("Tibia - NAME" in game); empty when it has none.
  virtual std::string Title(desktop::Window w) = 0;
  // Whether the window asked the system to be left out of screen captures
  // (0: it did not, or the system has no such setting).
  virtual Result<uint32_t> Affinity(desktop::Window w) = 0;
};

// Captures of a window's client area; pixel (0, 0) is its top-left pixel.
class ClientCapturer {
 public:
  virtual ~ClientCapturer() = default;
  virtual Result<Image> Capture(desktop::Window w, const Rect& area) = 0;
  // Only `part` of the client area (in its pixels, inside it); pixel (0, 0)
  // is the part's top-left pixel. This one captures the whole area and cuts.
  virtual Result<Image> CapturePart(desktop::Window w, const Rect& area, const Rect& part);
  // Every method side by side, for the diagnosis.
  virtual std::vector<capture::Probe> Diagnose(desktop::Window w, const Rect& area) = 0;
};

// Where the HUD is shown: the HUD's own window over the game.
class HudDisplay {
 public:
  virtual ~HudDisplay() = default;
  // Shows the panel (premultiplied RGBA) with its top-left corner at `at`.
  virtual Result<void> Show(Point at, const Image& panel) = 0;
  // Puts the panel shown last above the game again, unchanged.
  virtual void Raise() {}
  virtual void Hide() = 0;
};

// What a watch runs on.
struct WatchSetup {
  std::shared_ptr<ClientWindows> windows;
  std::shared_ptr<ClientCapturer> capturer;
  std::shared_ptr<HudDisplay> hud;
  OpenJournal journals;
  // Pushes a state to the page; called by the loop without the lock and by
  // Stop with it.
  std::function<void(const State&)> push;
  // The clock; the system's when empty.
  std::function<WallTime()> now;
  std::chrono::nanoseconds every = kTickEvery;
  std::chrono::nanoseconds push_again = kPushAgainEvery;
};

class Watcher {
 public:
  Watcher(WatchSetup setup, Settings& settings, Tasks& tasks);
  ~Watcher();
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

  // Watches `client` (stopping the watch in progress, whose copy text is
  // dropped): one tick at once, then one every `every`.
  Result<void> Start(const clients::Profile& client);
  // Ends the watch: the finished hunt's copy text and whether there was a
  // hunt. ErrNotWatching when nothing is watched.
  Result<Tracker::Finished> Stop();
  // One look at the client (the loop calls it; tests may too).
  State Tick();

  // The client area as it is now.
  Result<Image> Snapshot(const clients::Profile& client);
  // Stores the analyser's place, drawn on a snapshot of `client_size`.
  Result<void> SetCrop(const Box& box, Size client_size, const clients::Profile& client);
  Result<void> SetCorner(const clients::Profile& client, std::string_view corner);
  // Learns the client's glyph table from a fresh snapshot and an analyser
  // copy (solo or party) taken at the same moment; the number of agreeing
  // lines. A party copy's names are kept for the client's party hunts.
  Result<int> Calibrate(std::string_view copy, const clients::Profile& client);
  // The loot split of a party copy the client's player made, whose names
  // are kept for the client's party hunts; the player is the member the
  // client's title names, if its window is open. ErrOutOfRange when the
  // figures do not fit a split, or would not be shown exactly.
  Result<PartyState> SplitCopy(const analyser::PartyReading& copy, const clients::Profile& client);

  // The marked analyser, solo or party, read off a capture of the client
  // area; nothing when there is no mark, the client's size changed, or no
  // session line reads.
  static std::optional<analyser::PanelReading> ReadCrop(const Image& capture,
                                                        const ClientSettings& settings);
  // The same off a capture of `part` of a client area of `settings`'s size.
  static std::optional<analyser::PanelReading> ReadCropOf(const Image& capture, const Rect& part,
                                                          const ClientSettings& settings);
  // Waits for the user to copy the analyser: the first solo or party
  // analyser copy that `read` gives after the text it held at the start.
  static Result<std::string> WaitForCopy(const Context& ctx,
                                         const std::function<Result<std::string>()>& read,
                                         std::chrono::nanoseconds interval);
  // Waits for the user to copy the party analyser: the first text `read`
  // gives after the one it held at the start (an empty one aside) must be
  // a party copy, or the wait fails with ErrNotPartyCopy.
  static Result<analyser::PartyReading> WaitForPartyCopy(
      const Context& ctx, const std::function<Result<std::string>()>& read,
      std::chrono::nanoseconds interval);

 private:
  // Stop's work; turn_mu_ held.
  Result<Tracker::Finished> StopHeld();
  Result<std::pair<desktop::Window, Rect>> Find(const clients::Profile& client);
  // The watched client's window: the one found before while it is still
  // there under the same title, else looked up among all windows; mu_ held.
  Result<std::pair<desktop::Window, Rect>> FindWatched();
  // The open party hunt as the tracker has it, its player from the title;
  // mu_ held.
  std::optional<PartyState> PartyHeld() const;
  void Place(desktop::Window w, const Rect& area, const std::string& corner,
             const std::optional<overlay::HUD>& panel, const Rect& avoid);
  void Loop(const Context& ctx, std::shared_ptr<std::promise<void>> done);

  WatchSetup setup_;
  Settings& settings_;
  Tasks& tasks_;
  // Held through a whole Start or Stop (taken before mu_, which they take
  // in turns with the loop's ticks).
  std::mutex turn_mu_;
  std::mutex mu_;
  std::optional<clients::Profile> profile_;  // guarded by mu_
  std::unique_ptr<Tracker> tracker_;         // guarded by mu_
  std::optional<CancelFunc> cancel_;         // guarded by mu_
  std::shared_future<void> done_;            // guarded by mu_
  uint64_t watch_ = 0;                       // guarded by mu_: counts the watches started
  std::string title_;                        // guarded by mu_: the client's, at the last tick
  std::optional<desktop::Window> window_;    // guarded by mu_: the client's, at the last tick
  // What the HUD window shows, so that an unchanged HUD is neither drawn
  // again nor moved; guarded by mu_.
  struct Shown {
    overlay::HUD panel;
    double scale = 0;
    Image image;
    std::optional<Point> at;  // nothing while the HUD is hidden
  };
  Shown shown_;
  void HideHud();  // mu_ held
  PartyCopies copies_;
};

}  // namespace vantor::hunt

#endif  // VANTOR_HUNT_WATCHER_H_
