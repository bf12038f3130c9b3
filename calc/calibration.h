// The calibration of the equilibria and the analytical error model: the
// reaction constants with their standard deviations and correlations, and the
// constants of the input standard deviations.
#pragma once

#include "calc/vector20.h"

namespace pelorix {

constexpr int kConstantCount = 4;  // P (tr-ts), P (tr-pa), P (tr-gl), T (gt-hb)

struct Calibration {
  // Reaction constants (kJ) of P (tr-ts), P (tr-pa), P (tr-gl) and T (gt-hb),
  // slots 1..4; they become VarVector 16..19.
  Vector20 ReactionConstants;
  // Their standard deviations (kJ), slots 1..4.
  Vector20 ConstSd;
  // Their correlations: the upper triangle (row < column) of the leading
  // 4 x 4 block; the diagonal and the lower triangle are zero and never read.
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
