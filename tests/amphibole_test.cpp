/*
 * Runs the amphibole recalculation on analyses built in memory and checks its normalisation
 * factors, cations, site fractions and warnings. The analysis passed in is also an output: when
 * Fe2O3 counts as not given, the call writes the estimated Fe2O3 and the remaining FeO back into
 * it. A second call on the same vector could therefore take that estimate as given, so a repeat
 * starts from a fresh copy. The fixture's formula r is overwritten by each call, and values needed
 * later are copied out first. The last test exercises the site-fraction check alone.
 */
#include "calc/amphibole.h"

#include <gtest/gtest.h>

#include <cmath>

#include "calc/analysis.h"
#include "calc/oxides.h"
#include "report/warning_text.h"
#include "test_support.h"

namespace pelorix {
namespace {

using test::Analysis;
using test::WorkedExample;

class AmphiboleTest : public ::testing::Test {
 protected:
  // The formula of x, and its warnings as the window program writes them.
  std::string Recalculate(Vector20& x) {
    RecalculateAmphibole(OxideTable(), x, r);
    std::string text;
    AppendWarningText(text, r.Warnings);
    return text;
  }
  AmphiboleFormula r;
};

// With room between the limits the default factor is their midpoint, (1 + 0.98701) / 2 = 0.993505,
// and (1 - 0.993505) * 46 gives the 0.2988 Fe3+ in the table below.
TEST_F(AmphiboleTest, WorkedExampleEstimatesFerricIron) {
  Vector20 x = WorkedExample();
  EXPECT_EQ(Recalculate(x), "");
  EXPECT_NEAR(r.fCeil, 1, 1e-12);
  EXPECT_NEAR(r.fFloor, 0.98701, 5e-6);
  EXPECT_NEAR(r.fAllFerric, 0.95951, 5e-6);
  EXPECT_NEAR(r.fChosen, 0.993505, 5e-7);
  const double formula[] = {6.4712, 0.1343, 2.1923, 0, 0.2988, 1.6297,
                            0.0315, 2.3279, 1.7853, 0.4615, 0.0949};
  for (int i = 1; i <= 11; ++i) EXPECT_NEAR(r.Cations[i], formula[i - 1], 5e-5) << i;
  // Total iron is conserved: 2.6687 / 1.111341 = 2.4013 as FeO, which with the 13.0986 left makes
  // up the 15.5 given.
  EXPECT_NEAR(x[Fe2O3], 2.6687, 5e-5);
  EXPECT_NEAR(x[FeO], 13.0986, 5e-5);
  // The fractions tie back to the cations: xNaA + 2 xNaM4 = 0.3324 + 0.1292 is the Na of 0.4615
  // within rounding, and xAlT1 = (8 - 6.4712) / 4 = 0.3822.
  EXPECT_NEAR(r.xvac, 0.5728, 5e-5);
  EXPECT_NEAR(r.xNaA, 0.3324, 5e-5);
  EXPECT_NEAR(r.xNaM4, 0.0646, 5e-5);
  EXPECT_NEAR(r.xAlM2, 0.3317, 5e-5);
  EXPECT_NEAR(r.xMgM2, 0.2657, 5e-5);
  EXPECT_NEAR(r.xFeM2, 0.1860, 5e-5);
  EXPECT_NEAR(r.XFe, 0.4118, 5e-5);
  EXPECT_NEAR(r.xAlT1, 0.3822, 5e-5);
  EXPECT_NEAR(r.pRest, -0.1306, 5e-5);
  EXPECT_NEAR(r.pAlM2, 0.0535, 5e-5);
  EXPECT_NEAR(r.pFe2, 0.3259, 5e-5);
  EXPECT_FALSE(r.Warnings.Any());
  EXPECT_EQ(WarningWords(r.Warnings), "");
}

// Exact comparison, since given iron oxides must come back untouched, not merely close.
TEST_F(AmphiboleTest, GivenFe2O3IsKept) {
  Vector20 x = Analysis({43.5, 1.2, 12.5, 0, 3.0, 12.8, 0.25, 10.5, 11.2, 1.6, 0.5});
  Recalculate(x);
  EXPECT_EQ(x[Fe2O3], 3.0);
  EXPECT_EQ(x[FeO], 12.8);
  EXPECT_NEAR(r.Cations[Fe3], 0.3356, 5e-5);
  EXPECT_NEAR(r.Cations[Fe2], 1.5912, 5e-5);
}

TEST_F(AmphiboleTest, CeilingBelowAllFerricMakesAllIronFerric) {
  Vector20 x = Analysis({60, 0, 1, 0, 0, 2, 0, 23, 12, 0, 0});
  // The text shows xNaA as calculated; the checks at the end show that r holds the raised 0.01,
  // and pNaA with it.
  EXPECT_EQ(Recalculate(x), "  xNaA =-0.242");
  EXPECT_NEAR(r.fFloor, 1.01144, 5e-6);
  EXPECT_NEAR(r.fCeil, 0.98885, 5e-6);
  EXPECT_EQ(r.fChosen, r.fAllFerric);
  EXPECT_NEAR(r.fAllFerric, 0.99512, 5e-6);
  EXPECT_EQ(r.Cations[Fe2], 0);
  EXPECT_EQ(x[FeO], 0);
  EXPECT_NEAR(x[Fe2O3], 2 * 1.111341, 1e-12);
  EXPECT_TRUE(r.Warnings.Any());
  EXPECT_EQ(WarningWords(r.Warnings), " xNaA");
  EXPECT_EQ(r.xNaA, 0.01);
  EXPECT_EQ(r.pNaA, 0.01);
}

TEST_F(AmphiboleTest, Fe2O3ThresholdIsTheExtendedDecimal) {
  Vector20 given = WorkedExample();
  given[Fe2O3] = 1e-4;  // the double nearest 1e-4 lies above it: given
  Recalculate(given);
  EXPECT_EQ(given[Fe2O3], 1e-4);
  // No factor is chosen when Fe2O3 is given, which fChosen reports as 0.
  EXPECT_EQ(r.fChosen, 0);

  Vector20 estimated = WorkedExample();
  estimated[Fe2O3] = 0.00009;
  Recalculate(estimated);
  EXPECT_NE(estimated[Fe2O3], 0.00009);
  EXPECT_NE(r.fChosen, 0);
}

TEST_F(AmphiboleTest, IronFreeAnalysisKeepsFiniteIron) {
  Vector20 x = Analysis({50, 0.5, 8, 0, 0, 0, 0.1, 22, 12, 1.5, 0.3});
  Recalculate(x);
  // These comparisons also fail on NaN, which equals nothing, so a 0/0 over the missing iron would
  // show here as well.
  EXPECT_EQ(x[Fe2O3], 0);
  EXPECT_EQ(x[FeO], 0);
  EXPECT_FALSE(std::isnan(r.Cations[Fe3]));
}

// The normalisation factor F each ferric-iron convention takes, and the
// ferric iron (1 - F) * 46 that follows. Where the limits leave no room the
// midpoint's fallback holds for min and max too; none is always F = 1.
TEST_F(AmphiboleTest, FerricConventionsChooseTheirFactor) {
  struct Analysis20 {
    const char* what;
    Vector20 x;
  };
  const Analysis20 analyses[] = {
      {"worked", WorkedExample()},
      {"ceiling below all-ferric", Analysis({60, 0, 1, 0, 0, 2, 0, 23, 12, 0, 0})},
      {"floor above 1", Analysis({36, 0.5, 26, 0, 0, 6, 0.1, 10, 12, 1, 0.2})},
  };
  for (const Analysis20& a : analyses) {
    Vector20 x = a.x;
    Recalculate(x);
    // Copied because the calls in the inner loop overwrite r.
    const double ceil = r.fCeil, floor = r.fFloor, allFerric = r.fAllFerric;
    const bool room = floor < 1 && ceil > allFerric;
    // The ceiling is tested first: the second analysis has a floor of 1.01144, yet takes the
    // all-ferric factor because its ceiling 0.98885 is below 0.99512. A factor of 1 needs a floor
    // of at least 1 and a ceiling not below all-ferric.
    const double fallback = ceil < allFerric || !(floor >= 1) ? allFerric : 1.0;
    const struct {
      AmphiboleFerric ferric;
      double F;
    } cases[] = {
        {AmphiboleFerric::kMidpoint, room ? (ceil + floor) * 0.5 : fallback},
        {AmphiboleFerric::kMin, room ? ceil : fallback},
        {AmphiboleFerric::kMax, room ? floor : fallback},
        {AmphiboleFerric::kNone, 1.0},
    };
    for (const auto& c : cases) {
      // Starts from a.x, not x: the call above may have written an Fe2O3 estimate into x, which
      // would then count as given and leave the convention without effect.
      Vector20 y = a.x;
      RecalculateAmphibole(OxideTable(), y, r, c.ferric);
      const std::string row = std::string(a.what) + ", convention " +
                              std::to_string(static_cast<int>(c.ferric));
      EXPECT_EQ(r.fChosen, c.F) << row;
      EXPECT_EQ(r.fCeil, ceil) << row;
      EXPECT_EQ(r.fFloor, floor) << row;
      EXPECT_NEAR(r.Cations[Fe3], (1 - c.F) * 46, 1e-12) << row;
      if (c.ferric == AmphiboleFerric::kNone) {
        // All iron ferrous: no Fe2O3, the total as FeO.
        EXPECT_EQ(y[Fe2O3], 0) << row;
        EXPECT_EQ(y[FeO], a.x[FeO]) << row;
      }
    }
  }
  // The worked analysis has room: its limits are 1 and 0.98701, so min gives
  // no ferric iron and max 0.5975 Fe3+.
  Vector20 x = WorkedExample();
  RecalculateAmphibole(OxideTable(), x, r, AmphiboleFerric::kMax);
  // The floor is quoted to within 5e-6, which times 46 is 2.3e-4, hence the wider tolerance.
  EXPECT_NEAR(r.Cations[Fe3], (1 - 0.98701) * 46, 5e-4);
  EXPECT_NEAR(x[Fe2O3], 5.37, 5e-3);
}

// A value below about 0.015 is recorded, and one below about 0.01 is also raised to 0.01 in place.
// So 0.005 is listed as 0.005 and becomes 0.01, while 0.012 is listed and left alone.
TEST(SiteFractionWarnings, TextListAndRaising) {
  SiteWarnings r;
  double xvac = 0.005, xMgM2 = 0.012, exact = 0.015, floor = 0.01, fine = 0.0150000001;
  double nan = std::nan("");
  TestSiteFraction(xvac, SiteFraction::xvac, r);
  TestSiteFraction(xMgM2, SiteFraction::xMgM2, r);
  std::string text;
  AppendWarningText(text, r);
  EXPECT_EQ(text, "  xvac = 0.005  xMgm2 = 0.012");
  EXPECT_EQ(WarningWords(r), " xvac xMgM2");
  // An assertion, because the lines below index both items.
  ASSERT_EQ(r.count, 2);
  EXPECT_TRUE(r.items[0].raised);   // the value before raising is kept
  EXPECT_EQ(r.items[0].value, 0.005);
  EXPECT_FALSE(r.items[1].raised);
  EXPECT_EQ(xvac, 0.01);
  EXPECT_EQ(xMgM2, 0.012);

  SiteWarnings q;
  TestSiteFraction(exact, SiteFraction::xNaA, q);  // 0.015 lies below 0.015L
  EXPECT_EQ(WarningWords(q), " xNaA");
  EXPECT_EQ(exact, 0.015);
  TestSiteFraction(floor, SiteFraction::xNaM4, q);  // 0.01 lies above 0.01L
  EXPECT_EQ(floor, 0.01);
  EXPECT_EQ(WarningWords(q), " xNaA xNaM4");

  SiteWarnings none;
  TestSiteFraction(fine, SiteFraction::xvac, none);
  // Comparisons with NaN are false, so it is neither recorded nor raised.
  TestSiteFraction(nan, SiteFraction::xvac, none);
  EXPECT_FALSE(none.Any());
  EXPECT_TRUE(std::isnan(nan));
}

}  // namespace
}  // namespace pelorix
