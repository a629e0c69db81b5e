#include "overlay/hud_window.h"

namespace vantor::overlay {

Result<std::unique_ptr<HudWindow>> HudWindow::Open() {
  std::unique_ptr<HudWindow> w(new HudWindow());
  RETURN_IF_ERROR(w->Start());
  return w;
}

HudWindow::~HudWindow() {
  Close();
  if (thread_.joinable()) thread_.join();
}

Result<void> HudWindow::Show(Point at, const Image& panel) {
  {
    std::lock_guard lock(mu_);
    if (closed_) return Errorf("the overlay window is closed");
    pending_ = Frame{at, panel};
    visible_ = true;
  }
  if (!Tell(Command::kApply)) return Errorf("overlay window: the window thread cannot be told");
  return Ok();
}

void HudWindow::Raise() {
  bool shown = false;
  {
    std::lock_guard lock(mu_);
    shown = visible_ && !closed_;
  }
  if (shown) Tell(Command::kRaise);
}

void HudWindow::Hide() {
  bool was = false;
  {
    std::lock_guard lock(mu_);
    was = visible_ && !closed_;
    visible_ = false;
  }
  if (was) Tell(Command::kHide);
}

void HudWindow::Close() {
  {
    std::lock_guard lock(mu_);
    if (closed_ || !system_) return;
    closed_ = true;
  }
  Tell(Command::kQuit);
}

Result<void> HudWindow::Start() {
  ASSIGN_OR_RETURN(std::shared_ptr<System> system, NewSystem());
  std::promise<Result<void>> made;
  auto ready = made.get_future();
  thread_ = std::thread(
      [s = system.get(), made = std::move(made)]() mutable { Serve(*s, std::move(made)); });
  Result<void> r = ready.get();
  if (!r) {
    thread_.join();
    return r.error();
  }
  system_ = std::move(system);
  return Ok();
}

std::optional<HudWindow::Frame> HudWindow::TakeFrame() {
  std::lock_guard lock(mu_);
  return std::exchange(pending_, std::nullopt);
}

}  // namespace vantor::overlay
