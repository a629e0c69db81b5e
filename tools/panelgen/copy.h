// The text the game copies from a synthetic Hunt Analyser panel, for a
// session that started at a fixed time, so that a copy depends only on its
// reading.
//
// Pure functions: any thread may call them at any time.
#ifndef VANTOR_TOOLS_PANELGEN_COPY_H_
#define VANTOR_TOOLS_PANELGEN_COPY_H_

#include <string>

#include "analyser/party.h"
#include "analyser/reading.h"

namespace vantor::panelgen {

// The solo analyser's copy of the reading, monster and item lists included.
std::string SoloCopy(const analyser::Reading& reading);
// The party analyser's copy of the reading.
std::string PartyCopy(const analyser::PartyReading& reading);

}  // namespace vantor::panelgen

#endif  // VANTOR_TOOLS_PANELGEN_COPY_H_
