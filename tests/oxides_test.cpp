#include "calc/oxides.h"

#include <gtest/gtest.h>

namespace pelorix {
namespace {

class OxidesTest : public ::testing::Test {
 protected:
  const OxideTableType& table = OxideTable();
};

TEST_F(OxidesTest, Table) {
  EXPECT_STREQ(table[SiO2].name, " SiO2");
  EXPECT_STREQ(table[Al2O3].name, "Al2O3");
  EXPECT_STREQ(table[K2O].name, "  K2O");
  EXPECT_EQ(table[MgO].molWeight, 40.32);
  EXPECT_EQ(table[Na2O].cationsPerOxide, 2);
  EXPECT_EQ(table[Fe2O3].oxygensPerOxide, 3);
}

TEST_F(OxidesTest, CationsBecomeWeightPercent) {
  Vector20 v;
  v[SiO2] = 1;
  v[MgO] = 1;
  CationsToWtPercent(table, v, 11);
  EXPECT_NEAR(v[SiO2], 59.8446, 5e-5);
  EXPECT_NEAR(v[MgO], 40.1554, 5e-5);
  for (int i : {2, 3, 4, 5, 6, 7, 9, 10, 11}) EXPECT_EQ(v[i], 0);

  // Weight per cent (a total of 45 or more) stays as it is.
  Vector20 w;
  w[SiO2] = 40;
  w[MgO] = 5;
  CationsToWtPercent(table, w, 11);
  EXPECT_EQ(w[SiO2], 40);
  EXPECT_EQ(w[MgO], 5);
}

TEST_F(OxidesTest, WeightPercentBecomesCations) {
  Vector20 wt, cat;
  wt[SiO2] = 60.09;
  WtPercentToCations(table, wt, cat, 11, 23);
  EXPECT_DOUBLE_EQ(cat[Si], 11.5);
  wt = Vector20{};
  wt[MgO] = 40.32;
  WtPercentToCations(table, wt, cat, 11, 23);
  EXPECT_DOUBLE_EQ(cat[Mg], 23);

  // Cations to weight per cent and back keeps the ratios, not the numbers.
  Vector20 v;
  v[SiO2] = 1;
  v[MgO] = 1;
  CationsToWtPercent(table, v, 11);
  WtPercentToCations(table, v, cat, 11, 23);
  EXPECT_NEAR(cat[Si], 7.6667, 5e-5);
  EXPECT_NEAR(cat[Mg], 7.6667, 5e-5);
}

}  // namespace
}  // namespace pelorix
