// Learning the glyph table of the user's screen from one image of the panel
// and the copy text taken at the same moment.
//
// Calibrate is a pure function of its arguments: any thread may call it at
// any time, and the image and text need only live for the call. A ballots
// box belongs to one caller at a time.
#ifndef VANTOR_ANALYSER_CALIBRATE_H_
#define VANTOR_ANALYSER_CALIBRATE_H_

#include <string>
#include <string_view>
#include <vector>

#include "analyser/glyphs.h"
#include "base/error.h"
#include "base/image.h"

namespace vantor::analyser {

// The least number of copy lines that must fit the image, and agree after
// the vote.
inline constexpr int kMinFields = 6;

struct Calibration {
  analyser::Glyphs glyphs;  // the learned table, completed from the base table
  // Copy lines that agree with it: 6 to 12 for the solo analyser, up to
  // four and five a member for the party one.
  int lines = 0;
  bool party = false;  // learned from the party analyser and its copy
};

// Pairs every glyph the reader cuts with the character the copy says stands
// there, votes, and keeps the result only when reading the image with it
// gives loot, supplies and balance that add up. The copy must be the solo
// analyser's. Errors: ErrCopyUnreadable, ErrWindowNotFound, ErrMismatch; on
// error nothing is learned.
Result<Calibration> Calibrate(const ImageView& image, std::string_view copy, const Glyphs& base);
// The same from the party analyser and its copy, kept only when the party
// panel read with the learned table is consistent. Errors: ErrNotPartyCopy
// (also for a solo copy), ErrWindowNotFound, ErrMismatch.
Result<Calibration> CalibrateParty(const ImageView& image, std::string_view copy,
                                   const Glyphs& base);
// Either: a party copy calibrates as CalibrateParty, any other text as
// Calibrate.
Result<Calibration> CalibrateAny(const ImageView& image, std::string_view copy, const Glyphs& base);

// The voting, open to tests.
struct Ballot {
  std::string bitmap;  // key form
  int votes = 0;
};
class Ballots {
 public:
  void Vote(const std::string& ch, const std::string& bitmap);
  // Character -> bitmap key, no bitmap under two characters: the more voted
  // character keeps a contested bitmap, the first voted among equals.
  std::vector<std::pair<std::string, std::string>> Elect() const;

 private:
  struct Candidate {
    std::string ch;
    std::vector<Ballot> list;  // in the order their bitmaps were first seen
  };
  std::vector<Candidate> chars_;  // in the order of their first vote
};

}  // namespace vantor::analyser

#endif  // VANTOR_ANALYSER_CALIBRATE_H_
