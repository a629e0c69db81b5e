// Synthetic Hunt Analyser panels for tests, benchmarks and the substitute
// game client: a dark textured panel with a frame, the labels on the left in
// a small pixel font and the values right-aligned in a given value font, at
// an integer scale, with the copy text the game would give for it.
//
// Output depends only on the inputs and the seed.
#ifndef VANTOR_TOOLS_PANELGEN_PANELGEN_H_
#define VANTOR_TOOLS_PANELGEN_PANELGEN_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "analyser/glyphs.h"
#include "analyser/reading.h"
#include "base/image.h"

namespace vantor::panelgen {

// A value glyph and where it sits: `dy` rows below the top of the digits.
// Its first and last columns hold ink, as the reader cuts glyphs to their ink.
struct PanelGlyph {
  analyser::Glyph Bitmap;
  int dy = 0;
};
// Character -> glyph. " " in a printed value is not a glyph: it widens the
// gap before the next glyph by `SpaceWidth` columns.
struct Font {
  std::map<std::string, PanelGlyph> Glyphs;
  int Gap = 1;         // blank columns between glyphs
  int SpaceWidth = 2;  // extra blank columns for a space
};

// The game's value font: the reader's default table in place, plus glyphs
// the default table lacks ("h", ".", "-", "k") for drawing.
Font DefaultFont();
// A value font drawn unlike the default: other digit shapes and sizes.
Font OtherFont();

// The reading table of a font (every glyph it draws), at a scale.
analyser::Glyphs TableOf(const Font& font, int scale = 1);
// A table with every bitmap enlarged `scale` times in both directions.
analyser::Glyphs Scaled(const analyser::Glyphs& table, int scale);

struct Line {
  std::string Label;    // drawn on the left in the label font
  std::string Printed;  // drawn right-aligned in the value font; may be empty
  Pixel Color{220, 220, 220, 255};
};

struct Panel {
  std::vector<Line> Lines;
  Font ValueFont = DefaultFont();
  int Scale = 1;
  uint64_t Seed = 1;
  bool Title = true;       // a "Hunt Analyser" heading above a rule
  bool Frame = true;       // a border round the panel
  bool ScrollBar = false;  // a bar down the right side
  bool AntiAlias = false;  // soft edges round the text
  // Draw a horizontal rule above these line numbers.
  std::vector<size_t> SeparatorsBefore;
  int Width = 184;  // at scale 1
  int Pitch = 14;   // rows from one line to the next at scale 1
};

struct Rendered {
  Image Picture;
  // Per line, the box round its value's ink (empty when it has no value).
  std::vector<Rect> Values;
};

Rendered Render(const Panel& panel);

// The twelve lines of the solo analyser for a reading: the session as
// "HH:MMh", the values as the game groups them.
std::vector<Line> SoloLines(const analyser::Reading& reading);
// The party analyser's lines: session, loot, supplies, balance, then a short
// block per member name.
std::vector<Line> PartyLines(const analyser::Reading& reading,
                             const std::vector<std::string>& members);

// The text the game copies for a solo panel of the reading, monster and item
// lists included, for a session that started at a fixed time.
std::string SoloCopy(const analyser::Reading& reading);
// The party analyser's copy: no XP lines, so never a solo copy.
std::string PartyCopy(const analyser::Reading& reading, const std::vector<std::string>& members);

// A plausible reading: all eleven values, balance = loot - supplies.
analyser::Reading RandomReading(uint64_t seed);

}  // namespace vantor::panelgen

#endif  // VANTOR_TOOLS_PANELGEN_PANELGEN_H_
