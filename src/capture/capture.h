// Pictures of a game client's window: taken from the screen as displayed, or
// from the window's own painting (even when covered); the method that gave a
// usable picture is remembered per capturer. Also the diagnosis that tries
// both side by side and the JPEG previews shown on the page.
#ifndef VANTOR_CAPTURE_CAPTURE_H_
#define VANTOR_CAPTURE_CAPTURE_H_

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/image.h"
#include "desktop/desktop.h"
#include "desktop/window.h"

namespace vantor::capture {

// "screen" or "window".
using Method = std::string;
inline const Method kScreen = "screen";
inline const Method kWindow = "window";

struct Probe {
  Method method;
  bool blank = false;
  std::chrono::nanoseconds took{0};
  std::string error;  // empty on success
  Image snapshot;
};

struct Preview {
  std::vector<uint8_t> jpeg;
  double scale = 1;  // preview width / source width
};

// One capture of the window's client area (`area` in screen coordinates, as
// ClientRect gives it) by one method. The image's coordinates are client-area
// coordinates.
Result<Image> Grab(desktop::Window w, const Rect& area, const Method& method);
// One capture of a part of the client area only: `part` in client-area
// coordinates, cut to the area; the image's (0, 0) is the part's top-left.
// Only the part's pixels are copied and converted (on Windows the window's
// own painting is drawn whole and cut, which is all PrintWindow can do).
// Fails when the part lies outside the area.
Result<Image> GrabPart(desktop::Window w, const Rect& area, const Rect& part, const Method& method);

// What the captures are for, which decides the method tried first.
enum class Purpose : int {
  // The login's look at the client: "screen", the cheaper one.
  kLogin = 1,
  // The live hunt: the method that never sees the HUD drawn over the client
  // (FirstMethod).
  kHunt = 2,
};

// The method a capturer for `purpose` tries first, on this system. For the
// hunt: on X11 the window's own contents, which the HUD above it is not part
// of (X has no way to leave a window out of a copy of the screen); on
// Windows the screen, since the HUD window asks to be left out of screen
// copies.
Method FirstMethod(Purpose purpose);

class Capturer {
 public:
  // Tries "screen" first until a capture shows it fails.
  Capturer() = default;
  // Tries FirstMethod(purpose) first until a capture shows it fails.
  explicit Capturer(Purpose purpose) : preferred_(FirstMethod(purpose)) {}
  // Tries `first` first until a capture shows it fails.
  explicit Capturer(Method first) : preferred_(std::move(first)) {}

  // The preferred method first; the other one when that fails or is blank.
  // Both blank: the blank picture of the first, without error.
  Result<Image> Capture(desktop::Window w, const Rect& area);
  // The same for a part of the client area (GrabPart).
  Result<Image> CapturePart(desktop::Window w, const Rect& area, const Rect& part);
  // One probe per method, "screen" first; leaves the preference alone.
  std::vector<Probe> Diagnose(desktop::Window w, const Rect& area);
  Method Preferred() const;

 private:
  mutable std::mutex mu_;
  Method preferred_;  // empty: "screen"
};

// The login's look at a client window (desktop::Looker): its client area
// through a capturer of its own, whose remembered method serves the login
// alone; a capture that shows nothing is refused with ErrBlankCapture. The
// click-based clients' field search checks these.
inline const Error ErrBlankCapture = NewSentinel("client capture is blank");
std::shared_ptr<desktop::Looker> NewLooker(std::shared_ptr<desktop::Pointer> pointer);

// Shrinks `src` into `dst` (any size) with approximate bilinear
// interpolation, replacing dst's pixels.
void ScaleBilinear(const ImageView& src, Image& dst);

// A baseline JPEG (quality 82) of the image, shrunk to `max_width` when wider.
Result<Preview> NewPreview(const ImageView& image, int max_width);

}  // namespace vantor::capture

#endif  // VANTOR_CAPTURE_CAPTURE_H_
