/*
 * Turns free text about a spot into a mineral and a position by cutting it into words and looking
 * each up, in any case, in fixed lists. ReadComment takes the first hit of each kind from the
 * words of the whole comment. CommentPattern instead lets a regular expression cut out the parts
 * and hands them to MineralInText and PositionInText, which reject words that contradict each
 * other.
 */
#include "run/spot_text.h"

#include <stdexcept>
#include <vector>

#include "run/pattern.h"

namespace pelorix {

namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == '-' || c == '_'; }

// The words of a text with where each starts.
struct Word {
  std::size_t start;
  std::string_view text;
};

// Runs of separators count as one and no empty word is returned. The words are views into text,
// which must outlive them.
std::vector<Word> Words(std::string_view text) {
  std::vector<Word> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsSeparator(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !IsSeparator(text[i])) ++i;
    if (i > start) words.push_back({start, text.substr(start, i - start)});
  }
  return words;
}

// The front loses only blanks and tabs, so a sample name keeps a leading "-" or "_" unless the
// text is nothing but separators.
std::string_view TrimEnd(std::string_view text) {
  while (!text.empty() && IsSeparator(text.back())) text.remove_suffix(1);
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  return text;
}

}  // namespace

const char* PositionName(SpotPosition position) {
  switch (position) {
    case SpotPosition::kRim: return "rim";
    case SpotPosition::kCore: return "core";
    case SpotPosition::kMantle: return "mantle";
    case SpotPosition::kMatrix: return "matrix";
    case SpotPosition::kInclusion: return "inclusion";
    case SpotPosition::kUnknown: break;
  }
  return "";
}

// Only whole words match: "grt" is found, "grt1" is not. ReadComment stops at the first word known
// here, so a new abbreviation can cut short the sample of comments that hold it earlier.
int MineralOfWord(std::string_view word) {
  const std::string w = Lower(word);
  if (w == "amp" || w == "amph" || w == "amphibole" || w == "hbl" || w == "hb" ||
      w == "hornblende") {
    return kWordAmphibole;
  }
  if (w == "grt" || w == "gt" || w == "garnet") return kWordGarnet;
  if (w == "pl" || w == "plag" || w == "plagioclase") return kWordPlagioclase;
  static const char* const kOthers[] = {
      "ilm", "ilmenite", "bt", "bio", "biotite", "qz", "qtz", "quartz", "ep", "epi", "epidote",
      "czo", "zo", "clinozoisite", "chl", "chlorite", "ms", "mu", "musc", "muscovite", "cpx",
      "opx", "px", "pyroxene", "ttn", "tit", "sph", "titanite", "sphene", "rt", "rut",
      "rutile", "mag", "mt", "magnetite", "ap", "apatite", "zrn", "zircon", "cal", "cc",
      "calcite", "kfs", "ksp", "st", "staurolite", "ky", "kyanite", "sil", "sillimanite",
      "crd", "cord", "cordierite", "scp", "scap", "scapolite", "mnz", "monazite", "aln",
      "allanite", "py", "pyrite", "po", "pyrrhotite", "ccp", "chalcopyrite", "hem", "hematite"};
  for (const char* other : kOthers) {
    if (w == other) return kWordOtherMineral;
  }
  return kWordNoMineral;
}

SpotPosition PositionOfWord(std::string_view word) {
  const std::string w = Lower(word);
  if (w == "rim") return SpotPosition::kRim;
  if (w == "core") return SpotPosition::kCore;
  if (w == "mantle") return SpotPosition::kMantle;
  if (w == "matrix") return SpotPosition::kMatrix;
  if (w == "inclusion" || w == "incl") return SpotPosition::kInclusion;
  return SpotPosition::kUnknown;
}

SpotPosition PositionInText(std::string_view text) {
  SpotPosition found = SpotPosition::kUnknown;
  for (const Word& w : Words(text)) {
    const SpotPosition p = PositionOfWord(w.text);
    if (p == SpotPosition::kUnknown) continue;
    // A repeated position is accepted, as in "rim-rim", but "core-rim" gives kUnknown.
    if (found != SpotPosition::kUnknown && found != p) return SpotPosition::kUnknown;
    found = p;
  }
  return found;
}

int MineralInText(std::string_view text) {
  int found = kWordNoMineral;
  for (const Word& w : Words(text)) {
    const int m = MineralOfWord(w.text);
    if (m == kWordNoMineral) continue;
    // The other minerals share one code, so "ilm rt" still gives kWordOtherMineral, whereas "grt
    // ilm" is a conflict.
    if (found != kWordNoMineral && found != m) return kWordNoMineral;
    found = m;
  }
  return found;
}

bool ReadComment(std::string_view comment, CommentReading& reading) {
  reading = CommentReading();
  const std::vector<Word> words = Words(comment);
  for (const Word& w : words) {
    const int m = MineralOfWord(w.text);
    if (m == kWordNoMineral) continue;
    reading.mineral = m;
    // In "5-1_pl_2" the word "pl" starts at 4, so the cut "5-1_" is trimmed to "5-1". A comment
    // that opens with its mineral gives an empty sample.
    reading.sample = std::string(TrimEnd(comment.substr(0, w.start)));
    reading.word = std::string(w.text);
    break;
  }
  // A second pass, so that the position may also stand before the mineral. The first one wins
  // here, without the conflict rule of PositionInText, and it is set even when the result is
  // false.
  for (const Word& w : words) {
    const SpotPosition p = PositionOfWord(w.text);
    if (p != SpotPosition::kUnknown) {
      reading.position = p;
      break;
    }
  }
  return reading.mineral != kWordNoMineral;
}

// The pattern's groups, in this order.
constexpr std::size_t kSampleGroup = 0, kPhaseGroup = 1, kPositionGroup = 2;

CommentPattern::CommentPattern(const std::string& pattern) {
  try {
    // The names stand in the order of kSampleGroup, kPhaseGroup and kPositionGroup, which index
    // the matched groups in Read; change both together.
    pattern_ = std::make_unique<UserPattern>(pattern,
                                             std::initializer_list<std::string_view>{
                                                 "sample", "phase", "position"},
                                             UserPattern::Extent::kWhole);
  } catch (const std::invalid_argument& e) {
    throw std::invalid_argument(std::string("the pattern ") + e.what());
  }
  if (!pattern_->HasGroup(kPhaseGroup)) {
    throw std::invalid_argument("the pattern has no group (?<phase>...) for the mineral");
  }
}

// Defined here because deleting through the unique_ptr needs the complete UserPattern, which the
// header only declares.
CommentPattern::~CommentPattern() = default;

bool CommentPattern::Read(std::string_view comment, CommentReading& reading) const {
  reading = CommentReading();
  std::vector<UserPattern::Group> groups;
  if (!pattern_->Match(comment, groups)) return false;
  const std::string phase(groups[kPhaseGroup].text);
  reading.mineral = MineralInText(phase);
  // This is the whole phase text, not one word of it, and it stays set when it names no mineral.
  reading.word = phase;
  reading.sample = std::string(TrimEnd(groups[kSampleGroup].text));
  reading.position = PositionInText(groups[kPositionGroup].text);
  return reading.mineral != kWordNoMineral;
}

}  // namespace pelorix
