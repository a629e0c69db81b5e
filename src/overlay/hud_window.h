// The HUD's own window: borderless, above the game, never focused, left out
// of task lists, and transparent to the mouse, so every click reaches the
// game below. It lives on a thread of its own; Show and Hide only hand that
// thread a frame or a request, so the watcher never waits for the window
// system. What both systems share is in hud_window.cc; each system's window
// in hud_window_linux.cc and hud_window_win.cc.
//
// Threads: Show, Raise, Hide and Close may be called from any thread, at the same
// time; the window thread applies them in the order they were made. The
// object owns its thread and window; its end closes the window and waits for
// the thread.
#ifndef VANTOR_OVERLAY_HUD_WINDOW_H_
#define VANTOR_OVERLAY_HUD_WINDOW_H_

#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "base/error.h"
#include "base/image.h"
#include "overlay/render.h"

namespace vantor::overlay {

class HudWindow {
 public:
  // Starts the window thread and waits until it has made the (hidden)
  // window. Fails with "overlay window was not created", a line break and
  // the system's reason.
  static Result<std::unique_ptr<HudWindow>> Open();
  ~HudWindow();
  HudWindow(const HudWindow&) = delete;
  HudWindow& operator=(const HudWindow&) = delete;

  // Shows `panel` (alpha-premultiplied RGBA, as Render gives it) with its
  // top-left corner at the screen point `at`, above every other window.
  // Replaces a frame handed over earlier and not yet on screen. Fails only
  // when the window thread cannot be told (then the frame waits for the
  // next Show).
  Result<void> Show(Point at, const Image& panel);
  // Puts the window shown last above the others again, as it is: a window
  // manager that raises the game's frame covers it otherwise.
  void Raise();
  // Hides the window if a Show came since the last Hide.
  void Hide();
  // Destroys the window and ends its thread; later calls do nothing.
  void Close();

  // The system's handle of the window (an X window id, an HWND), for tests.
  uintptr_t Handle() const;

  // The system's window and its way of being woken, made and served on the
  // window thread.
  struct System;

 private:
  struct Frame {
    Point at;
    Image panel;
  };
  // What the other threads hand the window thread.
  enum class Command : char { kApply = 's', kRaise = 'r', kHide = 'h', kQuit = 'q' };

  HudWindow() = default;
  // The frame the window thread is to show, taken; none when a later Apply
  // took it first.
  std::optional<Frame> TakeFrame();

  // Makes the window on a thread of its own and returns once it is made
  // (or, having failed, the thread ended).
  Result<void> Start();

  // The system's half. NewSystem makes what the window thread will need;
  // Serve, on that thread, makes the window, reports to `made`, then serves
  // commands until told to quit; Tell hands it one command, false when it
  // cannot be told.
  Result<std::shared_ptr<System>> NewSystem();
  static void Serve(System& system, std::promise<Result<void>> made);
  bool Tell(Command command);

  std::mutex mu_;
  std::optional<Frame> pending_;  // guarded by mu_
  bool visible_ = false;          // guarded by mu_
  bool closed_ = false;           // guarded by mu_
  // Shared, so that this half holds the system's half without knowing it.
  std::shared_ptr<System> system_;
  std::thread thread_;
};

}  // namespace vantor::overlay

#endif  // VANTOR_OVERLAY_HUD_WINDOW_H_
