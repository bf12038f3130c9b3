// Where an analysis of a microprobe table came from: its sample and group,
// the rows that made it, and the minor fractions of the mean garnet and
// plagioclase that the calculation does not use.
#pragma once

#include <string>

namespace pelorix {

struct TableOrigin {
  std::string sample, group;
  std::string amphiboleRow;     // "12"
  std::string garnetRows;       // "14" or "14-16;20" (the rows averaged)
  std::string plagioclaseRows;
  double xMnGt = 0, xAn = 0, xOr = 0;
};

}  // namespace pelorix
