// The party panel reader on arbitrary small images (grey_panel.h: a width, a
// glyph table, grey pixels).
// fuzz/options/analyser_party_read_fuzz keeps inputs to about the size of the
// seeds: the lines of a one-member party panel, tightly set and cropped to
// the names and values. Whatever the image, a party frame has members, is
// consistent only with every line read and the numbers adding up, and the
// reader of either panel agrees with the solo and party readers.
#include <cstdint>
#include <cstdlib>
#include <variant>

#include "analyser/analyser_errors.h"
#include "analyser/frame.h"
#include "fuzz/grey_panel.h"

using namespace vantor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto panel = GreyPanelOf(data, size);
  if (!panel) return 0;
  const ImageView view = panel->image.View();
  auto party = analyser::ReadParty(view, *panel->table);
  auto either = analyser::ReadPanel(view, *panel->table);
  auto solo = analyser::Read(view, *panel->table);
  if (either.has_value() != solo.has_value()) std::abort();
  if (!party) {
    if (!Is(party.error(), analyser::ErrNotPartyPanel)) std::abort();
    if (either && std::get_if<analyser::Reading>(&*either) == nullptr) std::abort();
    if (either && std::get<analyser::Reading>(*either) != *solo) std::abort();
    return 0;
  }
  if (!either || std::get_if<analyser::PartyFrame>(&*either) == nullptr) std::abort();
  if (std::get<analyser::PartyFrame>(*either) != *party) std::abort();
  const analyser::PartyReading& r = party->reading;
  if (r.members.empty() || party->unread < 0) std::abort();
  if (r.session_seconds < 0 || r.session_seconds % 60 != 0) std::abort();
  if (r.consistent != (party->unread == 0 && analyser::PartyAddsUp(r))) std::abort();
  if (!r.loot_type.empty()) std::abort();
  for (const auto& m : r.members) {
    if (!m.name.empty() || m.leader) std::abort();
  }
  return 0;
}
