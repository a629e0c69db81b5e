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
  Neutral = 0,
  Good = 1,
  Bad = 2,
};

struct Row {
  std::string Label;
  std::string Value;
  std::string Recent;  // the recent change; may be empty
  overlay::Tone Tone = overlay::Tone::Neutral;
  bool operator==(const Row&) const = default;
};

struct HUD {
  std::string Title;
  std::string Clock;
  std::vector<Row> Rows;
  std::string Tip;  // empty for none
  Tone TipTone = Tone::Neutral;
  bool operator==(const HUD&) const = default;
};

// The corner of the client area the panel keeps to. Other texts behave as
// the top-left corner.
inline constexpr std::string_view CornerTopLeft = "top-left";
inline constexpr std::string_view CornerTopRight = "top-right";
inline constexpr std::string_view CornerBottomLeft = "bottom-left";
inline constexpr std::string_view CornerBottomRight = "bottom-right";

// {"title","clock","rows":[{"label","value","recent","tone"}],"tip","tip_tone"}
Json ToJson(const HUD& hud);

}  // namespace vantor::overlay

#endif  // VANTOR_OVERLAY_HUD_H_
