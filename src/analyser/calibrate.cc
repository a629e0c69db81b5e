#include "analyser/calibrate.h"

#include <algorithm>
#include <array>
#include <optional>

#include "analyser/analyser_errors.h"
#include "analyser/copy.h"
#include "analyser/cut.h"
#include "analyser/frame.h"
#include "analyser/lines.h"
#include "analyser/party.h"
#include "base/utf.h"

namespace vantor::analyser {
namespace {

// The characters of a printed value, spaces left out, one string each.
std::vector<std::string> CharactersOf(std::string_view printed) {
  std::vector<std::string> out;
  for (auto ch : SplitCharacters(printed)) {
    if (ch != " ") out.emplace_back(ch);
  }
  return out;
}

// A value line of the copy: how many lines below the session line the panel
// prints it, and its characters.
struct Wanted {
  size_t offset = 0;
  std::vector<std::string> chars;
};

// The text line taken as the session line: the one under which most copy
// lines find a line with a list of their length; the topmost among equals.
std::pair<size_t, int> BestAnchor(const std::vector<std::array<GlyphList, kLevelCount>>& lines,
                                  const std::vector<Wanted>& wanted) {
  size_t best = 0;
  int best_score = -1;
  for (size_t k = 0; k < lines.size(); ++k) {
    int score = 0;
    for (const auto& w : wanted) {
      if (k + w.offset >= lines.size()) continue;
      for (const auto& list : lines[k + w.offset]) {
        if (list.size() == w.chars.size()) {
          ++score;
          break;
        }
      }
    }
    if (score > best_score) {
      best = k;
      best_score = score;
    }
  }
  return {best, std::max(best_score, 0)};
}

// The vote and the learned table, completed from the base, before the
// verifying read (which differs between the analysers).
Result<Calibration> Learn(const ImageView& image, const std::vector<Wanted>& wanted,
                          const Glyphs& base) {
  std::vector<std::array<GlyphList, kLevelCount>> lines;
  for (const auto& line : FindTextLines(image)) lines.push_back(LineGlyphs(image, line));
  auto [anchor, score] = BestAnchor(lines, wanted);
  if (score < kMinFields) return ErrWindowNotFound;

  // Per copy line, the first level that cut exactly as many glyphs as it prints.
  std::vector<const GlyphList*> chosen(wanted.size(), nullptr);
  for (size_t j = 0; j < wanted.size(); ++j) {
    if (anchor + wanted[j].offset >= lines.size()) continue;
    for (const auto& list : lines[anchor + wanted[j].offset]) {
      if (list.size() == wanted[j].chars.size()) {
        chosen[j] = &list;
        break;
      }
    }
  }
  Ballots box;
  for (size_t j = 0; j < wanted.size(); ++j) {
    if (!chosen[j]) continue;
    for (size_t i = 0; i < wanted[j].chars.size(); ++i) {
      box.Vote(wanted[j].chars[i], (*chosen[j])[i].bitmap);
    }
  }
  auto learned = box.Elect();

  int agreeing = 0;
  for (size_t j = 0; j < wanted.size(); ++j) {
    if (!chosen[j]) continue;
    bool agrees = true;
    for (size_t i = 0; i < wanted[j].chars.size() && agrees; ++i) {
      auto e = std::find_if(learned.begin(), learned.end(),
                            [&](const auto& x) { return x.first == wanted[j].chars[i]; });
      agrees = e != learned.end() && e->second == (*chosen[j])[i].bitmap;
    }
    agreeing += agrees;
  }
  if (agreeing < kMinFields) return ErrMismatch;

  Calibration out;
  for (const auto& [ch, bitmap] : learned) out.glyphs[ch] = GlyphFromKey(bitmap);
  for (const auto& [ch, glyph] : base) {
    if (out.glyphs.contains(ch)) continue;
    std::string key = glyph.Key();
    bool taken =
        std::any_of(learned.begin(), learned.end(), [&](const auto& x) { return x.second == key; });
    if (!taken) out.glyphs[ch] = glyph;
  }
  out.lines = agreeing;
  return out;
}

}  // namespace

void Ballots::Vote(const std::string& ch, const std::string& bitmap) {
  auto c = std::find_if(chars_.begin(), chars_.end(), [&](const auto& x) { return x.ch == ch; });
  if (c == chars_.end()) c = chars_.insert(chars_.end(), Candidate{ch, {}});
  auto b = std::find_if(c->list.begin(), c->list.end(),
                        [&](const Ballot& x) { return x.bitmap == bitmap; });
  if (b == c->list.end()) {
    c->list.push_back({bitmap, 1});
  } else {
    ++b->votes;
  }
}

std::vector<std::pair<std::string, std::string>> Ballots::Elect() const {
  struct Winner {
    const std::string* ch;
    const Ballot* best;
  };
  std::vector<Winner> winners;
  for (const auto& c : chars_) {
    const Ballot* best = nullptr;
    for (const auto& b : c.list) {
      if (!best || b.votes > best->votes) best = &b;  // the first seen among equals
    }
    if (best) winners.push_back({&c.ch, best});
  }
  std::stable_sort(winners.begin(), winners.end(),
                   [](const Winner& a, const Winner& b) { return a.best->votes > b.best->votes; });
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& w : winners) {
    bool taken = std::any_of(out.begin(), out.end(),
                             [&](const auto& e) { return e.second == w.best->bitmap; });
    if (!taken) out.emplace_back(*w.ch, w.best->bitmap);
  }
  return out;
}

Result<Calibration> Calibrate(const ImageView& image, std::string_view copy, const Glyphs& base) {
  std::vector<CopyLine> copied = CopyLines(copy);
  if (copied.size() != kFields.size() + 1) return ErrCopyUnreadable;
  // The copy's lines are the panel's, one below the other from the session.
  std::vector<Wanted> wanted;
  for (const auto& line : copied) wanted.push_back({wanted.size(), CharactersOf(line.printed)});
  ASSIGN_OR_RETURN(Calibration out, Learn(image, wanted, base));
  auto check = Read(image, out.glyphs);
  if (!check || check->verified != true) return ErrMismatch;
  return out;
}

Result<Calibration> CalibrateParty(const ImageView& image, std::string_view copy,
                                   const Glyphs& base) {
  ASSIGN_OR_RETURN(ParsedPartyCopy parsed, ParsePartyCopy(copy));
  // Below the session the panel prints the loot type's word, the totals,
  // then per member a name line and the member's values; only values teach.
  std::vector<Wanted> wanted;
  wanted.push_back({0, CharactersOf(parsed.printed.session)});
  size_t offset = 2;
  for (const auto& printed : parsed.printed.totals)
    wanted.push_back({offset++, CharactersOf(printed)});
  for (const auto& member : parsed.printed.members) {
    ++offset;  // the name line
    for (const auto& printed : member) wanted.push_back({offset++, CharactersOf(printed)});
  }
  ASSIGN_OR_RETURN(Calibration out, Learn(image, wanted, base));
  auto check = ReadParty(image, out.glyphs);
  if (!check || !check->reading.consistent) return ErrMismatch;
  out.party = true;
  return out;
}

Result<Calibration> CalibrateAny(const ImageView& image, std::string_view copy,
                                 const Glyphs& base) {
  if (IsPartyCopy(copy)) return CalibrateParty(image, copy, base);
  return Calibrate(image, copy, base);
}

}  // namespace vantor::analyser
