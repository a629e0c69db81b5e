#include "shell/hunt_system.h"
#include "shell/hunt_calls.h"

namespace vantor::shell {
namespace {

// The system's desktop as the live hunt needs it. The system's desktop is
// thread-safe, so the watcher's loop and the call workers share it.
class SystemHuntDesktop final : public HuntDesktop {
 public:
  explicit SystemHuntDesktop(const desktop::Parts& system)
      : d_(system.desktop), pointer_(system.pointer), layout_(system.layout) {}

  Result<desktop::Window> FindWindow(const clients::Profile& p) override {
    return d_->FindWindow(p);
  }
  Result<Rect> ClientRect(desktop::Window w) override {
    if (!pointer_) return Errorf("this desktop has no client areas");
    return pointer_->ClientRect(w);
  }
  desktop::Window Foreground() override { return d_->Foreground(); }
  // The screen's pixels for one of the client's layout pixels at 96 dpi:
  // the DPI it draws for, times what the system stretches that by. A
  // DPI-aware client at 150 % draws for 144 dpi unstretched; one that knows
  // nothing of DPI draws for 96 and is stretched by 1.5. Both come to 1.5.
  double Scale(desktop::Window w) override {
    return (layout_ ? layout_->LayoutScale(w) : 1) * WindowDpiScale(w);
  }
  Result<uint32_t> Affinity(desktop::Window w) override { return WindowAffinity(w); }
  Result<std::string> ReadClipboard() override { return d_->ReadClipboard(); }

 private:
  std::shared_ptr<desktop::Desktop> d_;
  std::shared_ptr<desktop::Pointer> pointer_;
  std::shared_ptr<desktop::LayoutScaler> layout_;
};

// A capturer of the hunt's own: the method that works for the game's window
// while hunting is remembered apart from the login's.
class SystemHuntCapturer final : public HuntCapturer {
 public:
  Result<Image> Capture(desktop::Window w, const Rect& area) override {
    return capturer_.Capture(w, area);
  }
  std::vector<capture::Probe> Diagnose(desktop::Window w, const Rect& area) override {
    return capturer_.Diagnose(w, area);
  }

 private:
  capture::Capturer capturer_{HuntCaptureMethod()};
};

}  // namespace

HuntParts SystemHuntParts(const desktop::Parts& system) {
  HuntParts parts;
  parts.desktop = std::make_shared<SystemHuntDesktop>(system);
  parts.capturer = std::make_shared<SystemHuntCapturer>();
  // parts.hud stays empty: the hunting object opens the system's HUD window
  // when the watcher first shows it.
  return parts;
}

}  // namespace vantor::shell
