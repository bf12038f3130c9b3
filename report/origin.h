// Where an analysis of a microprobe table came from: its sample and group,
// the rows that made it, the minor fractions of the mean garnet and
// plagioclase that the calculation does not use, and their formulas.
#pragma once

#include <array>
#include <string>

#include "calc/oxides.h"

namespace pelorix {

struct TableOrigin {
  std::string sample, group;
  std::string amphiboleRow;     // "12"
  std::string garnetRows;       // "14" or "14-16;20" (the rows averaged)
  std::string plagioclaseRows;
  double xMnGt = 0, xAn = 0, xOr = 0;
  // The garnet and plagioclase as paired, for the formulas table: cations on
  // 12 and 8 oxygens in CationIndex order (the garnet's iron as its
  // recalculation split it) and the garnet's end-members almandine, pyrope,
  // grossular and spessartine over Fe2+ + Mg + Ca + Mn.
  std::array<double, kOxideCount> garnetCations{}, plagioclaseCations{};
  double alm = 0, prp = 0, grs = 0, sps = 0;
};

}  // namespace pelorix
