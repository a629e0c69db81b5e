// The HUD's own window: borderless, above the game, never focused, left out
// of task lists, and transparent to the mouse, so every click reaches the
// game below. It lives on a thread of its own; Show and Hide only hand that
// thread a frame or a request, so the watcher never waits for the window
// system.
//
// Threads: Show, Hide and Close may be called from any thread, at the same
// time; the window thread applies them in the order they were made. The
// object owns its thread and window; its end closes the window and waits for
// the thread.
#ifndef VANTOR_OVERLAY_WINDOW_H_
#define VANTOR_OVERLAY_WINDOW_H_

#include <memory>

#include "base/error.h"
#include "base/image.h"
#include "overlay/render.h"

namespace vantor::overlay {

class Window {
 public:
  // Starts the window thread and waits until it has made the (hidden)
  // window. Fails with "overlay window was not created", a line break and
  // the system's reason.
  static Result<std::unique_ptr<Window>> Open();
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Shows `panel` (alpha-premultiplied RGBA, as Render gives it) with its
  // top-left corner at the screen point `at`, above every other window.
  // Replaces a frame handed over earlier and not yet on screen. Fails only
  // when the window thread cannot be told (then the frame waits for the
  // next Show).
  Result<void> Show(Point at, const Image& panel);
  // Hides the window if a Show came since the last Hide.
  void Hide();
  // Destroys the window and ends its thread; later calls do nothing.
  void Close();

  // The system's handle of the window (an X window id, an HWND), for tests.
  uintptr_t Handle() const;

  struct Impl;

 private:
  explicit Window(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vantor::overlay

#endif  // VANTOR_OVERLAY_WINDOW_H_
