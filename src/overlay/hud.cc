#include "overlay/hud.h"

namespace vantor::overlay {

Json ToJson(const HUD& hud) {
  Json rows = Json::array();
  for (const Row& r : hud.Rows) {
    Json row = Json::object();
    row["label"] = r.Label;
    row["value"] = r.Value;
    row["recent"] = r.Recent;
    row["tone"] = static_cast<int>(r.Tone);
    rows.push_back(std::move(row));
  }
  Json out = Json::object();
  out["title"] = hud.Title;
  out["clock"] = hud.Clock;
  out["rows"] = std::move(rows);
  out["tip"] = hud.Tip;
  out["tip_tone"] = static_cast<int>(hud.TipTone);
  return out;
}

}  // namespace vantor::overlay
