/*
 * Keeps the built-in reaction constants, sds and correlations in tables keyed by equilibrium name,
 * and tests whether given sds and correlations can be used. EquilibriumIndex turns each key into
 * its slot, once at compile time to prove the tables complete and again when the default
 * calibration is filled, so the order of the table rows does not matter. The correlation test
 * reads the upper triangle only, as the builder writes it.
 */
#include "calc/calibration.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "calc/linear_algebra.h"

namespace pelorix {

namespace {

// The default calibration's reaction constants and their sds (kJ), and the
// correlations of the constants, each equilibrium named by its key.
struct DefaultConstant {
  const char* key;
  double value, sd;
};
constexpr DefaultConstant kDefaultConstants[] = {
    {"tr-ts", -12.25, 2.2},
    {"tr-pa", -6.41, 1},
    {"tr-gl", 26.17, 1.1},
    {"gt-hb", 117.78, 1.74},
};

struct DefaultCorrelation {
  const char* first;
  const char* second;
  double r;
};
constexpr DefaultCorrelation kDefaultCorrelations[] = {
    {"tr-ts", "tr-pa", 0.61},  {"tr-ts", "tr-gl", 0.83},  {"tr-ts", "gt-hb", -0.4},
    {"tr-pa", "tr-gl", 0.65},  {"tr-pa", "gt-hb", -0.35}, {"tr-gl", "gt-hb", -0.43},
};

// Every equilibrium has its constant once, and every pair of equilibria its
// correlation once: a new equilibrium without its numbers fails to compile.
constexpr bool DefaultsComplete() {
  int constants[kConstantCount + 1] = {}, pairs[kConstantCount + 1][kConstantCount + 1] = {};
  for (const DefaultConstant& c : kDefaultConstants) {
    const int k = EquilibriumIndex(c.key);
    if (k == 0) return false;
    ++constants[k];
  }
  for (const DefaultCorrelation& c : kDefaultCorrelations) {
    const int i = EquilibriumIndex(c.first), j = EquilibriumIndex(c.second);
    if (i == 0 || j == 0 || i == j) return false;
    // Counted under the smaller index first, so a pair listed again with its keys swapped reaches
    // 2 and fails the test below.
    ++pairs[i < j ? i : j][i < j ? j : i];
  }
  for (int i = 1; i <= kConstantCount; ++i) {
    if (constants[i] != 1) return false;
    for (int j = i + 1; j <= kConstantCount; ++j) {
      if (pairs[i][j] != 1) return false;
    }
  }
  return true;
}
static_assert(DefaultsComplete(),
              "a constant for each equilibrium and a correlation for each pair, by key");

Calibration BuildDefaultCalibration() {
  Calibration c;
  for (const DefaultConstant& d : kDefaultConstants) {
    const int k = EquilibriumIndex(d.key);
    c.ReactionConstants[k] = d.value;
    c.ConstSd[k] = d.sd;
  }
  for (const DefaultCorrelation& d : kDefaultCorrelations) {
    const int i = EquilibriumIndex(d.first), j = EquilibriumIndex(d.second);
    c.ConstCorr(i < j ? i : j, i < j ? j : i) = d.r;
  }
  return c;
}

}  // namespace

const Calibration& DefaultCalibration() {
  // Built on the first call; every caller shares this one object.
  static const Calibration calibration = BuildDefaultCalibration();
  return calibration;
}

bool UsableSd(double sd) { return std::isfinite(sd) && sd >= 0; }

double SmallestCorrelationEigenvalue(const Matrix20& correlations) {
  constexpr int n = kConstantCount;
  std::vector<double> a(n * n);
  for (int i = 0; i < n; ++i) {
    a[i * n + i] = 1;
    // From 1-based slots to 0-based rows: with n = 4, correlations(1, 2) fills a[1] and a[4].
    for (int j = i + 1; j < n; ++j) a[i * n + j] = a[j * n + i] = correlations(i + 1, j + 1);
  }
  const std::vector<double> values = SymmetricEigenvalues(std::move(a), n);
  double smallest = values[0];
  for (int i = 1; i < n; ++i) smallest = std::min(smallest, values[i]);
  return smallest;
}

bool CorrelationsUsable(const Matrix20& correlations) {
  for (int i = 1; i <= kConstantCount; ++i) {
    for (int j = i + 1; j <= kConstantCount; ++j) {
      const double r = correlations(i, j);
      // Written as a negation so that not-a-number is refused too.
      if (!(r >= -1 && r <= 1)) return false;
    }
  }
  // The range alone is not enough: correlations 0.9, 0.9 and -0.9 among three constants, the
  // fourth uncorrelated, give a smallest eigenvalue of -0.8.
  return SmallestCorrelationEigenvalue(correlations) >= -kSemiDefiniteTolerance;
}

}  // namespace pelorix
