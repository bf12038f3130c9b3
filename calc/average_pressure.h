// The optimal (generalised least-squares) average of the three barometers.
#pragma once

#include "calc/vector20.h"

namespace pelorix {

// avP, sd and fit (all kbar but the fit) of y[1..n] weighted by the inverse
// of the leading n x n block of cov. A singular block gives not-a-number for
// all three. The sd is scaled by the fit where the fit exceeds 1.
void AveragePressure(const Matrix20& cov, const Vector20& y, double& avP, double& sd,
                     double& fit, int n, bool& singular);

// AvP, AvPSd and AvPFit at the nine TGrid temperatures: the barometers of
// each grid point (the rows of baroGrid) weighted with the covariance of the
// outputs at 600 °C.
void AveragePressureGrid(const Matrix20& outputCov, const Matrix20& baroGrid,
                         Vector20& avP, Vector20& avPSd, Vector20& avPFit,
                         bool& singular);

// The fit at a temperature tC (°C) from its values fit[0..kGridPoints - 1] at
// the TGrid temperatures: linear between them, the end value beyond them (an
// infinite tC included); not-a-number for a tC that is not a number. The
// intersection's sd and flags and the P-T diagram read the fit there.
double FitAtTemperature(const double* fit, double tC);

// The 95th percentile of chi-square with dof degrees of freedom (dof >= 1):
// for even dof from P(chi2 <= x) = 1 - exp(-x/2) sum_{j < dof/2} (x/2)^j / j!,
// for odd dof from erfc, solved for 0.95 by bisection to the last bit.
double ChiSquare95(int dof);

// The limit of a fit (the square root of the reduced chi-square) at the 95 %
// level: sqrt(ChiSquare95(dof) / dof). With three barometers and one fitted
// value, dof = 2: chi2 = -2 ln 0.05 = 5.991, and the limit is 1.73, which the
// report prints; a fit above it says that the barometers disagree by more
// than their uncertainties allow. Not-a-number for dof < 1.
double FitLimit95(int dof);

}  // namespace pelorix
