// The fonts of a synthetic Hunt Analyser panel: value fonts (the one the game
// draws numbers in, and one drawn unlike it) and the small pixel font of the
// labels, with the reading tables the analyser would need for a value font.
//
// Plain values and pure functions: any thread may call them at any time;
// every call returns a new font or table that belongs to the caller.
#ifndef VANTOR_TOOLS_PANELGEN_FONT_H_
#define VANTOR_TOOLS_PANELGEN_FONT_H_

#include <map>
#include <string>
#include <vector>

#include "analyser/glyphs.h"

namespace vantor::panelgen {

// A glyph and where it sits: `dy` rows below the top of the line's tallest
// glyphs (the digits in a value font, the capitals in the label font). Its
// first and last columns hold ink, as the reader cuts glyphs to their ink.
struct PanelGlyph {
  analyser::Glyph bitmap;
  int dy = 0;
};
// Character -> glyph. " " in a printed value is not a glyph: it widens the
// gap before the next glyph by `space_width` columns.
struct Font {
  std::map<std::string, PanelGlyph> glyphs;
  int gap = 1;          // blank columns between glyphs
  int space_width = 2;  // extra blank columns for a space
  // Drawn for a character the font lacks, so that a fixture's mistake shows
  // instead of vanishing.
  analyser::Glyph missing{std::vector<std::string>(8, std::string(5, '#'))};
};

// The game's value font: the reader's default table in place, plus glyphs
// the default table lacks ("h", ".", "-", "k") for drawing.
Font DefaultFont();
// A value font drawn unlike the default: other digit shapes and sizes.
Font OtherFont();
// The labels' font: capitals and ascenders seven rows tall, the x-height
// five, descenders two more; the letters of every label the panels print.
// Labels are never read, so their font needs no reading table.
Font LabelFont();

// The reading table of a font (every glyph it draws), at a scale.
analyser::Glyphs TableOf(const Font& font, int scale = 1);
// A table with every bitmap enlarged `scale` times in both directions.
analyser::Glyphs Scaled(const analyser::Glyphs& table, int scale);

}  // namespace vantor::panelgen

#endif  // VANTOR_TOOLS_PANELGEN_FONT_H_
