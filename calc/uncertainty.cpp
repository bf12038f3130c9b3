#include "calc/uncertainty.h"

#include <cmath>

#include "calc/equilibria.h"

namespace pelorix {

void InitConstantErrors(CalcState& state) {
  // Standard deviations (kJ) of the reaction constants of P (tr-ts),
  // P (tr-pa), P (tr-gl) and T (gt-hb), and their correlations.
  const double sd[4] = {2.2, 1, 1.1, 1.74};
  for (int i = 1; i <= 4; ++i) state.ConstSd[i] = sd[i - 1];
  state.ConstCorr = Matrix20{};
  state.ConstCorr(1, 2) = 0.61;
  state.ConstCorr(1, 3) = 0.83;
  state.ConstCorr(1, 4) = -0.4;
  state.ConstCorr(2, 3) = 0.65;
  state.ConstCorr(2, 4) = -0.35;
  state.ConstCorr(3, 4) = -0.43;
}

void BuildInputCovariance(CalcState& state) {
  const Vector20& x = state.VarVector;
  for (int i = 1; i <= kVariableCount; ++i) {
    state.InputActive[i] = static_cast<long double>(std::fabs(x[i])) > 1e-6L;
  }
  for (int k = 1; k <= kOutputCount; ++k) {
    state.OutputActive[k] = static_cast<long double>(std::fabs(state.OutVector[k])) > 0.01L;
  }

  Matrix20& V = state.InputCov;
  V = Matrix20{};
  // Oxides: the error model works on the formula's cations per 23 oxygens.
  for (int i : {1, 2, 3, 4, 7, 8, 9, 10, 11}) {
    const double t = 0.015 * state.Cations[i] + 0.005;
    V(i, i) = t * t;
  }
  // Fe2O3 and FeO both take a quarter of the ferric iron as their sd.
  const double ferric = 0.25 * state.Cations[Fe3];
  V(5, 5) = ferric * ferric;
  V(6, 6) = ferric * ferric;
  for (int i = 12; i <= 15; ++i) {
    const double t = 0.025 * x[i] + 0.005;
    V(i, i) = t * t;
  }
  const Vector20& s = state.ConstSd;
  for (int i = 16; i <= 19; ++i) {
    V(i, i) = s[i - 15] * s[i - 15];
    for (int j = i + 1; j <= 19; ++j) {
      V(i, j) = s[i - 15] * s[j - 15] * state.ConstCorr(i - 15, j - 15);
      V(j, i) = V(i, j);
    }
  }
}

double JacobianStep(double x) {
  return static_cast<long double>(std::fabs(x)) <= 1e-5L ? 1e-5 : 0.001 * x;
}

void NumericJacobian(CalcState& state, const Vector20& x, Vector20 y0,
                     const Flags20& inputActive, const Flags20& outputActive,
                     int n, int m, Matrix20& jacobian) {
  for (int i = 1; i <= n; ++i) {
    if (!inputActive[i]) continue;
    const double h = JacobianStep(x[i]);
    // The perturbed evaluation works on a copy: it may rewrite Fe2O3 and FeO.
    Vector20 xp = x;
    xp[i] = x[i] + h;
    Vector20 yp = y0;
    EvaluateOutputs(state.OxideTable, xp, yp, state.JacobianScratch, state.WarningOutput);
    for (int k = 1; k <= m; ++k) {
      if (!outputActive[k]) continue;
      const double d = yp[k] - y0[k];
      const long double magnitude = std::fabs(y0[k]);
      const long double ref = magnitude > 1e-9L ? magnitude : 1e-9L;
      if (static_cast<long double>(std::fabs(d)) < 1e-6L * ref) {
        jacobian(k, i) = 0;
      } else {
        jacobian(k, i) = d / h;
      }
    }
  }
  for (int k = 1; k <= m; ++k) {
    for (int i = 1; i <= n; ++i) {
      if (!outputActive[k] || !inputActive[i]) jacobian(k, i) = 0;
    }
  }
}

void PropagateCov(const Matrix20& v, const Matrix20& j, Matrix20& w, int n, int m) {
  // W[a][b] = sum over k, then l, of J[a][k] V[k][l] J[b][l]. The m*m sums are
  // accumulated side by side; each keeps its own order of terms.
  double acc[20][20] = {};
  // A zero v(k, l) adds only zeros to sums that are never negative zero, so it
  // can be skipped, as long as no Jacobian entry is infinite or not a number
  // (0 * Inf would add a NaN).
  bool finite = true;
  for (int a = 1; a <= m; ++a) {
    for (int k = 1; k <= n; ++k) finite = finite && std::isfinite(j(a, k));
  }
  for (int k = 1; k <= n; ++k) {
    for (int l = 1; l <= n; ++l) {
      const double vkl = v(k, l);
      if (finite && vkl == 0) continue;
      for (int a = 1; a <= m; ++a) {
        const double jv = j(a, k) * vkl;
        for (int b = 1; b <= m; ++b) acc[a - 1][b - 1] += jv * j(b, l);
      }
    }
  }
  for (int a = 1; a <= m; ++a) {
    for (int b = 1; b <= m; ++b) {
      w(a, b) = acc[a - 1][b - 1];
      w(b, a) = acc[a - 1][b - 1];
    }
  }
}

void ComputeOutputSd(CalcState& state) {
  for (int k = 1; k <= kOutputCount; ++k) state.OutputSd[k] = std::sqrt(state.OutputCov(k, k));
}

}  // namespace pelorix
