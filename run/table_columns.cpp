/*
 * Decides from text alone what a table's column or sheet holds. Recognise tests a lower-cased
 * header in a fixed order: the columns named in the options, a mineral suffix, the sample, group,
 * position and phase names, and last the oxides with their units, total-iron and sd marks. What
 * matches nothing becomes kIgnored. Suffixes and sheet names both go through PhaseOf, which relies
 * on the word list of run/spot_text.h.
 */
#include "run/table_columns.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "run/spot_text.h"

namespace pelorix::tables {

// Other minerals such as "ilm" become kNoPhase just as unknown words do, so callers cannot tell
// the two apart.
int PhaseOf(std::string_view word) {
  const int m = MineralOfWord(Trim(word));
  return m == kWordAmphibole || m == kWordGarnet || m == kWordPlagioclase ? m : kNoPhase;
}

int SheetPhase(std::string_view name) {
  std::string_view n = Trim(name);
  const int phase = PhaseOf(n);
  if (phase != kNoPhase) return phase;
  // A number in parentheses: in "Grt (2)" the "(" is at 4 of 7 characters, the digit passes and
  // "Grt " is left. "Grt ()" and "Grt (a)" give kNoPhase.
  if (!n.empty() && n.back() == ')') {
    const std::size_t open = n.rfind('(');
    if (open == std::string_view::npos || open + 2 >= n.size()) return kNoPhase;
    for (std::size_t k = open + 1; k + 1 < n.size(); ++k) {
      if (n[k] < '0' || n[k] > '9') return kNoPhase;
    }
    n = n.substr(0, open);
  } else {
    const std::size_t end = n.size();
    while (!n.empty() && n.back() >= '0' && n.back() <= '9') n.remove_suffix(1);
    // Without a trailing number there is nothing new to try, since the whole name has failed
    // above.
    if (n.size() == end) return kNoPhase;
  }
  while (!n.empty() && (n.back() == ' ' || n.back() == '_' || n.back() == '-')) n.remove_suffix(1);
  return PhaseOf(n);
}

namespace {

// A header's name without blanks, underscores and hyphens, in lower case.
std::string Squeezed(std::string_view text) {
  std::string out;
  for (char c : Lower(text)) {
    if (c != ' ' && c != '_' && c != '-' && c != '\t') out.push_back(c);
  }
  return out;
}

// What follows an oxide's formula in a header: units and punctuation only.
bool IsDecoration(std::string_view rest) {
  std::string d;
  for (char c : Lower(rest)) {
    if (c != ' ' && c != '_' && c != '(' && c != ')' && c != '[' && c != ']' && c != '.' &&
        c != '-' && c != '/') {
      d.push_back(c);
    }
  }
  return d.empty() || d == "wt%" || d == "wt" || d == "mass%" || d == "mass" || d == "%" ||
         d == "pct" || d == "wtpct" || d == "weight%" || d == "wt%oxide" || d == "oxide";
}

// An sd's mark after an oxide's name ("_sd", " sd", " 1s", "(1s)"), taken
// off rest with the separators before it; false when rest has none.
bool TakeSdMark(std::string_view& rest) {
  std::string_view t = rest;
  while (!t.empty() && (t.front() == ' ' || t.front() == '_' || t.front() == '(' ||
                        t.front() == '-')) {
    t.remove_prefix(1);
  }
  for (std::string_view mark : {"sd", "1s"}) {
    // A letter after the mark means a longer word: "sd)" counts and leaves ")", "sdev" does not.
    // Only lower-case letters are tested, so rest must be lower-cased already.
    if (t.substr(0, mark.size()) == mark &&
        (t.size() == mark.size() || !(t[mark.size()] >= 'a' && t[mark.size()] <= 'z'))) {
      t.remove_prefix(mark.size());
      rest = t;
      return true;
    }
  }
  return false;
}

}  // namespace

ColumnRole Recognise(std::string_view header, const TableOptions& options) {
  ColumnRole r;
  const std::string_view h = Trim(header);
  const std::string lower = Lower(h);
  // The columns named in the options are compared whole and before any built-in name, so they win
  // even where a mineral suffix would be split off.
  if (!options.phaseColumn.empty() && lower == Lower(Trim(options.phaseColumn))) {
    r.role = Role::kPhase;
    return r;
  }
  if (!options.sampleColumn.empty() && lower == Lower(Trim(options.sampleColumn))) {
    r.role = Role::kSample;
    return r;
  }
  // A wide table's suffix: "SiO2_Gt", "Sample_ID_Amp".
  std::string base = lower;
  const std::size_t cut = lower.find_last_of("_ ");
  // Only a suffix naming a mineral is cut: "sio2_gt" becomes "sio2" with garnet, while "sample_id"
  // stays whole.
  if (cut != std::string::npos && cut > 0) {
    const int phase = PhaseOf(std::string_view(lower).substr(cut + 1));
    if (phase != kNoPhase) {
      r.phase = phase;
      base = lower.substr(0, cut);
    }
  }
  const std::string key = Squeezed(base);
  static const char* const kSampleNames[] = {"sample", "sampleid", "samplename", "comment",
                                             "name"};
  // The position in the list becomes samplePriority, from 0 for "sample" to 4 for "name"; the
  // bound 5 must follow the list's length.
  for (int k = 0; k < 5; ++k) {
    if (key == kSampleNames[k]) {
      r.role = Role::kSample;
      r.samplePriority = k;
      return r;
    }
  }
  if (key == "group" || key == "domain") {
    r.role = Role::kGroup;
    r.domain = key == "domain";
    return r;
  }
  // With a mineral suffix, as in "zone_gt", this test and the next are passed over and the column
  // ends as kIgnored.
  if (r.phase == kNoPhase && (key == "position" || key == "pos" || key == "zone" ||
                              key == "location" || key == "spottype" || key == "texture")) {
    r.role = Role::kPosition;
    return r;
  }
  if (r.phase == kNoPhase && (key == "phase" || key == "mineral" || key == "min")) {
    r.role = Role::kPhase;
    return r;
  }
  // An oxide's sd: "±SiO2", "+/-SiO2" (or "SiO2 sd", "SiO2_sd", "SiO2 1s",
  // below).
  bool sd = false;
  for (std::string_view mark : {std::string_view("\xC2\xB1"), std::string_view("+/-")}) {
    if (base.compare(0, mark.size(), mark) == 0) {
      sd = true;
      base.erase(0, mark.size());
      // When only blanks are left the search gives npos, which std::min turns into the full
      // length.
      base.erase(0, std::min(base.size(), base.find_first_not_of(' ')));
    }
  }
  // Fe2O3 before FeO, whose name is not a prefix of it but whose decorations
  // are looser (FeOt, FeO*).
  static const std::pair<const char*, int> kFormulas[] = {
      {"fe2o3", Fe2O3}, {"cr2o3", Cr2O3}, {"al2o3", Al2O3}, {"na2o", Na2O}, {"sio2", SiO2},
      {"tio2", TiO2},   {"mno", MnO},     {"mgo", MgO},     {"cao", CaO},   {"k2o", K2O},
      {"feo", FeO}};
  for (const auto& [formula, index] : kFormulas) {
    const std::string_view f = formula;
    if (base.compare(0, f.size(), f) != 0) continue;
    std::string_view rest = std::string_view(base).substr(f.size());
    bool total = false;
    bool sdHere = sd;
    if (index == FeO) {
      std::string_view t = rest;
      while (!t.empty() && (t.front() == ' ' || t.front() == '_' || t.front() == '(')) {
        t.remove_prefix(1);
      }
      auto startsWith = [&t](std::string_view p) { return t.substr(0, p.size()) == p; };
      // The longer mark goes first: taking "tot" off "feototal" would leave "al", which is no
      // decoration.
      if (startsWith("total")) {
        total = true, t.remove_prefix(5);
      } else if (startsWith("tot")) {
        total = true, t.remove_prefix(3);
      } else if (startsWith("*")) {
        // A bare "t" counts only when no letter follows, as in "feot" or "feot wt%".
        total = true, t.remove_prefix(1);
      } else if (startsWith("t") && (t.size() == 1 || !(t[1] >= 'a' && t[1] <= 'z'))) {
        total = true, t.remove_prefix(1);
      }
      if (total) rest = t;
    }
    if (!sdHere) sdHere = TakeSdMark(rest);
    // No formula here is the start of another, so after one has matched the remaining entries
    // cannot.
    if (!IsDecoration(rest)) break;
    r.role = total ? (sdHere ? Role::kTotalIronSd : Role::kTotalIron)
                   : (sdHere ? Role::kOxideSd : Role::kOxide);
    r.oxide = index;
    return r;
  }
  r.role = Role::kIgnored;
  // A header such as "notes_gt" has set the phase from its suffix, so it is cleared again.
  r.phase = kNoPhase;
  return r;
}

}  // namespace pelorix::tables
