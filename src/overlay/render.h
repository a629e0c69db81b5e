// Drawing the HUD panel into an image, choosing where on the screen it goes,
// and the byte order the layered window takes.
#ifndef VANTOR_OVERLAY_RENDER_H_
#define VANTOR_OVERLAY_RENDER_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/image.h"
#include "overlay/hud.h"

namespace vantor::overlay {

// Layout in pixels at scale 1; each is multiplied by the scale and rounded.
inline constexpr int kBaseWidth = 300;
inline constexpr int kPad = 10;
inline constexpr int kTitleHeight = 22;
inline constexpr int kLineHeight = 18;
inline constexpr int kValueColumn = 112;
inline constexpr int kRecentRight = 10;
inline constexpr int kTipLines = 2;
inline constexpr int kCornerRadius = 6;
inline constexpr int kBorderWidth = 1;
inline constexpr double kFacePixels = 12.5;

// Straight-alpha colours of the panel.
inline constexpr Pixel kPanelFill{34, 28, 23, 224};
inline constexpr Pixel kPanelEdge{107, 85, 61, 255};
inline constexpr Pixel kBrass{224, 154, 74, 255};
inline constexpr Pixel kParchment{243, 236, 225, 255};
inline constexpr Pixel kFaded{180, 165, 146, 255};
inline constexpr Pixel kMoss{124, 211, 140, 255};
inline constexpr Pixel kBlood{240, 132, 138, 255};

// The panel as an alpha-premultiplied RGBA image, 300 x scale wide. A scale
// of 0 or less (or not a number) counts as 1; one above 64 is refused. The
// faces for a scale are built once and kept; building them can fail.
Result<Image> Render(const HUD& hud, double scale);

// The screen point for the panel's top-left corner: the preferred corner of
// the client area, else the first of top-left, top-right, bottom-left,
// bottom-right where the panel keeps off `avoid`; the preferred one when
// every corner overlaps it.
Point Place(const Rect& client, int width, int height, const Rect& avoid, std::string_view corner,
            int margin);

// Blue, green, red, alpha per pixel, rows top to bottom, no padding.
std::vector<uint8_t> BGRA(const Image& image);

// The advance width of a text in whole pixels, in the regular or bold face at
// a scale (for tests of what fits).
enum class Weight : int { kRegular = 1, kBold = 2 };
Result<int> TextWidth(double scale, Weight weight, std::string_view text);
// The tip's lines as Render lays them out.
Result<std::vector<std::string>> TipLines(double scale, std::string_view tip);

}  // namespace vantor::overlay

#endif  // VANTOR_OVERLAY_RENDER_H_
