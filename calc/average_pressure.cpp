#include "calc/average_pressure.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "calc/equilibria.h"
#include "calc/grids.h"
#include "calc/linear_algebra.h"

namespace pelorix {

void AveragePressure(const Matrix20& cov, const Vector20& y, double& avP, double& sd,
                     double& fit, int n, bool& singular) {
  WorkMatrix20 M;
  InvertMatrix(cov, M, n, n, n, singular);
  if (singular) {
    // Without an inverse of the covariance there is no weighted average.
    avP = sd = fit = std::numeric_limits<double>::quiet_NaN();
    return;
  }
  // S1 adds y_i times column i of the inverse term by term; the computed
  // inverse is symmetric only to rounding, so this order is part of the
  // printed average (the Monte Carlo's weights sum the columns likewise).
  double S1 = 0, S2 = 0;
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) {
      S1 += y[i] * M(j, i);
      S2 += M(i, j);
    }
  }
  avP = S1 / S2;
  double chi = 0;
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) chi += (y[i] - avP) * (y[j] - avP) * M(i, j);
  }
  const double q = chi / (n - 1);  // reduced chi-square
  if (std::isnan(q) || q < 0) {
    sd = 0;
    fit = 0;
    return;
  }
  fit = std::sqrt(q);
  sd = 1 / std::sqrt(S2);
  if (fit > 1) sd = sd * fit;
}

void AveragePressureGrid(const Matrix20& outputCov, const Matrix20& baroGrid,
                         Vector20& avP, Vector20& avPSd, Vector20& avPFit,
                         bool& singular) {
  Vector20 y;
  for (int i = 1; i <= kGridPoints; ++i) {
    for (int b = 1; b <= kBarometerCount; ++b) y[b] = baroGrid(b, i);
    // singular depends on the covariance alone, so each pass sets it alike and the last value
    // holds for the whole grid.
    AveragePressure(outputCov, y, avP[i], avPSd[i], avPFit[i], kBarometerCount, singular);
  }
}

double FitAtTemperature(const double* fit, double tC) {
  if (std::isnan(tC)) return std::numeric_limits<double>::quiet_NaN();
  const double lo = TGridCelsius(1), hi = TGridCelsius(kGridPoints);
  if (!(tC > lo)) return fit[0];
  if (!(tC < hi)) return fit[kGridPoints - 1];
  // On the 400-800 °C grid, 625 °C gives at = 4.5, halfway between fit[4] (600 °C) and fit[5] (650
  // °C).
  const double at = (tC - lo) / (hi - lo) * (kGridPoints - 1);
  // The cap keeps i + 1 within the array should rounding bring at up to kGridPoints - 1.
  const int i = std::min(static_cast<int>(at), kGridPoints - 2);
  return fit[i] + (at - i) * (fit[i + 1] - fit[i]);
}

namespace {

// P(chi2 <= x) with dof degrees of freedom.
double ChiSquareCdf(double x, int dof) {
  if (!(x > 0)) return 0;
  const double h = x / 2;
  if (dof % 2 == 0) {
    // 1 - exp(-h) sum_{j < dof/2} h^j / j!
    double term = 1, sum = 1;
    for (int j = 1; j < dof / 2; ++j) {
      term *= h / j;
      sum += term;
    }
    return 1 - std::exp(-h) * sum;
  }
  // Odd dof: Q = erfc(sqrt(h)) + exp(-h) sqrt(h / pi) 2 sum_{j=1}^{(dof-1)/2} (2h)^(j-1) / (2j-1)!!
  const double r = std::sqrt(h);
  double term = 2 * r / std::sqrt(3.14159265358979323846), sum = 0;
  for (int j = 1; j <= (dof - 1) / 2; ++j) {
    // Each term grows from the one before: j = 2 multiplies by 2h / 3. With dof = 1 the loop does
    // not run, leaving 1 - erfc(r).
    if (j > 1) term *= 2 * h / (2 * j - 1);
    sum += term;
  }
  return 1 - (std::erfc(r) + std::exp(-h) * sum);
}

}  // namespace

double ChiSquare95(int dof) {
  if (dof < 1) return std::numeric_limits<double>::quiet_NaN();
  double lo = 0, hi = 4.0 * dof + 20;  // far beyond the 95th percentile
  for (int k = 0; k < 200; ++k) {
    const double mid = lo + (hi - lo) / 2;
    // lo stays where the probability is below 0.95 and hi where it is not; the search ends when no
    // double lies between them.
    if (mid == lo || mid == hi) break;
    (ChiSquareCdf(mid, dof) < 0.95 ? lo : hi) = mid;
  }
  return hi;
}

double FitLimit95(int dof) {
  if (dof < 1) return std::numeric_limits<double>::quiet_NaN();
  return std::sqrt(ChiSquare95(dof) / dof);
}

}  // namespace pelorix
