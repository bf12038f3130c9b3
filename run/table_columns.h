// The column vocabulary of the table import: the minerals a phase cell, a
// sheet name or a column suffix names, and what a column's header names (an
// oxide in weight per cent, total iron, an sd, the sample, group, phase or
// position column). Shared by the row converter and the format readers.
#pragma once

#include <string>
#include <string_view>

#include "calc/oxides.h"
#include "run/iron_rule.h"
#include "run/table_input.h"

namespace pelorix::tables {

// The minerals a table pairs, as the index of their spots and columns;
// kNoPhase for none (a sheet not named for one, a column without a suffix).
enum Phase : int { kAmphibole = 0, kGarnet = 1, kPlagioclase = 2, kNoPhase = -1 };
inline constexpr const char* kPhaseNames[3] = {"amphibole", "garnet", "plagioclase"};
inline constexpr const char* kPhaseShort[3] = {"amp", "gt", "pl"};

// Text in ASCII lower case: headers, phase words and extensions.
inline std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// A cell or header without the blanks and tabs around it (and a line end
// left at its end).
inline std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

// The mineral a phase cell, a sheet name or a column suffix names.
int PhaseOf(std::string_view word);

// The mineral a sheet is named for. A spreadsheet names the copies of a
// sheet "Hbl (2)", and people "Grt 2" or "Pl_3": the number does not change
// the mineral.
int SheetPhase(std::string_view name);

enum class Role {
  kIgnored, kOxide, kTotalIron, kOxideSd, kTotalIronSd, kSample, kGroup, kPhase, kPosition
};

struct ColumnRole {
  Role role = Role::kIgnored;
  int oxide = 0;           // OxideIndex for kOxide and kOxideSd
  int phase = kNoPhase;    // a wide table's suffix
  int samplePriority = 0;  // lower wins among sample columns
  bool domain = false;     // a group column named Domain: positions when its values are
};

// The priority of the Comment column among the sample columns.
constexpr int kCommentPriority = 3;

// What a header names; the options' sample and phase columns first.
ColumnRole Recognise(std::string_view header, const TableOptions& options);

// The columns of one phase: -1 where the table has none.
struct PhaseColumns {
  int oxide[kOxideCount + 1];
  int totalIron = -1;
  int oxideSd[kOxideCount + 1];  // an oxide's sd (weight per cent), read for amphibole
  int totalIronSd = -1;
  int sample = -1, samplePriority = 99;
  int group = -1;
  IronRule iron = IronRule::kAsGiven;
  PhaseColumns() {
    for (int& c : oxide) c = -1;
    for (int& c : oxideSd) c = -1;
  }
  bool AnySd() const {
    for (int i = 1; i <= kOxideCount; ++i) {
      if (oxideSd[i] >= 0) return true;
    }
    return totalIronSd >= 0;
  }
  bool Any() const {
    for (int i = 1; i <= kOxideCount; ++i) {
      if (oxide[i] >= 0) return true;
    }
    return totalIron >= 0;
  }
};

}  // namespace pelorix::tables
