// The linear algebra on small matrices with known answers, and the order in
// which each user of the inverse covariance sums it.
#include "calc/linear_algebra.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "calc/analysis.h"
#include "calc/grids.h"
#include "calc/monte_carlo.h"

namespace pelorix {
namespace {

Matrix20 Leading(std::initializer_list<std::initializer_list<double>> rows) {
  Matrix20 m;
  int i = 1;
  for (const auto& row : rows) {
    int j = 1;
    for (double v : row) m(i, j++) = v;
    ++i;
  }
  return m;
}

TEST(InvertMatrix, InverseAndPivotThreshold) {
  Matrix20 a, b;
  a(1, 1) = 0;  a(1, 2) = 2;  a(1, 3) = 1;
  a(2, 1) = 1;  a(2, 2) = 1;  a(2, 3) = 0;
  a(3, 1) = -1; a(3, 2) = 0;  a(3, 3) = 3;
  bool singular = true;
  InvertMatrix(a, b, 3, 3, 3, singular);
  EXPECT_FALSE(singular);
  for (int i = 1; i <= 3; ++i) {
    for (int j = 1; j <= 3; ++j) {
      double p = 0;
      for (int k = 1; k <= 3; ++k) p += a(i, k) * b(k, j);
      EXPECT_NEAR(p, i == j ? 1 : 0, 1e-12) << i << "," << j;
    }
  }
  Matrix20 tiny;
  tiny(1, 1) = 1e-6;  // the double nearest 1e-6 lies below the decimal 1e-6
  InvertMatrix(tiny, b, 1, 1, 1, singular);
  EXPECT_TRUE(singular);
  tiny(1, 1) = 1.0000000000000002e-6;
  InvertMatrix(tiny, b, 1, 1, 1, singular);
  EXPECT_FALSE(singular);
}

TEST(InvertMatrix, ExactInverseAndSingularMatrix) {
  // [[2, 1], [1, 1]]^-1 = [[1, -1], [-1, 2]]: every step is exact in binary.
  Matrix20 b;
  bool singular = true;
  InvertMatrix(Leading({{2, 1}, {1, 1}}), b, 2, 2, 2, singular);
  EXPECT_FALSE(singular);
  EXPECT_EQ(b(1, 1), 1);
  EXPECT_EQ(b(1, 2), -1);
  EXPECT_EQ(b(2, 1), -1);
  EXPECT_EQ(b(2, 2), 2);
  // The second row twice the first: the second pivot is 0.
  WorkMatrix20 w;
  InvertMatrix(Leading({{1, 2}, {2, 4}}), w, 2, 2, 2, singular);
  EXPECT_TRUE(singular);
}

TEST(AverageWeightSums, RowsAndColumns) {
  double w[2], s2 = 0;
  const Matrix20 m = Leading({{1, 2}, {3, 4}});
  AverageWeightSums(m, 2, SumOrder::kRows, w, s2);
  EXPECT_EQ(w[0], 3);
  EXPECT_EQ(w[1], 7);
  EXPECT_EQ(s2, 10);
  AverageWeightSums(m, 2, SumOrder::kColumns, w, s2);
  EXPECT_EQ(w[0], 4);
  EXPECT_EQ(w[1], 6);
  EXPECT_EQ(s2, 10);
}

TEST(AverageWeightSums, OrdersDifferOnAComputedInverse) {
  // The inverse of the worked analysis's barometer covariance as
  // InvertMatrix computes it: symmetric but for the last bits.
  const Matrix20 m = Leading({{16.059562449914299, -10.309102307926814, -11.477252583594645},
                              {-10.309102307926823, 27.671778561847315, -15.3311256817085},
                              {-11.477252583594636, -15.331125681708516, 44.274831058664446}});
  double rows[3], columns[3], s2Rows = 0, s2Columns = 0;
  AverageWeightSums(m, 3, SumOrder::kRows, rows, s2Rows);
  AverageWeightSums(m, 3, SumOrder::kColumns, columns, s2Columns);
  for (int i = 1; i <= 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i - 1], m(i, 1) + m(i, 2) + m(i, 3));
    EXPECT_EQ(columns[i - 1], m(1, i) + m(2, i) + m(3, i));
  }
  EXPECT_EQ(rows[0], columns[0]);
  EXPECT_EQ(rows[1], 2.0315505722119909);
  EXPECT_EQ(columns[1], 2.0315505722119855);
  EXPECT_EQ(rows[2], 17.466452793361295);
  EXPECT_EQ(columns[2], 17.466452793361302);
  EXPECT_EQ(s2Rows, s2Columns);  // all elements, row by row, in either order
}

TEST(SemiDefiniteCholesky, KnownFactors) {
  struct Case {
    const char* what;
    int n;
    std::vector<double> a, l;
  } cases[] = {
      {"definite", 2, {4, 2, 2, 5}, {2, 0, 1, 2}},
      {"a variable with sd 0", 3, {4, 0, 2, 0, 0, 0, 2, 0, 5}, {2, 0, 0, 0, 0, 0, 1, 0, 2}},
      {"rank one", 2, {1, 1, 1, 1}, {1, 0, 1, 0}},
      {"upper triangle unread", 2, {9, -7, 3, 2}, {3, 0, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<double> a = c.a;
    SemiDefiniteCholesky(a, c.n);
    EXPECT_EQ(a, c.l);
  }
}

TEST(SemiDefiniteCholesky, RowsApartByStride) {
  // The 2 x 2 block [[4, 2], [2, 5]] in rows 3 values apart: what lies
  // beside the block stays as it was.
  std::vector<double> a = {4, 99, -1, 2, 5, -1};
  SemiDefiniteCholesky(a.data(), 2, 3);
  EXPECT_EQ(a, (std::vector<double>{2, 0, -1, 1, 2, -1}));
}

TEST(SymmetricEigenvalues, KnownSpectra) {
  struct Case {
    const char* what;
    int n;
    std::vector<double> a, values;
  } cases[] = {
      {"diagonal", 3, {3, 0, 0, 0, -1, 0, 0, 0, 2}, {-1, 2, 3}},
      {"definite", 2, {2, 1, 1, 2}, {1, 3}},
      {"singular", 2, {1, 1, 1, 1}, {0, 2}},
      {"indefinite", 3, {1, 0.9, 0.9, 0.9, 1, -0.9, 0.9, -0.9, 1}, {-0.8, 1.9, 1.9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<double> values = SymmetricEigenvalues(c.a, c.n);
    std::sort(values.begin(), values.end());  // the rotations leave no fixed order
    ASSERT_EQ(values.size(), c.values.size());
    for (std::size_t i = 0; i < values.size(); ++i) EXPECT_NEAR(values[i], c.values[i], 1e-14);
  }
}

TEST(Sym2, InverseProductAndDefiniteness) {
  const Sym2 inverse = Inverse({2, 1, 1});
  EXPECT_EQ(inverse.a, 1);
  EXPECT_EQ(inverse.b, -1);
  EXPECT_EQ(inverse.c, 2);
  // [[1, -1], [-1, 2]] [[2, 1], [1, 1]] = [[1, 0], [0, 1]]; the other way
  // round a product that is not symmetric.
  EXPECT_EQ(Product(inverse, {2, 1, 1}), (std::array<double, 4>{1, 0, 0, 1}));
  EXPECT_EQ(Product({1, 0, 2}, {0, 1, 0}), (std::array<double, 4>{0, 1, 2, 0}));
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    Sym2 m;
    bool definite;
  } cases[] = {
      {"definite", {2, 1, 1}, true},
      {"singular", {1, 1, 1}, false},
      {"indefinite", {1, 2, 1}, false},
      {"negative diagonal", {-1, 0, -1}, false},
      {"infinite", {inf, 0, 1}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(PositiveDefinite(c.m), c.definite) << c.what;
}

// An amphibole inclusion whose barometer covariance has an inverse that is
// unsymmetric in the last bits, enough that summing it the other way changes
// each value below (checked by swapping each order alone). The values are
// the results table's (17 significant digits, --monte-carlo 20).
TEST(AverageWeightSums, EachUserKeepsItsOrder) {
  AnalysisInput in;
  in.label = "amphibole inclusion 5";
  const double oxides[] = {46.72, 1.92, 11.84, 0.07, 0, 12.36, 0.29, 12.97, 11.73, 1.28, 0.51};
  const double minerals[] = {0.200, 0.153, 0.612, 0.600};
  for (int i = 1; i <= kOxideCount; ++i) in.oxides[i] = oxides[i - 1];
  for (int i = 1; i <= kMineralCount; ++i) in.minerals[i] = minerals[i - 1];
  const AnalysisResult r = EvaluateAnalysis(in);
  // The report's average: the values weighted by the inverse's columns.
  EXPECT_EQ(r.avP[kT600C], 5.9771656674150959);
  // The intersection's covariance with the thermometer: by its rows.
  EXPECT_EQ(r.crossUncertainty.crossSdT, 23.313933856865898);
  EXPECT_EQ(r.crossUncertainty.crossSdP, 0.84536121308880707);
  EXPECT_EQ(r.crossUncertainty.crossCorr, 0.74387020516062086);
  // The Monte Carlo's averages: by its columns.
  MonteCarloOptions options;
  options.samples = 20;
  options.threads = 1;
  EXPECT_EQ(RunMonteCarlo(r, options, 0).avP600.mean, 5.944539416294397);
}

}  // namespace
}  // namespace pelorix
