// Garnet and plagioclase recalculated from oxides, against analyses worked
// by hand with the oxide table's molecular weights (SiO2 60.09, TiO2 79.9,
// Al2O3 101.94, FeO 71.85, MnO 70.94, MgO 40.32, CaO 56.08, Na2O 61.98,
// K2O 94.2).
#include <gtest/gtest.h>

#include <string>

#include "calc/mineral_fractions.h"

namespace pelorix {
namespace {

Vector20 Oxides(std::initializer_list<double> values) {
  Vector20 wt;
  int i = 1;
  for (double v : values) wt[i++] = v;
  return wt;
}

// SiO2 37.50, TiO2 0.05, Al2O3 21.00, FeO 31.00, MnO 1.50, MgO 3.50, CaO 6.00.
// Moles x oxygens: 1.24814 + 0.00125 + 0.61801 + 0.43145 + 0.02114 + 0.08681
// + 0.10699 = 2.98019 oxygens per 100 g, so 12 O: factor 4.02659; cations
// Si 2.97908, Ti 0.00299, Al 1.96679, Fe 2.05962, Mn 0.10094, Mg 0.41438,
// Ca 0.51074; sum S = 8.03454.
const Vector20 kGarnet = Oxides({37.50, 0.05, 21.00, 0, 0, 31.00, 1.50, 3.50, 6.00, 0, 0});

TEST(GarnetRecalculation, AllIronDivalent) {
  const GarnetFractions g =
      RecalculateGarnet(OxideTable(), kGarnet, GarnetFerric::kNone, GarnetMn::kDilute);
  // Fe + Mg + Ca + Mn = 3.08568.
  EXPECT_NEAR(g.cationSum, 8.03454, 5e-5);
  EXPECT_NEAR(g.xMg, 0.134292, 5e-6);
  EXPECT_NEAR(g.xCa, 0.165518, 5e-6);
  EXPECT_NEAR(g.xFe, 0.667478, 5e-6);
  EXPECT_NEAR(g.xMn, 0.032712, 5e-6);
  EXPECT_EQ(g.fe3, 0);
  EXPECT_NEAR(g.xMg + g.xCa + g.xFe + g.xMn, 1, 1e-15);
}

TEST(GarnetRecalculation, ChargeBalanceFerricIron) {
  const GarnetFractions g =
      RecalculateGarnet(OxideTable(), kGarnet, GarnetFerric::kChargeBalance, GarnetMn::kDilute);
  // Fe3+ = 2 x 12 x (1 - 8 / 8.03454) = 0.103167 in the formula scaled by
  // 8 / S: Fe 2.05077 of which Fe2+ 1.94760; Mg 0.41260, Ca 0.50854, Mn 0.10050.
  EXPECT_NEAR(g.fe3, 0.103167, 5e-6);
  EXPECT_NEAR(g.fe2, 1.947604, 5e-6);
  EXPECT_NEAR(g.xMg, 0.138958, 5e-6);
  EXPECT_NEAR(g.xCa, 0.171269, 5e-6);
  EXPECT_NEAR(g.xFe, 0.655925, 5e-6);
  EXPECT_NEAR(g.xMn, 0.033848, 5e-6);
}

TEST(GarnetRecalculation, FerricIronStaysWithinZeroAndTheIronPresent) {
  // Too few cations (a silica-rich analysis): no Fe3+, the same as none.
  const Vector20 poor = Oxides({40.0, 0, 21.0, 0, 0, 28.0, 1.0, 4.0, 6.0, 0, 0});
  const GarnetFractions a =
      RecalculateGarnet(OxideTable(), poor, GarnetFerric::kChargeBalance, GarnetMn::kDilute);
  const GarnetFractions b =
      RecalculateGarnet(OxideTable(), poor, GarnetFerric::kNone, GarnetMn::kDilute);
  ASSERT_LT(b.cationSum, 8);
  EXPECT_EQ(a.fe3, 0);
  EXPECT_DOUBLE_EQ(a.xFe, b.xFe);
  // Far too many cations for the little iron there is: all of it ferric.
  const Vector20 rich = Oxides({30.0, 0, 15.0, 0, 0, 0.5, 0, 20.0, 15.0, 0, 0});
  const GarnetFractions c =
      RecalculateGarnet(OxideTable(), rich, GarnetFerric::kChargeBalance, GarnetMn::kDilute);
  EXPECT_GT(c.fe3, 0);
  EXPECT_EQ(c.fe2, 0);
  EXPECT_EQ(c.xFe, 0);
}

TEST(GarnetRecalculation, GivenFe2O3IsPooledForTheChargeBalance) {
  // 3.337 wt% FeO as 3.709 wt% Fe2O3 (x 159.7 / (2 x 71.85)): the same iron.
  Vector20 split = kGarnet;
  split[FeO] = 31.00 - 3.337;
  split[Fe2O3] = 3.337 * 159.7 / (2 * 71.85);
  const GarnetFractions a =
      RecalculateGarnet(OxideTable(), split, GarnetFerric::kChargeBalance, GarnetMn::kDilute);
  const GarnetFractions b =
      RecalculateGarnet(OxideTable(), kGarnet, GarnetFerric::kChargeBalance, GarnetMn::kDilute);
  EXPECT_NEAR(a.xFe, b.xFe, 1e-12);
  // Without the charge balance the given Fe2O3 is the Fe3+.
  const GarnetFractions c =
      RecalculateGarnet(OxideTable(), split, GarnetFerric::kNone, GarnetMn::kDilute);
  EXPECT_GT(c.fe3, 0.2);
  EXPECT_LT(c.xFe, b.xFe);
}

// xMg, xCa and xFe over Fe2+ + Mg + Ca (Mn left out) or over Fe2+ + Mg + Ca
// + Mn; xMn and the end-members over all four either way. The hand figures:
// Fe 2.05962, Mn 0.10094, Mg 0.41438, Ca 0.51074 with all iron divalent;
// Fe2+ 1.94760, Mn 0.10050, Mg 0.41260, Ca 0.50854 with the charge balance.
struct GarnetCase {
  const char* name;
  GarnetFerric ferric;
  GarnetMn mn;
  double xMg, xCa, xFe, xMn;
};

// gtest shows a case by this in its messages, rather than by its bytes.
void PrintTo(const GarnetCase& c, std::ostream* os) { *os << c.name; }

class GarnetRecalculationOf : public testing::TestWithParam<GarnetCase> {};

TEST_P(GarnetRecalculationOf, ManganeseExcludedOrDiluting) {
  const GarnetCase& c = GetParam();
  const GarnetFractions g = RecalculateGarnet(OxideTable(), kGarnet, c.ferric, c.mn);
  const std::string row = std::to_string(static_cast<int>(c.ferric)) + "/" +
                          std::to_string(static_cast<int>(c.mn));
  EXPECT_NEAR(g.xMg, c.xMg, 5e-6) << row;
  EXPECT_NEAR(g.xCa, c.xCa, 5e-6) << row;
  EXPECT_NEAR(g.xFe, c.xFe, 5e-6) << row;
  EXPECT_NEAR(g.xMn, c.xMn, 5e-6) << row;
  // xMn is Mn over the four in both, and it is the spessartine.
  EXPECT_EQ(g.xMn, g.sps) << row;
  EXPECT_NEAR(g.alm + g.prp + g.grs + g.sps, 1, 1e-15) << row;
  if (c.mn == GarnetMn::kExclude) {
    EXPECT_NEAR(g.xMg + g.xCa + g.xFe, 1, 1e-15) << row;
  } else {
    EXPECT_NEAR(g.xMg + g.xCa + g.xFe + g.xMn, 1, 1e-15) << row;
    EXPECT_EQ(g.xMg, g.prp) << row;
  }
  // The formula used: Fe3 and Fe2 as split; 8 cations with the charge
  // balance.
  EXPECT_EQ(g.cations[Fe3], g.fe3) << row;
  EXPECT_EQ(g.cations[Fe2], g.fe2) << row;
  double sum = 0;
  for (int i = 1; i <= kOxideCount; ++i) sum += g.cations[i];
  EXPECT_NEAR(sum, c.ferric == GarnetFerric::kNone ? 8.03454 : 8, 5e-5) << row;
}

INSTANTIATE_TEST_SUITE_P(
    GarnetRecalculation, GarnetRecalculationOf,
    testing::Values(GarnetCase{"divalent_Mn_excluded", GarnetFerric::kNone, GarnetMn::kExclude,
                               0.138833, 0.171117, 0.690050, 0.032712},
                    GarnetCase{"divalent_Mn_diluting", GarnetFerric::kNone, GarnetMn::kDilute,
                               0.134292, 0.165518, 0.667478, 0.032712},
                    GarnetCase{"charge_balance_Mn_excluded", GarnetFerric::kChargeBalance,
                               GarnetMn::kExclude, 0.143826, 0.177269, 0.678904, 0.033847},
                    GarnetCase{"charge_balance_Mn_diluting", GarnetFerric::kChargeBalance,
                               GarnetMn::kDilute, 0.138958, 0.171269, 0.655925, 0.033848}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PlagioclaseRecalculation, HandWorked) {
  // SiO2 60.50, Al2O3 24.80, FeO 0.10, CaO 6.20, Na2O 7.90, K2O 0.10 on 8
  // oxygens: Na 0.70813, Ca 0.30711, K 0.00590; Si + Al 4.00377.
  const Vector20 wt = Oxides({60.50, 0, 24.80, 0, 0, 0.10, 0, 0, 6.20, 7.90, 0.10});
  const PlagioclaseFractions p = RecalculatePlagioclase(OxideTable(), wt);
  EXPECT_NEAR(p.xAb, 0.693473, 5e-6);
  EXPECT_NEAR(p.xAn, 0.300751, 5e-6);
  EXPECT_NEAR(p.xOr, 0.005776, 5e-6);
  EXPECT_NEAR(p.siAl, 4.00377, 5e-5);
  EXPECT_NEAR(OxideTotal(wt), 99.6, 1e-12);
}

}  // namespace
}  // namespace pelorix
