// The checks of a calibration: usable sds and correlations that some
// covariance can have.
#include "calc/calibration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace pelorix {
namespace {

// The default calibration's numbers land in the slots of the equilibria they
// belong to, whatever their order in kEquilibria: each pair of equilibria by
// key, in either order.
TEST(Calibration, DefaultNumbersByKey) {
  const Calibration& c = DefaultCalibration();
  auto corr = [&c](const char* a, const char* b) {
    const int i = EquilibriumIndex(a), j = EquilibriumIndex(b);
    return i < j ? c.ConstCorr(i, j) : c.ConstCorr(j, i);
  };
  const struct {
    const char *a, *b;
    double r;
  } pairs[] = {{"tr-ts", "tr-pa", 0.61}, {"tr-gl", "tr-ts", 0.83}, {"gt-hb", "tr-ts", -0.4},
               {"tr-pa", "tr-gl", 0.65}, {"tr-pa", "gt-hb", -0.35}, {"gt-hb", "tr-gl", -0.43}};
  for (const auto& p : pairs) EXPECT_EQ(corr(p.a, p.b), p.r) << p.a << ", " << p.b;
  const struct {
    const char* key;
    double constant, sd;
  } constants[] = {{"tr-ts", -12.25, 2.2}, {"tr-pa", -6.41, 1}, {"tr-gl", 26.17, 1.1},
                   {"gt-hb", 117.78, 1.74}};
  for (const auto& k : constants) {
    EXPECT_EQ(c.ReactionConstants[EquilibriumIndex(k.key)], k.constant) << k.key;
    EXPECT_EQ(c.ConstSd[EquilibriumIndex(k.key)], k.sd) << k.key;
  }
  // Nothing written on or below the diagonal, which is never read.
  for (int i = 1; i <= kConstantCount; ++i) {
    for (int j = 1; j <= i; ++j) EXPECT_EQ(c.ConstCorr(i, j), 0) << i << ", " << j;
  }
}

TEST(Calibration, UsableSds) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double sd;
    bool usable;
  } cases[] = {{0, true}, {0.015, true}, {1e300, true}, {-0.0, true},
               {-1e-9, false}, {nan, false}, {inf, false}, {-inf, false}};
  for (const auto& c : cases) EXPECT_EQ(UsableSd(c.sd), c.usable) << c.sd;
}

// Correlations within -1..1 whose matrix is positive semi-definite.
TEST(Calibration, CorrelationsUsable) {
  struct Case {
    const char* what;
    double r12, r13, r14, r23, r24, r34;
    bool usable;
  };
  const Case cases[] = {
      {"none", 0, 0, 0, 0, 0, 0, true},
      {"all one: rank one, semi-definite", 1, 1, 1, 1, 1, 1, true},
      {"a correlation of 5", 5, 0, 0, 0, 0, 0, false},
      {"a correlation of -1.01", -1.01, 0, 0, 0, 0, 0, false},
      {"not a number", std::nan(""), 0, 0, 0, 0, 0, false},
      // Each pair possible, the three together not: 0.9, 0.9 and -0.9.
      {"not semi-definite", 0.9, 0.9, 0, -0.9, 0, 0, false},
  };
  for (const Case& c : cases) {
    Matrix20 r;
    r(1, 2) = c.r12, r(1, 3) = c.r13, r(1, 4) = c.r14;
    r(2, 3) = c.r23, r(2, 4) = c.r24, r(3, 4) = c.r34;
    EXPECT_EQ(CorrelationsUsable(r), c.usable) << c.what;
  }
  // The program's own: usable, its smallest eigenvalue well above 0.
  EXPECT_TRUE(CorrelationsUsable(DefaultCalibration().ConstCorr));
  EXPECT_GT(SmallestCorrelationEigenvalue(DefaultCalibration().ConstCorr), 0.05);
  // 0.9, 0.9, -0.9: eigenvalues of [[1, .9, .9], [.9, 1, -.9], [.9, -.9, 1]]
  // and 1: the smallest is 1 - 0.9 - 0.9 ... = -0.8.
  Matrix20 bad;
  bad(1, 2) = bad(1, 3) = 0.9;
  bad(2, 3) = -0.9;
  EXPECT_NEAR(SmallestCorrelationEigenvalue(bad), -0.8, 1e-12);
}

}  // namespace
}  // namespace pelorix
