/*
 * Follows the errors of an analysis through to its pressures and temperature: the covariance of
 * the inputs, the finite-difference Jacobian, the product of the two, and the weighted mean of
 * three pressures with its fit. The tests of the first stages share a Base, which BaseEvaluation
 * must fill before a Jacobian is taken or a covariance propagated. Indices start at one: inputs 1
 * to 11 are the oxides, 12 to 15 the mineral values and 16 to 19 the reaction constants. The
 * averaging tests need no analysis and set up their own small matrices.
 */
#include "calc/uncertainty.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "calc/analysis.h"
#include "calc/average_pressure.h"
#include "calc/equilibria.h"
#include "calc/oxides.h"
#include "test_support.h"

namespace pelorix {
namespace {

using test::Analysis;
using test::WorkedExample;

// The base evaluation of x with its active flags and input covariance, as
// the calculation leaves them before the Jacobian.
struct Base {
  Vector20 VarVector, OutVector, OutputSd;
  EvaluationResults r;
  Flags20 InputActive, OutputActive;
  Matrix20 InputCov, Jacobian, OutputCov;
  // Receives the perturbed evaluations, so that r keeps the base one.
  EvaluationResults scratch;
  const Vector20& Cations() const { return r.Formula.Cations; }
};

void BaseEvaluation(Base& s, const Vector20& x) {
  s.VarVector = x;
  EvaluateEquilibria(OxideTable(), s.VarVector, s.OutVector, s.r);
  // Must follow the evaluation, because the error model reads the cations and outputs it has just
  // filled in. It also sets both sets of active flags, so a test that switches one off does so
  // after this call.
  BuildInputCovariance(s.VarVector, s.OutVector, s.r.Formula.Cations, DefaultCalibration(),
                       s.InputActive, s.OutputActive, s.InputCov);
}

void Jacobian(Base& s) {
  NumericJacobian(OxideTable(), s.VarVector, s.OutVector, s.InputActive, s.OutputActive, 19,
                  4, s.Jacobian, s.scratch, nullptr);
}

// Bitwise equality, so that not-a-number values compare equal to themselves.
template <typename A>
bool SameBits(const A& a, const A& b) {
  // sizeof covers the elements only where A stores them within itself, as a fixed array does; for
  // a std::vector it would measure the handle. Comparing bytes also tells 0 from -0.
  return std::memcmp(a.data(), b.data(), sizeof a) == 0;
}

TEST(InputCovariance, ReactionConstantsBlock) {
  Base s;
  BaseEvaluation(s, WorkedExample());
  // Variances in kJ squared, the squares of the sds 2.2, 1, 1.1 and 1.74. The pairs below are sd
  // times sd times correlation: 2.2 * 1 * 0.61 = 1.342 for 16 and 17.
  const double diagonal[] = {4.84, 1, 1.21, 3.0276};
  for (int i = 16; i <= 19; ++i) EXPECT_NEAR(s.InputCov(i, i), diagonal[i - 16], 1e-12);
  const struct {
    int i, j;
    double v;
  } pairs[] = {{16, 17, 1.342}, {16, 18, 2.0086}, {16, 19, -1.5312},
               {17, 18, 0.715}, {17, 19, -0.609}, {18, 19, -0.82302}};
  for (const auto& p : pairs) {
    EXPECT_NEAR(s.InputCov(p.i, p.j), p.v, 1e-12) << p.i << "," << p.j;
    EXPECT_EQ(s.InputCov(p.j, p.i), s.InputCov(p.i, p.j));
  }
  // The oxides and mineral values are correlated neither with each other nor with the constants,
  // not even Fe2O3 with FeO.
  for (int i = 1; i <= 15; ++i) {
    for (int j = 1; j <= 19; ++j) {
      if (i != j) {
        EXPECT_EQ(s.InputCov(i, j), 0) << i << "," << j;
      }
    }
  }
}

TEST(InputCovariance, ErrorModelUsesCationsAndMineralValues) {
  Base s;
  BaseEvaluation(s, WorkedExample());
  const double si = 0.015 * s.Cations()[Si] + 0.005;
  EXPECT_EQ(s.InputCov(1, 1), si * si);
  // Both iron entries take their sd from the ferric cations alone, a quarter of them, with no
  // constant term added.
  const double ferric = 0.25 * s.Cations()[Fe3];
  EXPECT_EQ(s.InputCov(5, 5), ferric * ferric);
  EXPECT_EQ(s.InputCov(6, 6), ferric * ferric);
  // For xAb = 0.7 the sd is 0.0175 + 0.005 = 0.0225.
  const double ab = 0.025 * 0.7 + 0.005;
  EXPECT_EQ(s.InputCov(15, 15), ab * ab);
  // Cr2O3 is zero: inactive, yet its sd is 0.005.
  EXPECT_FALSE(s.InputActive[4]);
  EXPECT_EQ(std::sqrt(s.InputCov(4, 4)), 0.005);
  for (int i = 16; i <= 19; ++i) EXPECT_TRUE(s.InputActive[i]);
  for (int k = 1; k <= 4; ++k) EXPECT_TRUE(s.OutputActive[k]);
}

TEST(InputCovariance, IronVarianceFollowsTheFerricCations) {
  Base given;
  BaseEvaluation(given, Analysis({45, 1.2, 12.5, 0, 2e-4, 15.5, 0.25, 10.5, 11.2, 1.6, 0.5}));
  EXPECT_GT(given.InputCov(5, 5), 0);

  // With no iron at all the variance is exactly zero, unlike that of a zero Cr2O3, which keeps the
  // 0.005 term.
  Base ironFree;
  BaseEvaluation(ironFree, Analysis({45, 1.2, 12.5, 0, 0, 0, 0.25, 10.5, 11.2, 1.6, 0.5}));
  EXPECT_EQ(ironFree.Cations()[Fe3], 0);
  EXPECT_EQ(ironFree.InputCov(5, 5), 0);
  EXPECT_EQ(ironFree.InputCov(6, 6), 0);
}

// Below 1e-5 in size a value gets the fixed step 1e-5, positive even for -5e-6, so the step cannot
// vanish at zero. From 1e-5 on, the limit included, the step is a thousandth of the value and
// keeps its sign.
TEST(NumericJacobian, Steps) {
  const struct {
    double x, h;
  } cases[] = {
      {5e-6, 1e-5},        {-5e-6, 1e-5},       {1e-5, 0.001 * 1e-5},
      {-1e-5, 0.001 * -1e-5}, {9.99999e-6, 1e-5}, {-12.25, 0.001 * -12.25},
      {-6.41, 0.001 * -6.41}, {117.78, 0.001 * 117.78},
  };
  for (const auto& c : cases) EXPECT_EQ(JacobianStep(c.x), c.h) << c.x;
  EXPECT_NEAR(JacobianStep(-12.25), -0.01225, 1e-15);
  EXPECT_NEAR(JacobianStep(-6.41), -0.00641, 1e-15);
}

TEST(NumericJacobian, LeavesTheBaseEvaluationInPlace) {
  // All-ferric analysis with a warning: the perturbed evaluations estimate
  // again, warn again and rewrite their own copies of Fe2O3 and FeO.
  Base s;
  BaseEvaluation(s, Analysis({60, 0, 1, 0, 0, 2, 0, 23, 12, 0, 0}));
  ASSERT_TRUE(s.r.Formula.Warnings.Any());
  // Copies taken before the Jacobian, to be compared bit for bit afterwards.
  const EvaluationResults base = s.r;
  const Vector20 x = s.VarVector;
  Array20<SiteWarnings> perturbed;
  NumericJacobian(OxideTable(), s.VarVector, s.OutVector, s.InputActive, s.OutputActive, 19,
                  4, s.Jacobian, s.scratch, &perturbed);
  EXPECT_TRUE(SameBits(s.VarVector.v, x.v));
  EXPECT_TRUE(SameBits(s.r.Formula.Cations.v, base.Formula.Cations.v));
  EXPECT_TRUE(SameBits(s.r.TgthbGrid.v, base.TgthbGrid.v));
  EXPECT_TRUE(SameBits(s.r.BaroGrid.a, base.BaroGrid.a));
  EXPECT_EQ(s.r.Formula.xNaA, base.Formula.xNaA);
  EXPECT_EQ(WarningWords(s.r.Formula.Warnings), WarningWords(base.Formula.Warnings));
  // Each perturbed evaluation warns as well; the inactive ones are not made.
  EXPECT_EQ(WarningWords(perturbed[SiO2]), " xNaA");
  EXPECT_FALSE(perturbed[TiO2].Any());
}

TEST(NumericJacobian, InactiveVariablesAndOutputsGiveZeros) {
  Base s;
  BaseEvaluation(s, WorkedExample());
  // Set after BaseEvaluation, which would overwrite the flag, and before the Jacobian, which reads
  // it.
  s.OutputActive[2] = false;  // as for a barometer within 0.01 kbar of zero
  Jacobian(s);
  for (int k = 1; k <= 4; ++k) EXPECT_EQ(s.Jacobian(k, 4), 0) << "Cr2O3 is zero";
  for (int i = 1; i <= 19; ++i) EXPECT_EQ(s.Jacobian(2, i), 0) << i;
  // A constant moves only its own equilibrium, by -1/7.082 kbar per kJ for
  // P (tr-ts); the perturbed evaluation re-reads the estimated Fe2O3 and FeO
  // as given, which shifts the pressure by a few millionths of a kbar.
  EXPECT_NEAR(s.Jacobian(1, 16), -1 / 7.082, 1e-3);
  EXPECT_EQ(s.Jacobian(4, 16), 0);
  EXPECT_EQ(s.Jacobian(1, 19), 0);
  PropagateCov(s.InputCov, s.Jacobian, s.OutputCov, 19, 4);
  for (int k = 1; k <= 4; ++k) s.OutputSd[k] = std::sqrt(s.OutputCov(k, k));
  // A row of zeros in the Jacobian gives a zero variance, so the sd is 0 and not a number error.
  EXPECT_EQ(s.OutputSd[2], 0);
  for (int k = 1; k <= 4; ++k) {
    EXPECT_EQ(s.OutputCov(2, k), 0);
    EXPECT_EQ(s.OutputCov(k, 2), 0);
    EXPECT_EQ(s.OutputCov(1, k), s.OutputCov(k, 1));
  }
  EXPECT_GT(s.OutputSd[1], 0.1);
  EXPECT_LT(s.OutputSd[1], 1.0);
}

TEST(PropagateCov, MatchesJVJt) {
  Matrix20 v, j, w;
  v(1, 1) = 4;
  v(2, 2) = 9;
  v(1, 2) = v(2, 1) = 1.5;
  j(1, 1) = 2;
  j(1, 2) = -1;
  j(2, 2) = 3;
  PropagateCov(v, j, w, 2, 2);
  // W = J V Jt with J = (2, -1; 0, 3): 16 - 6 + 9 = 19 here, and 9 - 27 = -18 off the diagonal.
  // The numbers are exact in binary, so equality can be asked for. The unset j(2, 1) counts as
  // zero.
  EXPECT_EQ(w(1, 1), 2 * 2 * 4 + 2 * (-1) * 1.5 * 2 + 9);
  EXPECT_EQ(w(1, 2), 2 * 1.5 * 3 + (-1) * 9 * 3);
  EXPECT_EQ(w(2, 1), w(1, 2));
  EXPECT_EQ(w(2, 2), 81);
}

// Average of pressures y with a diagonal covariance.
void Average(const double y[3], const double variances[3], double& avP, double& sd,
             double& fit, bool& singular) {
  Vector20 out;
  Matrix20 cov;
  for (int i = 1; i <= 3; ++i) {
    out[i] = y[i - 1];
    cov(i, i) = variances[i - 1];
  }
  AveragePressure(cov, out, avP, sd, fit, 3, singular);
}

TEST(AveragePressure, Examples) {
  const double variances[3] = {1, 4, 4};
  double avP, sd, fit;
  bool singular;
  const double a[3] = {5, 6, 7};
  // Weights 1, 1/4 and 1/4 give 8.25 / 1.5 = 5.5. The weighted squares sum to 0.875, over two
  // degrees of freedom 0.4375, whose root is the fit. As the fit is below 1, the sd stays 1 /
  // sqrt(1.5).
  Average(a, variances, avP, sd, fit, singular);
  EXPECT_FALSE(singular);
  EXPECT_NEAR(avP, 5.5, 1e-12);
  EXPECT_NEAR(fit, std::sqrt(0.4375), 1e-12);
  EXPECT_NEAR(sd, 1 / std::sqrt(1.5), 1e-12);

  const double b[3] = {5, 6, 9};
  // The pressures now scatter more than their errors explain: the fit exceeds 1 and multiplies the
  // sd, 0.8165 * 1.2666 = 1.0341.
  Average(b, variances, avP, sd, fit, singular);
  EXPECT_NEAR(avP, 5.8333, 5e-5);
  EXPECT_NEAR(fit, 1.2666, 5e-5);
  EXPECT_NEAR(sd, 1.0341, 5e-5);

  const double c[3] = {7.25, 7.25, 7.25};
  Average(c, variances, avP, sd, fit, singular);
  EXPECT_NEAR(avP, 7.25, 1e-12);
  // Looser than the other tolerances, since the square root turns a rounding residue of 1e-12 into
  // 1e-6.
  EXPECT_NEAR(fit, 0, 1e-6);
  EXPECT_NEAR(sd, 1 / std::sqrt(1.5), 1e-12);
}

TEST(AveragePressure, SingularCovarianceGivesNotANumber) {
  // A zero variance would mean an infinite weight, so the covariance has no inverse.
  const double variances[3] = {1, 0, 4};  // an inactive barometer
  const double y[3] = {5, 6, 7};
  double avP, sd, fit;
  bool singular;
  Average(y, variances, avP, sd, fit, singular);
  EXPECT_TRUE(singular);
  EXPECT_TRUE(std::isnan(avP));
  EXPECT_TRUE(std::isnan(sd));
  EXPECT_TRUE(std::isnan(fit));
}

TEST(AveragePressure, FitLimitIsTheNinetyFifthPercentileOfChiSquare) {
  // Tabulated 95th percentiles of chi-square; the limit is sqrt(chi2 / dof),
  // 1.73 for the three barometers' two degrees of freedom as the report says.
  const struct {
    int dof;
    double chi2;
  } cases[] = {{1, 3.841459}, {2, 5.991465}, {3, 7.814728}, {4, 9.487729},
               {5, 11.070498}, {10, 18.307038}, {30, 43.772972}, {101, 125.458419}};
  for (const auto& c : cases) {
    EXPECT_NEAR(ChiSquare95(c.dof), c.chi2, 2e-6) << c.dof;
    EXPECT_NEAR(FitLimit95(c.dof), std::sqrt(c.chi2 / c.dof), 1e-6) << c.dof;
  }
  // With two degrees of freedom the distribution is 1 - exp(-x / 2), which gives the percentile in
  // closed form.
  EXPECT_DOUBLE_EQ(ChiSquare95(2), -2 * std::log(0.05));
  // The mean uses up one degree of freedom, hence the count less one.
  EXPECT_EQ(std::round(FitLimit95(kBarometerCount - 1) * 100) / 100, 1.73);
  // A single pressure has no scatter to judge, so there is no limit.
  EXPECT_TRUE(std::isnan(FitLimit95(0)));
}

}  // namespace
}  // namespace pelorix
