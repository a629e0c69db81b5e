// The live hunt's side of the shell: the hunt objects made at start-up (the
// settings, the watcher, the HUD window opened on first use, the journals
// folder, the snapshots kept for marking) and the eleven hunt calls the page
// drives them with. None of it needs pairing or an open vault.
//
// Threads: the calls run on their own workers; the watcher pushes its state
// from its loop. Hunting's methods may be called from any thread.
#ifndef VANTOR_SHELL_HUNT_CALLS_H_
#define VANTOR_SHELL_HUNT_CALLS_H_

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/image.h"
#include "base/tasks.h"
#include "capture/capture.h"
#include "desktop/desktop.h"
#include "hunt/records.h"
#include "hunt/settings.h"
#include "hunt/watcher.h"
#include "shell/calls.h"
#include "shell/links.h"

namespace vantor::shell {

// The desktop as the live hunt sees it: the watcher's needs plus the
// clipboard (an analyser copy for the calibration) and the window's display
// affinity (a window may ask the system to leave it out of captures).
class HuntDesktop : public hunt::WatchDesktop {
 public:
  // 0 where the system has no such setting.
  virtual Result<uint32_t> Affinity(desktop::Window w) = 0;
  virtual Result<std::string> ReadClipboard() = 0;
};

// Captures for the watcher, and every method side by side for the diagnosis.
class HuntCapturer : public hunt::WatchCapturer {
 public:
  virtual std::vector<capture::Probe> Diagnose(desktop::Window w, const Rect& area) = 0;
};

// The main window as the hunt calls move it.
class HuntWindow {
 public:
  virtual ~HuntWindow() = default;
  // Hides the main window / shows it again in front. Called from a worker,
  // directly on the window.
  virtual void Hide() = 0;
  virtual void Show() = 0;
  // The content size; dispatched onto the UI thread.
  virtual void SetSize(int width, int height) = 0;
};

struct HuntParts {
  std::shared_ptr<HuntDesktop> desktop;
  std::shared_ptr<HuntCapturer> capturer;
  // The HUD; when null, the system's overlay window, opened on first show.
  std::shared_ptr<hunt::Overlay> hud;
  // The __hunt push; called from the watcher's loop and from huntStop.
  std::function<void(const hunt::State&)> push;
  // The clock; the system's when empty.
  std::function<WallTime()> now;
  // Timings; tests shorten them.
  std::chrono::nanoseconds every = hunt::kTickEvery;
  std::chrono::nanoseconds calibration_wait = std::chrono::seconds(90);
  std::chrono::nanoseconds clipboard_poll = std::chrono::milliseconds(400);
  std::chrono::nanoseconds snapshot_settle = std::chrono::milliseconds(300);
};

// The live hunt's desktop over the system's, and a capturer of its own.
HuntParts SystemHuntParts(const desktop::Parts& system);
// Parts for a system without one: every call that needs the desktop or a
// capture fails with `why`, and the rest of the app runs as ever.
HuntParts UnavailableHuntParts(Error why);

// The hunt side of the shell, one per process.
class Hunting {
 public:
  // Loads "hunt.json" from `folder` (a damaged file is set aside and the
  // hunt starts without settings; the first huntClients tells the page) and
  // keeps the journals in `folder`/hunts.
  // `tasks` holds the watcher's loop and must outlive the object.
  static Result<std::unique_ptr<Hunting>> New(const std::filesystem::path& folder, HuntParts parts,
                                              Tasks& tasks);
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
  Result<Snapshot> TakeSnapshot(const clients::Profile& client, HuntWindow& window);

  // What the analyser marked at `box` of the kept snapshot reads.
  struct CropReading {
    int64_t fields = 0;
    bool readable = false;
    int64_t session_seconds = 0;
  };
  // Marks `box` (in snapshot pixels) as the client's analyser.
  Result<CropReading> SetCrop(const clients::Profile& client, const hunt::Box& box);

  // Waits for a new copy of the analyser on the clipboard, made by the user
  // in the client, and learns the client's font from it: the number of lines
  // that agree. Fails with ErrCalibrationNoCopy when none comes in time.
  Result<int> Calibrate(const clients::Profile& client);

  Result<void> SetCorner(const clients::Profile& client, std::string_view corner);
  Result<void> Start(const clients::Profile& client);
  // Stops the watch; the finished hunt, if there was one.
  Result<hunt::Tracker::Finished> Stop();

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
  Result<Diagnosis> Diagnose(const clients::Profile& client, HuntWindow& window);

 private:
  struct Impl;
  explicit Hunting(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

struct HuntCalls {
  std::shared_ptr<Hunting> hunting;
  std::shared_ptr<HuntWindow> window;
  // Opens the register link and the journals folder; writes the hunt
  // summary to the clipboard.
  std::shared_ptr<Desktop> desktop;
  SiteRule site;
};

// Adds the 11 hunt calls to a table.
void AddHuntCalls(CallTable& table, HuntCalls calls);

}  // namespace vantor::shell

#endif  // VANTOR_SHELL_HUNT_CALLS_H_
