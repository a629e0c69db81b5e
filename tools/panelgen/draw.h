// Laying out and drawing a synthetic Hunt Analyser panel: a dark textured
// panel with a frame, the labels on the left in the label font and the
// values right-aligned in a value font, at an integer scale.
//
// Pure functions: any thread may call them at any time; output depends only
// on the inputs (the background grain on Panel::Seed). Every result belongs
// to the caller.
#ifndef VANTOR_TOOLS_PANELGEN_DRAW_H_
#define VANTOR_TOOLS_PANELGEN_DRAW_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "analyser/party.h"
#include "analyser/reading.h"
#include "base/image.h"
#include "tools/panelgen/font.h"

namespace vantor::panelgen {

struct Line {
  std::string label;    // drawn on the left in the label font
  std::string printed;  // drawn right-aligned in the value font; may be empty
  Pixel color{220, 220, 220, 255};
  bool word = false;   // `printed` is a word, drawn in the label font
  int indent = 0;      // blank columns before the label, at scale 1
  bool crown = false;  // a leader's crown drawn in the indent
};

// A panel: its lines and how it looks.
struct Panel {
  std::vector<Line> lines;
  Font value_font = DefaultFont();
  int scale = 1;
  uint64_t seed = 1;
  bool title = true;  // a heading above a rule
  std::string title_text = "Hunt Analyser";
  bool frame = true;        // a border round the panel
  bool scroll_bar = false;  // a bar down the right side
  bool anti_alias = false;  // soft edges round the text
  // Draw a horizontal rule above these line numbers.
  std::vector<size_t> separators_before;
  int width = 184;  // at scale 1
  int pitch = 14;   // rows from one line to the next at scale 1
  // The lines the panel has room for, at least: a window sized for more
  // lines than it shows (a party analyser kept tall for members to come).
  size_t room = 0;
};

struct Rendered {
  Image picture;
  // Per line, the box round its value's ink (empty when it has no value).
  std::vector<Rect> values;
};

// The panel's picture, Scale times its size at scale 1.
Rendered Render(const Panel& panel);

// The twelve lines of the solo analyser for a reading: the session as
// "HH:MMh", the values as the game groups them, balance in green or red.
std::vector<Line> SoloLines(const analyser::Reading& reading);
// The party analyser's lines for a reading: the session, the loot type's
// word, the party's totals, then per member a name line (a crown before the
// leader's) and the member's five values indented; balances in green or red.
std::vector<Line> PartyLines(const analyser::PartyReading& reading);

// The solo analyser showing `reading`, drawn as `look` says (its Lines are
// replaced by SoloLines(reading)).
Rendered DrawSolo(const analyser::Reading& reading, Panel look = {});
// The party analyser showing `reading`, drawn as `look` says (its Lines are
// replaced by PartyLines(reading), its title by the party analyser's).
Rendered DrawParty(const analyser::PartyReading& reading, Panel look = {});

}  // namespace vantor::panelgen

#endif  // VANTOR_TOOLS_PANELGEN_DRAW_H_
