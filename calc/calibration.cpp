#include "calc/calibration.h"

#include <algorithm>
#include <cmath>

namespace pelorix {

namespace {

// In the order of kEquilibria: P (tr-ts), P (tr-pa), P (tr-gl), T (gt-hb).
Calibration BuildDefaultCalibration() {
  Calibration c;
  const double constants[kConstantCount] = {-12.25, -6.41, 26.17, 117.78};  // kJ
  const double sd[kConstantCount] = {2.2, 1, 1.1, 1.74};                  // kJ
  for (int i = 1; i <= kConstantCount; ++i) {
    c.ReactionConstants[i] = constants[i - 1];
    c.ConstSd[i] = sd[i - 1];
  }
  c.ConstCorr(1, 2) = 0.61;   // P (tr-ts), P (tr-pa)
  c.ConstCorr(1, 3) = 0.83;   // P (tr-ts), P (tr-gl)
  c.ConstCorr(1, 4) = -0.4;   // P (tr-ts), T (gt-hb)
  c.ConstCorr(2, 3) = 0.65;   // P (tr-pa), P (tr-gl)
  c.ConstCorr(2, 4) = -0.35;  // P (tr-pa), T (gt-hb)
  c.ConstCorr(3, 4) = -0.43;  // P (tr-gl), T (gt-hb)
  return c;
}

}  // namespace

const Calibration& DefaultCalibration() {
  static const Calibration calibration = BuildDefaultCalibration();
  return calibration;
}

bool UsableSd(double sd) { return std::isfinite(sd) && sd >= 0; }

double SmallestCorrelationEigenvalue(const Matrix20& correlations) {
  constexpr int n = kConstantCount;
  double a[n][n];
  for (int i = 0; i < n; ++i) {
    a[i][i] = 1;
    for (int j = i + 1; j < n; ++j) a[i][j] = a[j][i] = correlations(i + 1, j + 1);
  }
  // Cyclic Jacobi rotations (Golub and Van Loan, Matrix Computations,
  // section 8.5) until the off-diagonal part vanishes.
  for (int sweep = 0; sweep < 100; ++sweep) {
    double off = 0;
    for (int i = 0; i < n; ++i) {
      for (int j = i + 1; j < n; ++j) off += a[i][j] * a[i][j];
    }
    if (!(off > 1e-30)) break;
    for (int p = 0; p < n; ++p) {
      for (int q = p + 1; q < n; ++q) {
        if (a[p][q] == 0) continue;
        const double theta = (a[q][q] - a[p][p]) / (2 * a[p][q]);
        const double t = (theta >= 0 ? 1 : -1) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
        const double c = 1 / std::sqrt(t * t + 1), s = t * c;
        for (int k = 0; k < n; ++k) {
          const double akp = a[k][p], akq = a[k][q];
          a[k][p] = c * akp - s * akq;
          a[k][q] = s * akp + c * akq;
        }
        for (int k = 0; k < n; ++k) {
          const double apk = a[p][k], aqk = a[q][k];
          a[p][k] = c * apk - s * aqk;
          a[q][k] = s * apk + c * aqk;
        }
      }
    }
  }
  double smallest = a[0][0];
  for (int i = 1; i < n; ++i) smallest = std::min(smallest, a[i][i]);
  return smallest;
}

bool CorrelationsUsable(const Matrix20& correlations) {
  for (int i = 1; i <= kConstantCount; ++i) {
    for (int j = i + 1; j <= kConstantCount; ++j) {
      const double r = correlations(i, j);
      if (!(r >= -1 && r <= 1)) return false;
    }
  }
  return SmallestCorrelationEigenvalue(correlations) >= -kSemiDefiniteTolerance;
}

}  // namespace pelorix
