#include "calc/equilibria.h"

#include <gtest/gtest.h>

#include <cmath>

#include "calc/oxides.h"
#include "test_support.h"

namespace pelorix {
namespace {

using test::Analysis;
using test::WorkedExample;

class EquilibriaTest : public ::testing::Test {
 protected:
  void Evaluate(Vector20 x) { EvaluateEquilibria(OxideTable(), x, out, r); }
  EvaluationResults r;
  Vector20 out;
};

TEST_F(EquilibriaTest, WorkedExample) {
  Evaluate(WorkedExample(0.7));
  EXPECT_NEAR(r.tCaGt, 4.9842, 5e-5);
  EXPECT_NEAR(r.tMgGt, 6.4632, 5e-5);
  EXPECT_NEAR(r.tFeGt, -1.1058, 5e-5);
  EXPECT_NEAR(r.RlnK_trts, 0.029025, 5e-7);
  EXPECT_NEAR(r.RlnK_trpa, 0.000779, 5e-7);
  EXPECT_NEAR(r.RlnK_trgl, 0.094318, 5e-7);
  EXPECT_NEAR(r.RlnK_gthb, -0.059086, 5e-7);
  const double trts[] = {5.788, 6.567, 7.342, 8.113, 8.881, 9.645, 10.405, 11.162, 11.915};
  for (int i = 1; i <= 9; ++i) {
    EXPECT_NEAR(r.PtrtsGrid[i], trts[i - 1], 5e-4) << i;
    EXPECT_EQ(r.BaroCopy(1, i), r.PtrtsGrid[i]);
    EXPECT_EQ(r.BaroCopy(2, i), r.PtrpaGrid[i]);
    EXPECT_EQ(r.BaroCopy(3, i), r.PtrglGrid[i]);
  }
  EXPECT_NEAR(r.PtrpaGrid[5], 8.077, 5e-4);
  EXPECT_NEAR(r.PtrglGrid[5], 7.962, 5e-4);
  EXPECT_NEAR(r.TgthbGrid[1], 685.98, 5e-3);
  EXPECT_NEAR(r.TgthbGrid[3], 716.89, 5e-3);
  EXPECT_NEAR(r.TgthbGrid[9], 809.59, 5e-3);
  EXPECT_NEAR(out[1], 8.881, 5e-4);
  EXPECT_NEAR(out[2], 8.077, 5e-4);
  EXPECT_NEAR(out[3], 7.962, 5e-4);
  EXPECT_NEAR(out[4], 989.885, 5e-4);
  EXPECT_EQ(out[4], r.TgthbGrid[3] + 273);
}

TEST_F(EquilibriaTest, PlagioclaseBranchChangesBetween700And750) {
  Evaluate(WorkedExample(0.7));
  const Vector20 thermometer = r.TgthbGrid;
  Evaluate(WorkedExample(0.5));
  const double trts[] = {5.019, 5.559, 6.099, 6.639, 7.179, 7.719, 8.259, 8.843, 9.476};
  for (int i = 1; i <= 9; ++i) EXPECT_NEAR(r.PtrtsGrid[i], trts[i - 1], 5e-4) << i;
  for (int i = 1; i <= 6; ++i) EXPECT_NEAR(r.PtrtsGrid[i + 1] - r.PtrtsGrid[i], 0.540, 5e-4);
  EXPECT_NEAR(r.PtrtsGrid[8] - r.PtrtsGrid[7], 0.584, 5e-4);
  EXPECT_NEAR(r.PtrtsGrid[9] - r.PtrtsGrid[8], 0.633, 5e-4);
  for (int i = 1; i <= 9; ++i) EXPECT_EQ(r.TgthbGrid[i], thermometer[i]);
}

TEST_F(EquilibriaTest, SiliconAboveEightLeavesOnlyTheGlaucophaneBarometer) {
  Evaluate(Analysis({60, 0.1, 0.5, 0, 0.5, 6, 0.1, 21, 12, 0.5, 0.1}));
  ASSERT_GT(r.Formula.Cations[Si], 8);
  for (int i = 1; i <= 9; ++i) {
    EXPECT_TRUE(std::isnan(r.PtrtsGrid[i])) << i;
    EXPECT_TRUE(std::isnan(r.PtrpaGrid[i])) << i;
    EXPECT_TRUE(std::isfinite(r.PtrglGrid[i])) << i;
  }
}

TEST_F(EquilibriaTest, NoFerrousIronPutsTheThermometerAtAbsoluteZero) {
  Evaluate(Analysis({43.5, 1.2, 12.5, 0, 15.0, 0, 0.25, 10.5, 11.2, 1.6, 0.5}));
  ASSERT_EQ(r.Formula.XFe, 0);
  EXPECT_EQ(r.RlnK_gthb, -INFINITY);
  for (int i = 1; i <= 9; ++i) EXPECT_EQ(r.TgthbGrid[i], -273) << i;
  EXPECT_EQ(out[4], 0);
}

}  // namespace
}  // namespace pelorix
