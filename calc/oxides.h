// The oxide table and the conversions between oxide weight per cent and
// cations of the amphibole formula.
#pragma once

#include "calc/state.h"

namespace pelorix {

// Fills the eleven rows: names, molecular weights (g/mol) and the oxygen and
// cation counts per formula unit of each oxide.
void InitOxideTable(OxideTableType& table);

// A formula given in cations (the eleven values sum to less than 45) becomes
// oxide weight per cent normalised to 100; weight per cent stays as it is.
// values[1..n] in OxideIndex order, changed in place.
void CationsToWtPercent(const OxideTableType& table, Vector20& values, int n);

// Cations on oxygenBasis oxygens from oxide weight per cent: wt[1..n] read,
// cat[1..n] written.
void WtPercentToCations(const OxideTableType& table, const Vector20& wt,
                        Vector20& cat, int n, double oxygenBasis);

}  // namespace pelorix
