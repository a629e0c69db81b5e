// Synthetic Hunt Analyser panels for tests, benchmarks and the substitute
// game client: the panel picture for a reading (draw.h, in the fonts of
// font.h), the copy text the game would give for it (copy.h), and plausible
// readings to show (readings.h). This header brings in all of them.
//
// Output depends only on the inputs and the seed; any thread may call any
// function at any time.
#ifndef VANTOR_TOOLS_PANELGEN_PANELGEN_H_
#define VANTOR_TOOLS_PANELGEN_PANELGEN_H_

#include "tools/panelgen/copy.h"
#include "tools/panelgen/draw.h"
#include "tools/panelgen/font.h"
#include "tools/panelgen/readings.h"

#endif  // VANTOR_TOOLS_PANELGEN_PANELGEN_H_
