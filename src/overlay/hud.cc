#include "overlay/hud.h"

namespace vantor::overlay {

Json ToJson(const HUD& hud) {
  Json rows = Json::array();
  for (const HudRow& r : hud.rows) {
    Json row = Json::object();
    row["label"] = r.label;
    row["value"] = r.value;
    row["recent"] = r.recent;
    row["tone"] = static_cast<int>(r.tone);
    rows.push_back(std::move(row));
  }
  Json out = Json::object();
  out["title"] = hud.title;
  out["clock"] = hud.clock;
  out["rows"] = std::move(rows);
  out["tip"] = hud.tip;
  out["tip_tone"] = static_cast<int>(hud.tip_tone);
  return out;
}

}  // namespace vantor::overlay
