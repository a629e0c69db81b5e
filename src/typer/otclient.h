// The click-based login of OTClient-based clients and the two-click field
// calibration, with the geometry and image routines behind them. These
// clients offer no keyboard way between their fields, so the login clicks
// into each field and checks on captures of the client area that the text
// landed there; when the password field is not where it was expected, it is
// looked for further down.
#ifndef VANTOR_TYPER_OTCLIENT_H_
#define VANTOR_TYPER_OTCLIENT_H_

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/image.h"
#include "clients/clients.h"
#include "typer/run.h"
#include "typer/runner.h"

namespace vantor::typer {

// A pixel counts as changed when its red, green and blue differ by more than
// this in sum: anti-aliasing and a blinking caret's neighbours stay below it.
inline constexpr int kPixelDelta = 48;
// A row with fewer changed pixels than this is noise (a caret, one stray
// pixel), not text.
inline constexpr int kMinTouched = 2;
// The tallest band that still reads as one line of text, at scale 1.
inline constexpr int kMaxLine = 64;
// Backspaces after End that empty an OTClient field of anything a user could
// have left in it.
inline constexpr int kOTClientClear = 64;
// How long the client gets to draw what it was sent before a capture.
inline constexpr std::chrono::milliseconds kLookSettle{150};
// Typed into a field and erased again to see whether the field is there; a
// wide letter, so the change is plain on any font.
inline constexpr std::string_view kProbeLetter = "W";
// The least gap between the e-mail and the password click at scale 1.
inline constexpr int kMinFieldGap = 12;

// The run of rows that changed between two captures: first and last row,
// both included. `ok`: something changed; `sure`: the answer can be relied
// on (one compact band holds most of the change, and the screen did not
// change as a whole).
struct Band {
  int y0 = 0;
  int y1 = 0;
  bool ok = false;
  bool sure = false;
  bool operator==(const Band&) const = default;
};

// The desktop's layout scale of the window when it has the ability and gives
// one above 0, else 1.
double LayoutScaleOf(const Parts& parts, Window w);

// A point recorded in the client area of `from` mapped to a client area of
// width x height at `scale`, each axis keeping its distance to the anchor's
// edge, scaled.
Point Place(Point p, const Spots& from, clients::Anchor anchor, int width, int height,
            double scale);

// The band of rows that changed between `before` and `after` within the
// columns [x0, x1).
Band ChangedBand(const ImageView& before, const ImageView& after, int x0, int x1, double scale);

// The rows, top to bottom, where the password field is probed below the
// e-mail band's last row `a1` when the expected row `tried` missed.
std::vector<int> PasswordSearch(int a1, int tried, int height, double scale);

// Fills and submits an OTClient login: clicks, clears, types and verifies on
// captures when the desktop can look (a looker). Reports field points it
// verified without a stored calibration, or found by search, to Learned.
// Needs the desktop's pointer.
Result<void> FillLoginOTClient(const Context& ctx, const Parts& parts, const Guard& in,
                               const Request& request, Window w);

// Waits for the user's click on the e-mail field, then on the password field
// of the client's login screen (each within `timeout`), calling `step` with
// "email" and "password" just before each wait. Stores nothing. Needs the
// desktop's pointer and click watcher.
Result<Spots> Calibrate(const Context& ctx, const Parts& parts, const clients::Profile& profile,
                        std::chrono::milliseconds timeout,
                        const std::function<void(const std::string& field)>& step);

}  // namespace vantor::typer

#endif  // VANTOR_TYPER_OTCLIENT_H_
