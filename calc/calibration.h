// The calibration of the equilibria and the analytical error model: the
// reaction constants with their standard deviations and correlations, and the
// constants of the input standard deviations.
#pragma once

#include "calc/equilibria.h"
#include "calc/vector20.h"

namespace pelorix {

// One reaction constant per equilibrium, in the order of kEquilibria.
constexpr int kConstantCount = kEquilibriumCount;

struct Calibration {
  // Reaction constants (kJ) of the equilibria in the order of kEquilibria,
  // slots 1..kConstantCount; they become VarVector kFirstConstant onwards.
  Vector20 ReactionConstants;
  // Their standard deviations (kJ), in the same slots.
  Vector20 ConstSd;
  // Their correlations: the upper triangle (row < column) of the leading
  // kConstantCount x kConstantCount block; the diagonal and the lower
  // triangle are zero and never read.
  Matrix20 ConstCorr;

  // Analytical error model. An oxide's sd is OxideRelSd * c + OxideAbsSd with
  // c its cations per 23 oxygens; Fe2O3 and FeO both take FerricRelSd * Fe3;
  // a garnet or plagioclase fraction x has MineralRelSd * x + MineralAbsSd.
  double OxideRelSd = 0.015;
  double OxideAbsSd = 0.005;
  double FerricRelSd = 0.25;
  double MineralRelSd = 0.025;
  double MineralAbsSd = 0.005;
};

// The program's calibration: constants -12.25, -6.41, 26.17, 117.78 kJ with
// sds 2.2, 1, 1.1, 1.74 kJ and their six correlations.
const Calibration& DefaultCalibration();

}  // namespace pelorix
