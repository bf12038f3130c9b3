// The four equilibria: three amphibole-plagioclase-garnet barometers on the
// temperature grid and the garnet-hornblende thermometer on the pressure grid.
#pragma once

#include <cstdio>

#include "calc/state.h"

namespace pelorix {

// TGrid temperature i (kelvin) and PGrid pressure i (kbar), i = 1..9.
inline double TGrid(int i) { return 623 + 50 * i; }
inline double PGrid(int i) { return 2.5 * i - 2.5; }

// One evaluation: the amphibole formula, then the grids and BaroCopy into r
// and out[1..4]: the three pressures at 600 °C (kbar) and the thermometer's
// temperature at 5 kbar (kelvin).
void EvaluateEquilibria(const OxideTableType& table, Vector20& x, Vector20& out,
                        EvaluationResults& r, std::FILE* warningOut);

// The same evaluation computing only the grid points of out[1..4]: the
// formula, the activity terms, the barometers at 600 °C and the thermometer
// at 5 kbar (the other grid points of r are left as they were).
void EvaluateOutputs(const OxideTableType& table, Vector20& x, Vector20& out,
                     EvaluationResults& r, std::FILE* warningOut);

}  // namespace pelorix
