#include "calc/uncertainty.h"

#include <cmath>

#include "calc/extended.h"

namespace pelorix {

void BuildInputCovariance(const Vector20& x, const Vector20& y, const Vector20& cations,
                          const Calibration& cal, Flags20& inputActive,
                          Flags20& outputActive, Matrix20& V, const OxideSds* measured) {
  // Both thresholds are extended decimals: a double is compared with the
  // decimal value itself.
  for (int i = 1; i <= kVariableCount; ++i) {
    inputActive[i] = static_cast<Extended>(std::fabs(x[i])) > EXT(1e-6);
  }
  for (int k = 1; k <= kOutputCount; ++k) {
    outputActive[k] = static_cast<Extended>(std::fabs(y[k])) > EXT(0.01);
  }

  // An sd given for oxide i (weight per cent): the analysis' own first, then
  // the calibration's; 0 when there is none.
  auto given = [&](int i, double& sd) {
    if (measured != nullptr && measured->given[i]) {
      sd = measured->sd[i];
      return true;
    }
    if (cal.OxideSdGiven.given[i]) {
      sd = cal.OxideSdGiven.sd[i];
      return true;
    }
    return false;
  };
  // The analytical sd of oxide i in weight per cent; c its cations per 23
  // oxygens, which the default model takes (as a number of weight per cent).
  auto oxideSd = [&](int i, double c) {
    double sd = 0;
    if (given(i, sd)) return sd;
    if (cal.OxideBasis == OxideSdBasis::kWtPercent) return cal.OxideRelSd * x[i] + cal.OxideAbsSd;
    return cal.OxideRelSd * c + cal.OxideAbsSd;
  };

  V = Matrix20{};
  for (int i : {SiO2, TiO2, Al2O3, Cr2O3, MnO, MgO, CaO, Na2O, K2O}) {
    const double t = oxideSd(i, cations[i]);
    V(i, i) = t * t;
  }
  if (cal.FerricShare) {
    // The split of the iron: Fe2O3 by s, FeO by -k s (the FeO of the same
    // iron), total iron kept; FeO also has its own analytical sd.
    const OxideTableType& table = OxideTable();
    const double k = 2 * table[FeO].molWeight / table[Fe2O3].molWeight;
    const double s = cal.FerricShareSd * x[Fe2O3];
    const double a = oxideSd(FeO, cations[Fe2]);
    V(Fe2O3, Fe2O3) = s * s;
    V(FeO, FeO) = a * a + k * k * (s * s);
    V(Fe2O3, FeO) = -k * (s * s);
    V(FeO, Fe2O3) = V(Fe2O3, FeO);
  } else {
    // By default Fe2O3 and FeO both take a quarter of the ferric iron
    // (cations per 23 oxygens) as their sd in weight per cent.
    const double ferric = cal.FerricRelSd * cations[Fe3];
    for (int i : {Fe2O3, FeO}) {
      double t = ferric;
      if (!given(i, t) && cal.OxideBasis == OxideSdBasis::kWtPercent) {
        t = cal.OxideRelSd * x[i] + cal.OxideAbsSd;
      }
      V(i, i) = t * t;
    }
  }
  for (int i = kXMgGt; i <= kXAb; ++i) {
    const double t = cal.MineralRelSd * x[i] + cal.MineralAbsSd;
    V(i, i) = t * t;
  }
  const Vector20& s = cal.ConstSd;
  const int c0 = kFirstConstant - 1;
  for (int i = kFirstConstant; i <= kVariableCount; ++i) {
    V(i, i) = s[i - c0] * s[i - c0];
    for (int j = i + 1; j <= kVariableCount; ++j) {
      V(i, j) = s[i - c0] * s[j - c0] * cal.ConstCorr(i - c0, j - c0);
      V(j, i) = V(i, j);
    }
  }
}

double JacobianStep(double x) {
  return static_cast<Extended>(std::fabs(x)) <= EXT(1e-5) ? 1e-5 : 0.001 * x;
}

void NumericJacobian(const OxideTableType& table, const Vector20& x, Vector20 y0,
                     const Flags20& inputActive, const Flags20& outputActive, int n,
                     int m, Matrix20& jacobian, EvaluationResults& scratch,
                     Array20<SiteWarnings>* perturbedWarnings, AmphiboleFerric ferric) {
  // The formula and the activity terms depend on the oxides and mineral
  // values alone: once one reaction constant has been perturbed, scratch
  // holds them for the others.
  bool termsOfUnperturbed = false;
  for (int i = 1; i <= n; ++i) {
    if (!inputActive[i]) {
      if (perturbedWarnings) (*perturbedWarnings)[i].count = 0;
      continue;
    }
    const double h = JacobianStep(x[i]);
    // The perturbed evaluation works on a copy: it may rewrite Fe2O3 and FeO.
    Vector20 xp = x;
    xp[i] = x[i] + h;
    Vector20 yp = y0;
    if (i >= kFirstConstant && termsOfUnperturbed) {
      EvaluateOutputsKeepingTerms(xp, yp, scratch);
    } else {
      EvaluateOutputs(table, xp, yp, scratch, ferric);
      termsOfUnperturbed = i >= kFirstConstant;
    }
    if (perturbedWarnings) (*perturbedWarnings)[i] = scratch.Formula.Warnings;
    for (int k = 1; k <= m; ++k) {
      if (!outputActive[k]) continue;
      const double d = yp[k] - y0[k];
      const Extended magnitude = std::fabs(y0[k]);
      const Extended ref = magnitude > EXT(1e-9) ? magnitude : EXT(1e-9);
      if (static_cast<Extended>(std::fabs(d)) < EXT(1e-6) * ref) {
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

}  // namespace pelorix
