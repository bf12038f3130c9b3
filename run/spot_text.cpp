/*
 * Finds the mineral, the position and the sample in the free text of a spot's comment. Text is
 * split into words, and each word is looked up whole in fixed lists of names, ignoring ASCII case.
 * ReadComment works without a pattern and takes the first word that fits, while CommentPattern
 * takes the parts from its named groups and reads phase and position through MineralInText and
 * PositionInText, which refuse contradictory words.
 */
#include "run/spot_text.h"

#include <stdexcept>
#include <vector>

namespace pelorix {

namespace {

// Changes only ASCII letters, so the result does not depend on the locale and other bytes stay as
// they are.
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

// Runs of separators count as one and give no empty words. "Grt-1 rim" yields Grt at 0, 1 at 4 and
// rim at 6. The words are views into text, which must outlive them.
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

// Trims both ends, but unequally: '-' and '_' go only from the end, so " -5_" becomes "-5".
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

// The whole word must match, so "grt1" is no mineral while "grt-1", split by Words, gives garnet.
// Known minerals outside the three share one code, which tells them from words that name none.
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

// Repeating a position is fine, but two different ones, as in "rim core", give kUnknown, the same
// answer as for none.
SpotPosition PositionInText(std::string_view text) {
  SpotPosition found = SpotPosition::kUnknown;
  for (const Word& w : Words(text)) {
    const SpotPosition p = PositionOfWord(w.text);
    if (p == SpotPosition::kUnknown) continue;
    if (found != SpotPosition::kUnknown && found != p) return SpotPosition::kUnknown;
    found = p;
  }
  return found;
}

// Two different codes cancel out to kWordNoMineral. "bt ilm" still gives kWordOtherMineral,
// because both words have that code.
int MineralInText(std::string_view text) {
  int found = kWordNoMineral;
  for (const Word& w : Words(text)) {
    const int m = MineralOfWord(w.text);
    if (m == kWordNoMineral) continue;
    if (found != kWordNoMineral && found != m) return kWordNoMineral;
    found = m;
  }
  return found;
}

// The first mineral word wins, and the text before it is the sample: "AB-12_grt rim" gives sample
// "AB-12", word "grt" and position rim. The sample is empty when the mineral comes first. The
// position is searched for on its own, so it may stand before the mineral and is filled in even
// when the result is false.
bool ReadComment(std::string_view comment, CommentReading& reading) {
  reading = CommentReading();
  const std::vector<Word> words = Words(comment);
  for (const Word& w : words) {
    const int m = MineralOfWord(w.text);
    if (m == kWordNoMineral) continue;
    reading.mineral = m;
    reading.sample = std::string(TrimEnd(comment.substr(0, w.start)));
    reading.word = std::string(w.text);
    break;
  }
  for (const Word& w : words) {
    const SpotPosition p = PositionOfWord(w.text);
    if (p != SpotPosition::kUnknown) {
      reading.position = p;
      break;
    }
  }
  return reading.mineral != kWordNoMineral;
}

CommentPattern::CommentPattern(const std::string& pattern) {
  // std::regex has no named groups: "(?<name>" becomes "(", and the name is
  // kept with the number of its group. Groups are counted by their opening
  // parentheses, left to right, as ECMAScript numbers them.
  std::string plain;
  int group = 0;
  bool inClass = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    // An escaped character is copied with its backslash, so "\(" neither opens a group nor shifts
    // the numbering.
    if (c == '\\' && i + 1 < pattern.size()) {
      plain += c;
      plain += pattern[++i];
      continue;
    }
    if (inClass) {
      if (c == ']') inClass = false;
      plain += c;
      continue;
    }
    if (c == '[') {
      inClass = true;
      plain += c;
      continue;
    }
    if (c != '(') {
      plain += c;
      continue;
    }
    if (pattern.compare(i, 3, "(?<") == 0 && i + 3 < pattern.size() && pattern[i + 3] != '=' &&
        pattern[i + 3] != '!') {
      const std::size_t end = pattern.find('>', i + 3);
      if (end == std::string::npos) throw std::invalid_argument("a group name has no closing >");
      const std::string name = pattern.substr(i + 3, end - i - 3);
      ++group;
      if (name == "sample") sample_ = group;
      else if (name == "phase") phase_ = group;
      else if (name == "position") position_ = group;
      else throw std::invalid_argument("the group name " + name + " is not sample, phase or position");
      plain += '(';
      // Stops on the '>', which the loop's own step then passes.
      i = end;
      continue;
    }
    if (pattern.compare(i, 2, "(?") != 0) ++group;  // (?: and lookaheads capture nothing
    plain += c;
  }
  // Read takes the mineral from this group alone, so a pattern without it is refused; sample and
  // position are optional. For "(\w+) (?<phase>\w+)" phase_ is 2.
  if (phase_ == 0) {
    throw std::invalid_argument("the pattern has no group (?<phase>...) for the mineral");
  }
  try {
    regex_ = std::regex(plain, std::regex::ECMAScript);
  } catch (const std::regex_error& e) {
    throw std::invalid_argument(std::string("it is not a regular expression: ") + e.what());
  }
}

// The pattern must match the whole comment, not just a part of it. A match still returns false
// when the phase text names no mineral or conflicting ones; word then holds that text, and sample
// and position are filled from their groups.
bool CommentPattern::Read(std::string_view comment, CommentReading& reading) const {
  reading = CommentReading();
  std::match_results<std::string_view::const_iterator> m;
  if (!std::regex_match(comment.begin(), comment.end(), m, regex_)) return false;
  const std::string phase = m[phase_].str();
  reading.mineral = MineralInText(phase);
  reading.word = phase;
  if (sample_ > 0) reading.sample = std::string(TrimEnd(m[sample_].str()));
  if (position_ > 0) reading.position = PositionInText(m[position_].str());
  return reading.mineral != kWordNoMineral;
}

}  // namespace pelorix
