#include "hunt/hud_text.h"

#include "base/strings.h"
#include "hunt/format.h"
#include "hunt/party_hunt.h"

namespace vantor::hunt {
namespace {

using overlay::HudRow;
using overlay::Tone;

std::string Recent(int64_t minutes, const std::optional<Rate>& pace) {
  if (minutes == 0 || !pace) return "";
  return Format("%lld min: %s", static_cast<long long>(minutes), RateText(pace).c_str());
}

void SoloRows(const Hunt& h, std::vector<HudRow>& rows) {
  const auto& values = h.last.values;
  auto xp = values.find("xp_per_hour");
  rows.push_back({"XP/h", xp != values.end() ? Money(xp->second) : "\u2014",
                  Recent(h.pace_minutes, h.pace_xp), Tone::kNeutral});
  rows.push_back({"Lucro/h", RateText(h.profit_per_hour), Recent(h.pace_minutes, h.pace_profit),
                  RateTone(h.profit_per_hour)});
  rows.push_back({"Gasto/h", RateText(h.supplies_per_hour), Recent(h.pace_minutes, h.pace_supplies),
                  Tone::kNeutral});
  if (auto balance = values.find("balance"); balance != values.end()) {
    rows.push_back({"Saldo", Money(balance->second), "", ValueTone(balance->second.value)});
  }
}

// The party's rows: its balance per hour, the share, and what the player
// receives or pays when the title names a member.
void PartyRows(const Hunt& h, const PartyState& party, std::vector<HudRow>& rows) {
  rows.push_back({"Party/h", RateText(h.profit_per_hour), Recent(h.pace_minutes, h.pace_profit),
                  RateTone(h.profit_per_hour)});
  if (party.split) {
    rows.push_back({"Cada um", Compact(party.split->share), "", ValueTone(party.split->share)});
  } else {
    rows.push_back({"Cada um", "\u2014", "", Tone::kNeutral});
  }
  if (auto player = PlayerRow(party)) rows.push_back(std::move(*player));
}

}  // namespace

std::optional<overlay::HudRow> PlayerRow(const PartyState& party) {
  auto part = PlayerPart(party);
  if (!part) return std::nullopt;
  // A part paid is shown as its amount: no part is the most negative value,
  // which has no magnitude of its own (each is a sum of amounts).
  if (*part > 0) return HudRow{"Voc\u00ea recebe", Compact(*part), "", Tone::kGood};
  if (*part < 0) return HudRow{"Voc\u00ea paga", Compact(-*part), "", Tone::kBad};
  return HudRow{"Voc\u00ea est\u00e1 quite", "", "", ValueTone(0)};
}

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
  if (state.party) {
    PartyRows(h, *state.party, out.rows);
  } else {
    SoloRows(h, out.rows);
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
