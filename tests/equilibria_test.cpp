/*
 * Runs whole mineral analyses through the equilibrium evaluation and checks the numbers it leaves
 * in the results and in the output vector. The fixture's tests evaluate an analysis, then read
 * cations, RlnK terms, the pressure grid and the thermometer grid from the shared results. The
 * remaining tests need no evaluation: they check the printed names and the lookup from key to
 * index. Indices start at 1 throughout, which leaves 0 free to mean that no equilibrium has the
 * key.
 */
#include "calc/equilibria.h"

#include <gtest/gtest.h>

#include <cmath>

#include "calc/oxides.h"
#include "test_support.h"

namespace pelorix {
namespace {

using test::Analysis;
using test::WorkedExample;

// The equilibria by their place in kEquilibria.
constexpr int kTrts = 1, kTrpa = 2, kTrgl = 3, kGthb = 4;

class EquilibriaTest : public ::testing::Test {
 protected:
  // Each call overwrites both r and out, so a test comparing two analyses must copy what it needs
  // before the second call.
  void Evaluate(Vector20 x) { EvaluateEquilibria(OxideTable(), x, out, r); }
  EvaluationResults r;
  Vector20 out;
};

TEST_F(EquilibriaTest, WorkedExample) {
  Evaluate(WorkedExample(0.7));
  EXPECT_NEAR(r.tCaGt, 4.9842, 5e-5);
  EXPECT_NEAR(r.tMgGt, 6.4632, 5e-5);
  EXPECT_NEAR(r.tFeGt, -1.1058, 5e-5);
  EXPECT_NEAR(r.RlnK[kTrts], 0.029025, 5e-7);
  EXPECT_NEAR(r.RlnK[kTrpa], 0.000779, 5e-7);
  EXPECT_NEAR(r.RlnK[kTrgl], 0.094318, 5e-7);
  EXPECT_NEAR(r.RlnK[kGthb], -0.059086, 5e-7);
  const double trts[] = {5.788, 6.567, 7.342, 8.113, 8.881, 9.645, 10.405, 11.162, 11.915};
  for (int i = 1; i <= 9; ++i) EXPECT_NEAR(r.BaroGrid(kTrts, i), trts[i - 1], 5e-4) << i;
  EXPECT_NEAR(r.BaroGrid(kTrpa, 5), 8.077, 5e-4);
  EXPECT_NEAR(r.BaroGrid(kTrgl, 5), 7.962, 5e-4);
  EXPECT_NEAR(r.TgthbGrid[1], 685.98, 5e-3);
  EXPECT_NEAR(r.TgthbGrid[3], 716.89, 5e-3);
  EXPECT_NEAR(r.TgthbGrid[9], 809.59, 5e-3);
  // The three pressures repeat the fifth grid entries checked above: 8.881, 8.077 and 7.962.
  EXPECT_NEAR(out[1], 8.881, 5e-4);
  EXPECT_NEAR(out[2], 8.077, 5e-4);
  EXPECT_NEAR(out[3], 7.962, 5e-4);
  EXPECT_NEAR(out[4], 989.885, 5e-4);
  // Exact on purpose: the output is the third grid entry plus 273, not 273.15, so 716.885 gives
  // 989.885.
  EXPECT_EQ(out[4], r.TgthbGrid[3] + 273);
}

// The first six steps are equal at 0.540, then come 0.584 (8.259 to 8.843) and 0.633, so the slope
// changes after the seventh entry.
TEST_F(EquilibriaTest, PlagioclaseBranchChangesBetween700And750) {
  Evaluate(WorkedExample(0.7));
  const Vector20 thermometer = r.TgthbGrid;
  Evaluate(WorkedExample(0.5));
  const double trts[] = {5.019, 5.559, 6.099, 6.639, 7.179, 7.719, 8.259, 8.843, 9.476};
  for (int i = 1; i <= 9; ++i) EXPECT_NEAR(r.BaroGrid(kTrts, i), trts[i - 1], 5e-4) << i;
  for (int i = 1; i <= 6; ++i) EXPECT_NEAR(r.BaroGrid(kTrts, i + 1) - r.BaroGrid(kTrts, i), 0.540, 5e-4);
  EXPECT_NEAR(r.BaroGrid(kTrts, 8) - r.BaroGrid(kTrts, 7), 0.584, 5e-4);
  EXPECT_NEAR(r.BaroGrid(kTrts, 9) - r.BaroGrid(kTrts, 8), 0.633, 5e-4);
  // Compared exactly, since the changed argument must not reach the thermometer at all.
  for (int i = 1; i <= 9; ++i) EXPECT_EQ(r.TgthbGrid[i], thermometer[i]);
}

TEST_F(EquilibriaTest, SiliconAboveEightLeavesOnlyTheGlaucophaneBarometer) {
  Evaluate(Analysis({60, 0.1, 0.5, 0, 0.5, 6, 0.1, 21, 12, 0.5, 0.1}));
  // Stops the test if the analysis no longer meets its premise, as the NaN checks would then prove
  // nothing.
  ASSERT_GT(r.Formula.Cations[Si], 8);
  for (int i = 1; i <= 9; ++i) {
    EXPECT_TRUE(std::isnan(r.BaroGrid(kTrts, i))) << i;
    EXPECT_TRUE(std::isnan(r.BaroGrid(kTrpa, i))) << i;
    EXPECT_TRUE(std::isfinite(r.BaroGrid(kTrgl, i))) << i;
  }
}

// With RlnK at minus infinity the temperature is still a number, not NaN: -273 in the grid, and
// -273 + 273 = 0 in the output.
TEST_F(EquilibriaTest, NoFerrousIronPutsTheThermometerAtAbsoluteZero) {
  Evaluate(Analysis({43.5, 1.2, 12.5, 0, 15.0, 0, 0.25, 10.5, 11.2, 1.6, 0.5}));
  ASSERT_EQ(r.Formula.XFe, 0);
  EXPECT_EQ(r.RlnK[kGthb], -INFINITY);
  for (int i = 1; i <= 9; ++i) EXPECT_EQ(r.TgthbGrid[i], -273) << i;
  EXPECT_EQ(out[4], 0);
}

// The names the report prints, in output order.
TEST(Equilibria, NamesAsTheReportPrintsThem) {
  EXPECT_STREQ(EquilibriumAt(kTrts).name, "P (tr-ts)");
  EXPECT_STREQ(EquilibriumAt(kTrpa).name, "P (tr-pa)");
  EXPECT_STREQ(EquilibriumAt(kTrgl).name, "P (tr-gl)");
  EXPECT_STREQ(EquilibriumAt(kGthb).name, "T (gt-hb)");
}

// Equilibria are looked up by their results-table key wherever a slot is
// addressed by name: the calibration's numbers, the evaluation's terms.
TEST(Equilibria, IndexByKeyOfEachEquilibrium) {
  // The round trip also fails if two equilibria share a key, because one lookup would return the
  // other's index.
  for (int k = 1; k <= kEquilibriumCount; ++k) {
    EXPECT_EQ(EquilibriumIndex(EquilibriumAt(k).key), k) << EquilibriumAt(k).key;
  }
}

struct KeyCase {
  const char* key;
  int k;  // 0: no equilibrium has the key
};

// gtest shows a case by this in its messages, rather than by its bytes.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.key; }

class EquilibriumIndexOf : public testing::TestWithParam<KeyCase> {};

TEST_P(EquilibriumIndexOf, KeyOrNone) {
  EXPECT_EQ(EquilibriumIndex(GetParam().key), GetParam().k) << '"' << GetParam().key << '"';
}

// Only a whole key matches: neither the prefix "tr" nor the printed name "P (tr-ts)" finds
// anything.
INSTANTIATE_TEST_SUITE_P(Equilibria, EquilibriumIndexOf,
                         testing::Values(KeyCase{"tr-ts", kTrts}, KeyCase{"tr-gl", kTrgl},
                                         KeyCase{"gt-hb", kOutThermometer}, KeyCase{"", 0},
                                         KeyCase{"tr", 0}, KeyCase{"P (tr-ts)", 0}),
                         [](const auto& info) { return test::SpelledName(info.param.key); });

}  // namespace
}  // namespace pelorix
