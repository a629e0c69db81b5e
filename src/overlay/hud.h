// The HUD panel as a model: what the watcher decides the panel says, before
// it is drawn.
#ifndef VANTOR_OVERLAY_HUD_H_
#define VANTOR_OVERLAY_HUD_H_

#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace vantor::overlay {

// The colour of a text. Written to JSON as its number; a value outside the
// three named ones is drawn fully transparent.
enum class Tone : int {
  kNeutral = 0,
  kGood = 1,
  kBad = 2,
};

struct HudRow {
  std::string label;
  std::string value;
  std::string recent;  // the recent change; may be empty
  overlay::Tone tone = overlay::Tone::kNeutral;
  bool operator==(const HudRow&) const = default;
};

struct HUD {
  std::string title;
  std::string clock;
  std::vector<HudRow> rows;
  std::string tip;  // empty for none
  Tone tip_tone = Tone::kNeutral;
  bool operator==(const HUD&) const = default;
};

// The corner of the client area the panel keeps to. Other texts behave as
// the top-left corner.
inline constexpr std::string_view kCornerTopLeft = "top-left";
inline constexpr std::string_view kCornerTopRight = "top-right";
inline constexpr std::string_view kCornerBottomLeft = "bottom-left";
inline constexpr std::string_view kCornerBottomRight = "bottom-right";

// {"title","clock","rows":[{"label","value","recent","tone"}],"tip","tip_tone"}
Json ToJson(const HUD& hud);

}  // namespace vantor::overlay

#endif  // VANTOR_OVERLAY_HUD_H_
