// Propagation of the analytical and calibration uncertainties to the four
// outputs: active flags, input covariance, numerical Jacobian, J V J^T.
#pragma once

#include "calc/amphibole.h"
#include "calc/calibration.h"
#include "calc/equilibria.h"
#include "calc/vector20.h"

namespace pelorix {

// The active variables (|x_i| > 1e-6) and outputs (|y_k| > 0.01) of the base
// evaluation, and the input covariance V of the 19 variables
// (docs/uncertainty.md): each oxide's sd in weight per cent from the error
// model of the calibration (by default from the formula's cations per 23
// oxygens, Fe2O3 and FeO from its ferric iron) unless `measured` (the
// analysis' own sds) or the calibration gives one for it; garnet and
// plagioclase from their own values; the reaction constants from the
// calibration with their correlations.
void BuildInputCovariance(const Vector20& x, const Vector20& y, const Vector20& cations,
                          const Calibration& calibration, Flags20& inputActive,
                          Flags20& outputActive, Matrix20& v,
                          const OxideSds* measured = nullptr);

// The forward-difference step for a variable of value x: 1e-5 when |x| is at
// most 1e-5 (an extended decimal), otherwise 0.1 % of x with its sign.
double JacobianStep(double x);

// Forward-difference Jacobian of the outputs. Each perturbed evaluation runs
// on a copy of x into scratch, so x and the base results stay intact; the
// warnings of the evaluation perturbed in variable i go to perturbedWarnings[i]
// (none for an inactive variable) when it is given. A perturbed evaluation
// that estimates ferric iron again does so by the convention `ferric`.
void NumericJacobian(const OxideTableType& table, const Vector20& x, Vector20 y0,
                     const Flags20& inputActive, const Flags20& outputActive, int n,
                     int m, Matrix20& jacobian, EvaluationResults& scratch,
                     Array20<SiteWarnings>* perturbedWarnings,
                     AmphiboleFerric ferric = AmphiboleFerric::kMidpoint);

// W = J V J^T over the leading n x n and m x m blocks.
void PropagateCov(const Matrix20& v, const Matrix20& j, Matrix20& w, int n, int m);

}  // namespace pelorix
