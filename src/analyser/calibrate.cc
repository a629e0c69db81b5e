#include "analyser/calibrate.h"

#include <algorithm>
#include <array>
#include <optional>

#include "analyser/analyser_errors.h"
#include "analyser/copy.h"
#include "analyser/cut.h"
#include "analyser/frame.h"
#include "analyser/lines.h"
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

// The text line taken as the session line: the one under which most copy
// lines find a line with a list of their length; the topmost among equals.
std::pair<size_t, int> BestAnchor(const std::vector<std::array<GlyphList, kLevelCount>>& lines,
                                  const std::vector<std::vector<std::string>>& wanted) {
  size_t best = 0;
  int best_score = -1;
  for (size_t k = 0; k < lines.size(); ++k) {
    int score = 0;
    for (size_t j = 0; j < wanted.size() && k + j < lines.size(); ++j) {
      for (const auto& list : lines[k + j]) {
        if (list.size() == wanted[j].size()) {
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
  std::vector<std::vector<std::string>> wanted;
  for (const auto& line : copied) wanted.push_back(CharactersOf(line.printed));

  std::vector<std::array<GlyphList, kLevelCount>> lines;
  for (const auto& line : FindTextLines(image)) lines.push_back(LineGlyphs(image, line));
  auto [anchor, score] = BestAnchor(lines, wanted);
  if (score < kMinFields) return ErrWindowNotFound;

  // Per copy line, the first level that cut exactly as many glyphs as it prints.
  std::vector<const GlyphList*> chosen(wanted.size(), nullptr);
  for (size_t j = 0; j < wanted.size() && anchor + j < lines.size(); ++j) {
    for (const auto& list : lines[anchor + j]) {
      if (list.size() == wanted[j].size()) {
        chosen[j] = &list;
        break;
      }
    }
  }
  Ballots box;
  for (size_t j = 0; j < wanted.size(); ++j) {
    if (!chosen[j]) continue;
    for (size_t i = 0; i < wanted[j].size(); ++i) box.Vote(wanted[j][i], (*chosen[j])[i].bitmap);
  }
  auto learned = box.Elect();

  int agreeing = 0;
  for (size_t j = 0; j < wanted.size(); ++j) {
    if (!chosen[j]) continue;
    bool agrees = true;
    for (size_t i = 0; i < wanted[j].size() && agrees; ++i) {
      auto e = std::find_if(learned.begin(), learned.end(),
                            [&](const auto& x) { return x.first == wanted[j][i]; });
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
  auto check = Read(image, out.glyphs);
  if (!check || check->verified != true) return ErrMismatch;
  out.lines = agreeing;
  return out;
}

}  // namespace vantor::analyser
