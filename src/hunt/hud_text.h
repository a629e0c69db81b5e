// What the HUD panel says for a watcher state.
#ifndef VANTOR_HUNT_HUD_TEXT_H_
#define VANTOR_HUNT_HUD_TEXT_H_

#include <optional>
#include <string_view>

#include "hunt/records.h"
#include "overlay/hud.h"

namespace vantor::hunt {

inline constexpr std::string_view kHudTitle = "Vantor \u00b7 ao vivo";

// The advice shown for a status that keeps the hunt from being read; empty
// for the others.
std::string_view StatusTip(std::string_view status);

// The player's own part of a party's split, as its HUD row: "Você recebe
// VALOR" (good), "Você paga VALOR" (bad) or "Você está quite"; none when the
// player is not known.
std::optional<overlay::HudRow> PlayerRow(const PartyState& party);

// The panel for a state, or none when there is nothing to show (no hunt and
// nothing to advise).
std::optional<overlay::HUD> HudFor(const State& state);

}  // namespace vantor::hunt

#endif  // VANTOR_HUNT_HUD_TEXT_H_
