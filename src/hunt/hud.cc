#include "hunt/hud.h"

#include "base/strings.h"
#include "hunt/format.h"

namespace vantor::hunt {
namespace {

using overlay::Row;
using overlay::Tone;

std::string recent(int64_t minutes, const std::optional<Rate>& pace) {
  if (minutes == 0 || !pace) return "";
  return Format("%lld min: %s", static_cast<long long>(minutes), rate(pace).c_str());
}

}  // namespace

std::string_view statusTip(std::string_view status) {
  if (status == StatusNeedsCrop) {
    return "Marque onde fica o Hunt Analyser no app: Hunt ao vivo \u203a Marcar o Analyser.";
  }
  if (status == StatusNoAnalyser) {
    return "N\u00e3o estou vendo o Hunt Analyser no ponto marcado. Ele est\u00e1 aberto e sem "
           "nada por cima?";
  }
  if (status == StatusBlank) {
    return "O Windows entregou a tela do client em preto. Veja o diagn\u00f3stico no app.";
  }
  return "";
}

std::optional<overlay::HUD> HUD(const State& state) {
  std::string_view tip = statusTip(state.Status);
  overlay::HUD out;
  out.Title = hudTitle;
  if (!state.Hunt) {
    if (tip.empty()) return std::nullopt;
    out.Tip = tip;
    out.TipTone = Tone::Bad;
    return out;
  }
  const Hunt& h = *state.Hunt;
  out.Clock = clock(h.Last.SessionSeconds);
  const auto& values = h.Last.Values;
  auto xp = values.find("xp_per_hour");
  out.Rows.push_back({"XP/h", xp != values.end() ? money(xp->second) : "\u2014",
                      recent(h.PaceMinutes, h.PaceXP), Tone::Neutral});
  out.Rows.push_back({"Lucro/h", rate(h.ProfitPerHour), recent(h.PaceMinutes, h.PaceProfit),
                      rateTone(h.ProfitPerHour)});
  out.Rows.push_back(
      {"Gasto/h", rate(h.SuppliesPerHour), recent(h.PaceMinutes, h.PaceSupplies), Tone::Neutral});
  if (auto balance = values.find("balance"); balance != values.end()) {
    out.Rows.push_back({"Saldo", money(balance->second), "", valueTone(balance->second.Value)});
  }
  if (!tip.empty()) {
    out.Tip = tip;
    out.TipTone = Tone::Bad;
  } else if (h.Tip) {
    out.Tip = h.Tip->Text;
    out.TipTone = eventTone(h.Tip->Kind);
  }
  return out;
}

}  // namespace vantor::hunt
