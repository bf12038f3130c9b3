/*
 * Settles the iron columns in two steps: the choice depends only on which columns exist, so it can
 * be made once and then applied to the values of each analysis.
 */
#include "run/iron_rule.h"

namespace pelorix {

IronRule ChooseIronRule(bool hasFeO, bool hasFe2O3, bool hasTotal) {
  if (!hasTotal) return IronRule::kAsGiven;
  if (hasFeO) return IronRule::kTotalIgnored;
  return hasFe2O3 ? IronRule::kTotalLessFerric : IronRule::kTotalAsFeO;
}

double FerricAsFerrous(const OxideTableType& table) {
  // Two FeO per Fe2O3.
  return 2 * table[FeO].molWeight / table[Fe2O3].molWeight;
}

double FerrousIron(IronRule rule, double feo, double fe2o3, double total) {
  switch (rule) {
    case IronRule::kAsGiven:
    case IronRule::kTotalIgnored: return feo;
    case IronRule::kTotalAsFeO: return total;
    // With a total of 10 and 5 of Fe2O3 this leaves 10 - 0.89981 * 5 = 5.501 of FeO.
    case IronRule::kTotalLessFerric: return total - FerricAsFerrous(OxideTable()) * fe2o3;
  }
  return feo;
}

}  // namespace pelorix
