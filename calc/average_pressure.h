// The optimal (generalised least-squares) average of the three barometers.
#pragma once

#include "calc/vector20.h"

namespace pelorix {

// Gauss-Jordan inversion with partial pivoting of A's leading block into B;
// sets singular when a pivot's magnitude falls below 1e-6.
void InvertMatrix(Matrix20 a, Matrix20& b, int steps, int rows, int cols,
                  bool& singular);

// avP, sd and fit (all kbar but the fit) of y[1..n] weighted by the inverse
// of the leading n x n block of cov. A singular block gives not-a-number for
// all three. The sd is scaled by the fit where the fit exceeds 1.
void AveragePressure(const Matrix20& cov, const Vector20& y, double& avP, double& sd,
                     double& fit, int n, bool& singular);

// AvP, AvPSd and AvPFit at the nine TGrid temperatures: the three barometers
// of each grid point (rows 1..3 of baroCopy) weighted with the covariance of
// the outputs at 600 °C.
void AveragePressureGrid(const Matrix20& outputCov, const Matrix20& baroCopy,
                         Vector20& avP, Vector20& avPSd, Vector20& avPFit,
                         bool& singular);

}  // namespace pelorix
