// The live hunt as the page drives it: the hunt settings, the watcher, the
// HUD's window opened on first use, the journals folder and the snapshots
// kept for marking. None of it needs pairing or an open vault.
//
// Threads: Hunting's methods may be called from any thread (the page's calls
// run on their own workers); the watcher pushes its state from its loop.
#ifndef VANTOR_HUNT_HUNTING_H_
#define VANTOR_HUNT_HUNTING_H_

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/image.h"
#include "base/tasks.h"
#include "capture/capture.h"
#include "clients/clients.h"
#include "desktop/desktop.h"
#include "hunt/records.h"
#include "hunt/settings.h"
#include "hunt/tracker.h"
#include "hunt/watcher.h"

namespace vantor::hunt {

// What the live hunt runs on.
struct HuntingSetup {
  // The watch's windows, capturer, push, clock and tick. An empty HUD is the
  // system's HUD window, opened when the watcher first shows it; empty
  // journals are files in the journals folder.
  WatchSetup watch;
  // The clipboard's text, for the analyser copy the calibration waits for.
  std::function<Result<std::string>()> read_clipboard;
  // Hide the app's own window while a client is captured, so the app never
  // covers the game in its own pictures, and show it again after. Hide
  // returns once the window is hidden.
  std::function<void()> hide_app;
  std::function<void()> show_app;
  // Timings; tests shorten them.
  std::chrono::nanoseconds calibration_wait = std::chrono::seconds(90);
  std::chrono::nanoseconds clipboard_poll = std::chrono::milliseconds(400);
  std::chrono::nanoseconds snapshot_settle = std::chrono::milliseconds(300);
};

// The live hunt on the system's desktop: its client windows, and a capturer
// of the hunt's own, whose remembered method serves the hunt alone. Needs
// the system's pointer (the client areas).
std::shared_ptr<ClientWindows> SystemClientWindows(const desktop::Parts& system);
std::shared_ptr<ClientCapturer> HuntCapturer();

// For a system with no desktop to watch clients on: every operation that
// needs one fails with `why`, and the rest of the app runs as ever.
WatchSetup UnavailableWatch(Error why);

// The live hunt, one per process.
class Hunting {
 public:
  // Loads "hunt.json" from `folder` (a damaged file is set aside and the
  // hunt starts without settings; the first huntClients tells the page) and
  // keeps the journals in `folder`/hunts.
  // `tasks` holds the watcher's loop and must outlive the object.
  static Result<std::unique_ptr<Hunting>> New(const std::filesystem::path& folder,
                                              HuntingSetup setup, Tasks& tasks);
  ~Hunting();
  Hunting(const Hunting&) = delete;
  Hunting& operator=(const Hunting&) = delete;

  // The first shut-down step: stops the watch and closes the HUD window.
  void Close();

  // One watched client as the hunt section lists it.
  struct ClientRow {
    std::string id;
    std::string name;
    bool running = false;  // its window is open
    bool marked = false;   // its analyser is marked
    bool calibrated = false;
    std::string corner;  // the HUD's
    bool last = false;   // the client of the last hunt
  };
  // Every watched client. The first call after a damaged hunt.json also
  // pushes, once, why the marks the user expected are gone.
  std::vector<ClientRow> Clients();

  // A picture of the client's whole area for marking the analyser, taken
  // with the main window hidden; kept in memory (never on disk) for SetCrop.
  // Fails with ErrBlankSnapshot when the picture shows nothing.
  struct Snapshot {
    capture::Preview preview;
    int width = 0;  // of the picture itself, not the preview
    int height = 0;
  };
  Result<Snapshot> TakeSnapshot(const clients::Profile& client);

  // What the analyser marked at `box` of the kept snapshot reads.
  struct CropReading {
    int64_t fields = 0;  // the values read exactly
    bool readable = false;
    int64_t session_seconds = 0;
    bool party = false;  // the party analyser's layout
    int64_t lines = 0;   // the value lines that layout has
  };
  // Marks `box` (in snapshot pixels) as the client's analyser.
  Result<CropReading> SetCrop(const clients::Profile& client, const Box& box);

  // Waits for a new copy of the analyser on the clipboard, made by the user
  // in the client, and learns the client's font from it: the number of lines
  // that agree. Fails with ErrCalibrationNoCopy when none comes in time.
  Result<int> Calibrate(const clients::Profile& client);

  // Waits, as the calibration does, for a new copy of the party analyser on
  // the clipboard and splits its loot; the copy's names are kept for the
  // client's party hunts. Fails with ErrCalibrationNoCopy when none comes in
  // time, ErrNotPartyCopy when another text comes, ErrOutOfRange when its
  // figures do not fit a split.
  Result<PartyState> SplitCopy(const clients::Profile& client);

  Result<void> SetCorner(const clients::Profile& client, std::string_view corner);
  Result<void> Start(const clients::Profile& client);
  // Stops the watch; the finished hunt, if there was one.
  Result<Tracker::Finished> Stop();

  // The journals' folder.
  const std::filesystem::path& Journals() const;

  // Every capture method tried on the client side by side, with the main
  // window hidden, and what the system says about the window.
  struct Diagnosis {
    Result<uint32_t> affinity;  // its display affinity, 0 when it has none
    Rect client;                // its client area
    std::vector<capture::Probe> probes;
    double scale = 1;  // its display scale
  };
  Result<Diagnosis> Diagnose(const clients::Profile& client);

 private:
  struct Impl;
  explicit Hunting(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vantor::hunt

#endif  // VANTOR_HUNT_HUNTING_H_
