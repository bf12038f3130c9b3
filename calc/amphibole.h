// The amphibole formula: cations on 23 oxygens, the ferric-iron estimate, the
// site fractions with their warnings, and the end-member proportions.
#pragma once

#include <cstdio>

#include "calc/state.h"

namespace pelorix {

// x: the VarVector (oxides 1..11 in weight per cent); entries 5 (Fe2O3) and
// 6 (FeO) are rewritten when ferric iron is estimated. Warnings go to
// warningOut as text without line breaks and into r.WarningList.
void RecalculateAmphibole(const OxideTableType& table, Vector20& x,
                          EvaluationResults& r, std::FILE* warningOut);

}  // namespace pelorix
