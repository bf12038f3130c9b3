// Propagation of the analytical and calibration uncertainties to the four
// outputs: active flags, input covariance, numerical Jacobian, J V J^T.
#pragma once

#include "calc/state.h"

namespace pelorix {

// The reaction constants' standard deviations and correlations.
void InitConstantErrors(CalcState& state);

// InputActive, OutputActive and InputCov from the base evaluation.
void BuildInputCovariance(CalcState& state);

// The forward-difference step for a variable of value x: 1e-5 when |x| is at
// most 1e-5 (an extended decimal), otherwise 0.1 % of x with its sign.
double JacobianStep(double x);

// Forward-difference Jacobian of the outputs; each perturbed evaluation runs
// on a copy of x into scratch results, so x and the base results stay intact.
void NumericJacobian(CalcState& state, const Vector20& x, Vector20 y0,
                     const Flags20& inputActive, const Flags20& outputActive,
                     int n, int m, Matrix20& jacobian);

// W = J V J^T over the leading n x n and m x m blocks.
void PropagateCov(const Matrix20& v, const Matrix20& j, Matrix20& w, int n, int m);

// OutputSd[k] = sqrt(OutputCov[k][k]), k = 1..4.
void ComputeOutputSd(CalcState& state);

}  // namespace pelorix
