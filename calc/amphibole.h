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

// The warning test of a site fraction s: below 0.015 it writes the label and
// s as FormatFixed(s, 6, 3) to warningOut, appends word to WarningList and
// sets WarningFlag; below 0.01 s is raised to 0.01 so that no activity term
// becomes zero or negative. Both thresholds are extended-precision decimals,
// so a double of 0.015 warns. Not-a-number neither warns nor is raised.
void TestSiteFraction(double& s, const char* label, const char* word,
                      EvaluationResults& r, std::FILE* warningOut);

}  // namespace pelorix
