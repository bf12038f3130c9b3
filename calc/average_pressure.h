// The optimal (generalised least-squares) average of the three barometers.
#pragma once

#include "calc/state.h"

namespace pelorix {

// Gauss-Jordan inversion with partial pivoting of A's leading block into B;
// sets singular when a pivot's magnitude falls below 1e-6.
void InvertMatrix(Matrix20 a, Matrix20& b, int steps, int rows, int cols,
                  bool& singular);

// avP, sd and fit of OutVector[1..n] weighted by the inverse of OutputCov's
// leading n x n block. A singular block gives not-a-number for all three.
void AveragePressure(CalcState& state, double& avP, double& sd, double& fit, int n);

// AvP, AvPSd and AvPFit at the nine TGrid temperatures from BaroCopy.
void AveragePressureGrid(CalcState& state);

}  // namespace pelorix
