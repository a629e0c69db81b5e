#include "hunt/hud_text.h"

#include "base/strings.h"
#include "hunt/format.h"

namespace vantor::hunt {
namespace {

using overlay::HudRow;
using overlay::Tone;

std::string Recent(int64_t minutes, const std::optional<Rate>& pace) {
  if (minutes == 0 || !pace) return "";
  return Format("%lld min: %s", static_cast<long long>(minutes), RateText(pace).c_str());
}

}  // namespace

std::string_view StatusTip(std::string_view status) {
  if (status == kStatusNeedsCrop) {
    return "Marque onde fica o Hunt Analyser no app: Hunt ao vivo \u203a Marcar o Analyser.";
  }
  if (status == kStatusNoAnalyser) {
    return "N\u00e3o estou vendo o Hunt Analyser no ponto marcado. Ele est\u00e1 aberto e sem "
           "nada por cima?";
  }
  if (status == kStatusBlank) {
    return "O Windows entregou a tela do client em preto. Veja o diagn\u00f3stico no app.";
  }
  return "";
}

std::optional<overlay::HUD> HudFor(const State& state) {
  std::string_view tip = StatusTip(state.status);
  overlay::HUD out;
  out.title = kHudTitle;
  if (!state.hunt) {
    if (tip.empty()) return std::nullopt;
    out.tip = tip;
    out.tip_tone = Tone::kBad;
    return out;
  }
  const Hunt& h = *state.hunt;
  out.clock = Clock(h.last.session_seconds);
  const auto& values = h.last.values;
  auto xp = values.find("xp_per_hour");
  out.rows.push_back({"XP/h", xp != values.end() ? Money(xp->second) : "\u2014",
                      Recent(h.pace_minutes, h.pace_xp), Tone::kNeutral});
  out.rows.push_back({"Lucro/h", RateText(h.profit_per_hour), Recent(h.pace_minutes, h.pace_profit),
                      RateTone(h.profit_per_hour)});
  out.rows.push_back({"Gasto/h", RateText(h.supplies_per_hour),
                      Recent(h.pace_minutes, h.pace_supplies), Tone::kNeutral});
  if (auto balance = values.find("balance"); balance != values.end()) {
    out.rows.push_back({"Saldo", Money(balance->second), "", ValueTone(balance->second.value)});
  }
  if (!tip.empty()) {
    out.tip = tip;
    out.tip_tone = Tone::kBad;
  } else if (h.tip) {
    out.tip = h.tip->text;
    out.tip_tone = EventTone(h.tip->kind);
  }
  return out;
}

}  // namespace vantor::hunt
