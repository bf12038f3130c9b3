// What the text of a microprobe export says of a spot: its mineral, its
// position in the rock (garnet rim or core, matrix or inclusion) and, in a
// comment the probe's operator typed ("GH12 grt rim 3", "GH12-Hbl-5",
// "5-1_pl_2"), its sample. docs/import.md ("Positions", "Raw exports")
// describes the rules.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace pelorix {

enum class SpotPosition : std::uint8_t { kUnknown, kRim, kCore, kMantle, kMatrix, kInclusion };

// "rim", "core", "mantle", "matrix", "inclusion"; "" for kUnknown.
const char* PositionName(SpotPosition position);

// The minerals a word names: these three take part in the calculation.
constexpr int kWordAmphibole = 0, kWordGarnet = 1, kWordPlagioclase = 2;
// Another mineral of the rock (ilm, bt, qtz ...), whose spots take no part.
constexpr int kWordOtherMineral = 3;
constexpr int kWordNoMineral = -1;

// The mineral of one word, in any case: amp, amph, amphibole, hbl, hb,
// hornblende; grt, gt, garnet; pl, plag, plagioclase; or one of the usual
// names and abbreviations of the other minerals of an amphibolite.
int MineralOfWord(std::string_view word);

// The position of one word: rim, core, mantle, matrix, inclusion (incl).
SpotPosition PositionOfWord(std::string_view word);

// The position a text names as a whole word (words split at blanks, "-" and
// "_"): "garnet rim", "Rim 2", "incl_3"; kUnknown when it names none, or two
// that differ.
SpotPosition PositionInText(std::string_view text);

// The mineral a text names as a whole word, as PositionInText; kWordNoMineral
// for none or two that differ.
int MineralInText(std::string_view text);

// What a comment says of its spot.
struct CommentReading {
  int mineral = kWordNoMineral;  // kWord... above
  SpotPosition position = SpotPosition::kUnknown;
  std::string sample;  // the text before the mineral word, as written, trimmed
  std::string word;    // the mineral word as written ("grt", "Hbl", "ilm")
};

// Reads a comment by its words: the first word naming a mineral gives the
// mineral and ends the sample, which is the text before it trimmed of blanks
// and separators at its end ("5-1_pl_2" gives "5-1"); a position word
// anywhere gives the position. False when no word names a mineral.
bool ReadComment(std::string_view comment, CommentReading& reading);

class UserPattern;

// --comment-pattern: a regular expression (run/pattern.h) with the named
// groups sample, phase and position, (?<sample>...) and so on, at least phase.
class CommentPattern {
 public:
  // Raises std::invalid_argument saying what is wrong with the pattern.
  explicit CommentPattern(const std::string& pattern);
  ~CommentPattern();
  // The whole comment must match; false when it does not, or when its phase
  // group names no mineral.
  bool Read(std::string_view comment, CommentReading& reading) const;

 private:
  std::unique_ptr<UserPattern> pattern_;
};

}  // namespace pelorix
