// The calibration of the equilibria and the analytical error model: the
// reaction constants with their standard deviations and correlations, the
// constants of the input standard deviations, and the convention of the
// amphibole's ferric-iron estimate. docs/uncertainty.md writes the error
// model out; docs/science.md the ferric-iron estimate.
#pragma once

#include <cstdint>

#include "calc/equilibria.h"
#include "calc/vector20.h"

namespace pelorix {

// One reaction constant per equilibrium, in the order of kEquilibria.
constexpr int kConstantCount = kEquilibriumCount;

// How an oxide's analytical sd is formed where none is given for it.
enum class OxideSdBasis : std::uint8_t {
  // The default model: OxideRelSd * c + OxideAbsSd with c the oxide's
  // cations per 23 oxygens, the number taken as an sd in weight per cent.
  kCations,
  // OxideRelSd * w + OxideAbsSd with w the oxide in weight per cent.
  kWtPercent,
};

// Analytical sds given oxide by oxide (weight per cent), slots 1..11 in
// oxide-table order; an sd counts where `given` is set.
struct OxideSds {
  Flags20 given;
  Vector20 sd;
};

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

  // Analytical error model (docs/uncertainty.md). By default an oxide's sd
  // in weight per cent is OxideRelSd * c + OxideAbsSd, c its cations per 23
  // oxygens (OxideBasis kCations), and Fe2O3 and FeO both take
  // FerricRelSd * Fe3 (cations); a garnet or plagioclase fraction x has
  // MineralRelSd * x + MineralAbsSd.
  double OxideRelSd = 0.015;
  double OxideAbsSd = 0.005;
  double FerricRelSd = 0.25;
  double MineralRelSd = 0.025;
  double MineralAbsSd = 0.005;

  // kWtPercent: OxideRelSd * w + OxideAbsSd with w in weight per cent, for
  // every oxide, Fe2O3 and FeO included.
  OxideSdBasis OxideBasis = OxideSdBasis::kCations;
  // Sds in weight per cent for single oxides, in place of the model above.
  OxideSds OxideSdGiven;
  // The split of the iron: when FerricShare is set, the ferric iron has the
  // sd s = FerricShareSd * Fe2O3 (weight per cent) and FeO moves against it
  // so that total iron is kept: V(Fe2O3) = s², V(FeO) = a² + k² s²,
  // V(FeO, Fe2O3) = -k s², k = 2 M(FeO) / M(Fe2O3) and a the sd the oxide
  // model gives FeO (its cations being the Fe2+).
  bool FerricShare = false;
  double FerricShareSd = 0;

  // The ferric-iron estimate of the amphibole.
  AmphiboleFerric Ferric = AmphiboleFerric::kMidpoint;
};

// The program's calibration: constants -12.25, -6.41, 26.17, 117.78 kJ with
// sds 2.2, 1, 1.1, 1.74 kJ and their six correlations.
const Calibration& DefaultCalibration();

// An sd of the calibration or the error model: finite and 0 or more (0
// switches its term off).
bool UsableSd(double sd);

// The smallest eigenvalue of the kConstantCount x kConstantCount correlation
// matrix of the reaction constants (ones on the diagonal, the upper triangle
// of `correlations` mirrored), by Jacobi rotations.
double SmallestCorrelationEigenvalue(const Matrix20& correlations);

// How far below 0 that eigenvalue may lie and the matrix still count as
// positive semi-definite (rounding of correlations given to a few decimals).
constexpr double kSemiDefiniteTolerance = 1e-9;

// Correlations within -1..1 whose matrix is positive semi-definite: without
// that no covariance has them, and the propagation and the Monte Carlo's
// Cholesky factor give numbers that mean nothing.
bool CorrelationsUsable(const Matrix20& correlations);

}  // namespace pelorix
