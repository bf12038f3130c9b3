// The four equilibria: three amphibole-plagioclase-garnet barometers on the
// temperature grid and the garnet-hornblende thermometer on the pressure grid.
#pragma once

#include "calc/amphibole.h"
#include "calc/grids.h"
#include "calc/oxides.h"
#include "calc/vector20.h"

namespace pelorix {

constexpr int kVariableCount = 19;  // oxides, garnet and plagioclase, constants
constexpr int kOutputCount = 4;     // three barometers and the thermometer

// VarVector slots of the garnet and plagioclase values and of the reaction
// constants.
constexpr int kXMgGt = 12, kXCaGt = 13, kXFeGt = 14, kXAb = 15;
constexpr int kFirstConstant = 16;  // 16..19: P (tr-ts), P (tr-pa), P (tr-gl), T (gt-hb)
constexpr int kUnmatchedColumn = 20;  // slot for input columns naming no oxide

// OutVector slots: the three pressures at 600 °C (kbar) and the thermometer
// at 5 kbar (kelvin inside the calculation).
constexpr int kOutTrts = 1, kOutTrpa = 2, kOutTrgl = 3, kOutThermometer = 4;

// Everything one evaluation of an analysis computes: the amphibole formula
// with its site fractions, warnings and proportions, and the grids.
struct EvaluationResults {
  AmphiboleFormula Formula;

  // garnet and plagioclase terms (kJ) and ideal-activity terms R ln K
  // (kJ/K) of the four equilibria
  double tCaGt = 0, tMgGt = 0, tFeGt = 0, xAn = 0;
  double RlnK_trts = 0, RlnK_trpa = 0, RlnK_trgl = 0, RlnK_gthb = 0;

  Vector20 TgthbGrid;  // °C at the nine PGrid pressures
  Vector20 PtrtsGrid;  // kbar at the nine TGrid temperatures
  Vector20 PtrpaGrid;
  Vector20 PtrglGrid;
  Matrix20 BaroCopy;   // rows 1..3: the three barometer grids
};

// One evaluation: the amphibole formula, then the grids and BaroCopy into r
// and out[1..4]: the three pressures at 600 °C (kbar) and the thermometer's
// temperature at 5 kbar (kelvin). x's Fe2O3 and FeO may be rewritten by the
// ferric-iron estimate.
void EvaluateEquilibria(const OxideTableType& table, Vector20& x, Vector20& out,
                        EvaluationResults& r);

// The same evaluation computing only the grid points of out[1..4]: the
// formula, the activity terms, the barometers at 600 °C and the thermometer
// at 5 kbar (the other grid points of r are left as they were).
void EvaluateOutputs(const OxideTableType& table, Vector20& x, Vector20& out,
                     EvaluationResults& r);

}  // namespace pelorix
