#include "calc/crosscheck.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "calc/analysis.h"
#include "calc/mineral_fractions.h"
#include "calc/oxides.h"
#include "test_support.h"

namespace pelorix {
namespace {

using K = CrossCheckKey;

// ---------------------------------------------------------------------------
// Six natural amphibolites with the values a published recalculation gives
// for them, at the P and T it evaluated them (tests/data/crosscheck).

// One line of the CSV files, which end their lines in CR LF.
std::vector<std::string> SplitCsv(std::string line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  std::vector<std::string> cells;
  std::stringstream s(line);
  std::string cell;
  while (std::getline(s, cell, ',')) cells.push_back(cell);
  return cells;
}

// Rows of a CSV file as header name -> cell.
std::vector<std::map<std::string, std::string>> ReadCsv(const std::string& name) {
  std::ifstream in(std::string(PELORIX_TEST_DATA) + "/crosscheck/" + name);
  std::string line;
  std::getline(in, line);
  const std::vector<std::string> header = SplitCsv(line);
  std::vector<std::map<std::string, std::string>> rows;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    const std::vector<std::string> cells = SplitCsv(line);
    std::map<std::string, std::string> row;
    for (std::size_t i = 0; i < header.size() && i < cells.size(); ++i) row[header[i]] = cells[i];
    rows.push_back(row);
  }
  return rows;
}

// The oxides of a probe-table row in oxide-table order (weight per cent).
Vector20 Oxides(const std::map<std::string, std::string>& row) {
  Vector20 wt;
  for (int i = 1; i <= kOxideCount; ++i) wt[i] = std::stod(row.at(OxideName(i) + " WT%"));
  return wt;
}

struct Rock {
  std::string sample;
  AnalysisInput input;
  CrossCheckMinerals minerals;
  std::map<std::string, double> published;
};

std::vector<Rock> ReadRocks() {
  std::map<std::string, Rock> bySample;
  for (const auto& row : ReadCsv("rocks.csv")) {
    Rock& rock = bySample[row.at("Comment")];
    rock.sample = row.at("Comment");
    rock.input.label = rock.sample;
    const Vector20 wt = Oxides(row);
    const std::string& phase = row.at("Phase");
    if (phase == "Hbl") {
      rock.input.oxides = wt;
    } else if (phase == "Grt") {
      const GarnetFractions g =
          RecalculateGarnet(OxideTable(), wt, GarnetFerric::kNone, GarnetMn::kExclude);
      rock.input.minerals[1] = g.xMg;
      rock.input.minerals[2] = g.xCa;
      rock.input.minerals[3] = g.xFe;
      rock.minerals.garnetXMn = g.xMn;
    } else {
      const PlagioclaseFractions p = RecalculatePlagioclase(OxideTable(), wt);
      rock.input.minerals[4] = p.xAb;
      rock.minerals.plagioclaseXOr = p.xOr;
      rock.minerals.plagioclaseAlSi = p.cations[Al] / p.cations[Si];
    }
  }
  std::vector<Rock> rocks;
  for (const auto& row : ReadCsv("published.csv")) {
    Rock rock = bySample.at(row.at("sample"));
    for (const auto& [column, cell] : row) {
      if (column != "sample") rock.published[column] = std::stod(cell);
    }
    rocks.push_back(rock);
  }
  return rocks;
}

class PublishedRockTest : public ::testing::TestWithParam<Rock> {};

TEST_P(PublishedRockTest, EachCalibrationReproducesThePublishedValue) {
  const Rock& rock = GetParam();
  const CrossCheckPlaces places{rock.published.at("P_evaluated_kbar"),
                                rock.published.at("T_evaluated_C")};
  const CrossCheckResult r =
      EvaluateCrossChecks(rock.input, DefaultCalibration(), places, rock.minerals);
  EXPECT_FALSE(r.terms.ferricGiven);
  const struct {
    K key;
    const char* column;
    double tolerance;
  } kColumns[] = {
      {K::kGrtHbl84, "T_GrtHbl84_C", 0.05},   {K::kGrtHbl85a, "T_GrtHbl85a_C", 0.05},
      {K::kGrtHbl85b, "T_GrtHbl85b_C", 0.05}, {K::kHblPl94A, "T_HblPl94A_C", 0.05},
      {K::kHblPl94B, "T_HblPl94B_C", 0.05},   {K::kHblPl15, "P_HblPl15_kbar", 0.005},
  };
  for (const auto& c : kColumns) {
    EXPECT_NEAR(r[c.key].value, rock.published.at(c.column), c.tolerance) << c.column;
  }
  // Where they were evaluated.
  EXPECT_EQ(r[K::kHblPl94A].pressureKbar, places.pressureKbar);
  EXPECT_EQ(r[K::kHblPl15].temperatureC, places.temperatureC);
}

INSTANTIATE_TEST_SUITE_P(Rocks, PublishedRockTest, ::testing::ValuesIn(ReadRocks()),
                         [](const ::testing::TestParamInfo<Rock>& info) {
                           std::string name;
                           for (char ch : info.param.sample) {
                             if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
                           }
                           return "Rock" + name;
                         });

// The worked example (no Fe2O3 given) as an analysis input.
AnalysisInput WorkedInput() {
  const Vector20 x = test::WorkedExample();
  AnalysisInput input;
  for (int i = 1; i <= kOxideCount; ++i) input.oxides[i] = x[i];
  for (int m = 1; m <= kMineralCount; ++m) input.minerals[m] = x[kOxideCount + m];
  return input;
}

// ---------------------------------------------------------------------------
// The equations on terms worked out by hand.

CrossCheckTerms HandTerms() {
  CrossCheckTerms t;
  t.kd = 6;  // ln 6 = 1.791759
  t.garnetXCa = 0.25;
  // Si 6.5, Al 2.0, Ti 0.1, Fe3+ 0.4, Fe2+ 1.6, Mg 2.5, Mn 0, Ca 1.8, Na 0.5,
  // K 0.2: cm = 0.1, X_Si,T1 = 0.625, X_Al,T1 = 0.375, X_Al,M2 = 0.25,
  // X_K,A = 0.2, X_□,A = 3 - 1.8 - 0.5 - 0.2 - 0.1 = 0.4,
  // X_Na,A = 1.8 + 0.5 + 0.1 - 2 = 0.4, X_Na,M4 = (2 - 1.8 - 0.1)/2 = 0.05,
  // X_Ca,M4 = 0.9.
  t.xSiT1 = 0.625;
  t.xAlT1 = 0.375;
  t.xAlM2 = 0.25;
  t.xKA = 0.2;
  t.xVacA = 0.4;
  t.xNaA = 0.4;
  t.xNaM4 = 0.05;
  t.xCaM4 = 0.9;
  t.xAb = 0.6;
  t.xAn = 0.4;
  t.d = 1.75;  // ln 1.75 = 0.559616
  t.xAlT113 = 0.33;
  return t;
}

struct HandCase {
  const char* name;
  K key;
  double xAb;  // plagioclase (X_an = 1 - X_ab)
  double place;  // P (kbar) of a thermometer, T (°C) of the barometer
  double expected;
};

class HandEquationTest : public ::testing::TestWithParam<HandCase> {};

TEST_P(HandEquationTest, GivesTheHandValue) {
  const HandCase& c = GetParam();
  CrossCheckTerms t = HandTerms();
  t.xAb = c.xAb;
  t.xAn = 1 - c.xAb;
  const double v = c.key == K::kHblPl15 ? HblPl15PressureKbar(t, c.place)
                                        : CrossCheckTemperatureC(c.key, t, c.place);
  EXPECT_NEAR(v, c.expected, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Equations, HandEquationTest,
    ::testing::Values(
        // (2880 + 3280 * 0.25) / (1.791759 + 2.426) - 273.15 = 3700 / 4.217759 - 273.15
        HandCase{"GrtHbl84", K::kGrtHbl84, 0.6, 6, 604.093007097601},
        // (2580 + 3340 * 0.25) / (1.791759 + 2.20) - 273.15 = 3415 / 3.991759 - 273.15
        HandCase{"GrtHbl85a", K::kGrtHbl85a, 0.6, 6, 582.3624692070708},
        // 3330 / (1.791759 + 2.333) - 273.15
        HandCase{"GrtHbl85b", K::kGrtHbl85b, 0.6, 6, 534.169802486133},
        // X_ab 0.3: Y_ab = 12 * 0.7^2 - 3 = 2.88; ln(27 * 0.4 * 0.625 * 0.3 /
        // (256 * 0.4 * 0.375)) = ln 0.052734 = -2.942488; at 6 kbar the numerator
        // is -76.95 + 4.74 + 2.88 + 15.76 + 4.48 + (41.5 - 17.34) * 0.25 = -43.05,
        // over -0.0650 + 0.0083144 * 2.942488 = -0.040535: 1062.05 K
        HandCase{"HblPl94A", K::kHblPl94A, 0.3, 6, 788.8956760458028},
        // X_ab 0.3: Y_ab-an = 12 * (0.6 - 1) + 3 = -1.8; ln(27 * 0.05 * 0.625 * 0.7 /
        // (64 * 0.9 * 0.375 * 0.3)) = ln 0.091146 = -2.395294; the numerator
        // 78.44 - 1.8 - 1.68 - (66.8 - 17.52) * 0.25 + 29.4375 + 3.76 = 95.8375,
        // over 0.0721 + 0.0083144 * 2.395294 = 0.091995: 1041.54 K
        HandCase{"HblPl94B", K::kHblPl94B, 0.3, 6, 768.3871988428797},
        // at 700 °C = 973.15 K: (8.3144 * 973.15 * 0.559616 - 8.7 * 973.15
        // + 23377 * 0.33 + 7579 * 0.6 - 11302) / -274 = -2978.65 / -274
        HandCase{"HblPl15", K::kHblPl15, 0.6, 700, 10.871003792183641}),
    [](const ::testing::TestParamInfo<HandCase>& info) { return info.param.name; });

TEST(CrossCheckEquations, AlbiteRichPlagioclaseTakesTheConstantTerms) {
  // X_ab > 0.5: Y_ab = 0 and Y_ab-an = 3.0, so the values do not move with
  // X_ab through those terms; at X_ab 0.5 the two branches meet:
  // 12 * 0.5^2 - 3 = 0 and 12 * 0 + 3 = 3.
  CrossCheckTerms low = HandTerms(), high = HandTerms();
  low.xAb = 0.5 - 1e-12;
  high.xAb = 0.5 + 1e-12;
  for (K key : {K::kHblPl94A, K::kHblPl94B}) {
    EXPECT_NEAR(CrossCheckTemperatureC(key, low, 6), CrossCheckTemperatureC(key, high, 6), 1e-6);
  }
}

TEST(CrossCheckEquations, SitesAreTheDefaultFractionsBeforeTheirRaise) {
  // With the Fe2O3 of the default's own estimate given, both calibrations
  // read one formula: the vacancy and the sodium fractions agree.
  const AnalysisResult base = EvaluateAnalysis(WorkedInput());
  CrossCheckTerms t;
  ComputeCrossCheckTerms(base.variables, CrossCheckMinerals(), true, t);
  // (to the difference of the two oxide tables' weights).
  const AmphiboleFormula& f = base.base.Formula;
  EXPECT_NEAR(t.xVacA, f.xvac, 2e-3);
  EXPECT_NEAR(t.xNaA, f.xNaA, 2e-3);
  EXPECT_NEAR(t.xNaM4, f.xNaM4, 2e-3);
  EXPECT_NEAR(t.xAlT1, f.xAlT1, 2e-3);
}

// ---------------------------------------------------------------------------
// Ferric iron.

struct FerricCase {
  const char* name;
  // Si, Ti, Al, Cr, Fe3 (0), Fe (all iron), Mn, Mg, Ca, Na, K on 23 oxygens
  std::array<double, 11> cations;
  double expectedCeil, expectedFloor, expectedF;
};

class CrossCheckFerricTest : public ::testing::TestWithParam<FerricCase> {};

TEST_P(CrossCheckFerricTest, FactorFromItsBindingLimit) {
  const FerricCase& c = GetParam();
  Vector20 cat;
  for (int i = 1; i <= kOxideCount; ++i) cat[i] = c.cations[i - 1];
  const double fe = cat[Fe2];
  const FerricFactors f = EstimateFerricIron(cat, kCrossCheckFerricRecipe);
  EXPECT_NEAR(f.fCeil, c.expectedCeil, 1e-12);
  EXPECT_NEAR(f.fFloor, c.expectedFloor, 1e-12);
  EXPECT_NEAR(f.fChosen, c.expectedF, 1e-12);
  EXPECT_NEAR(cat[Fe3], 46 * (1 - c.expectedF), 1e-10);
  EXPECT_NEAR(cat[Fe3] + cat[Fe2], fe * c.expectedF, 1e-10);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, CrossCheckFerricTest,
    ::testing::Values(
        // S = 15.85 (Cr counted, as this recipe does); S - Na - K = 15.25 > 15:
        // f3 = 15/15.25 = 0.983607 below f1 = 16/15.85, f2 = 8/6.6, f4 = 2/1.9
        // and 1; floors f6 = 8/8.5, f7 = 15/15.65, f9 = 36/37.4, f10 = 46/48.2
        // below f8 = 12.9/13.35 = 0.966292.
        FerricCase{"F3CeilingF8Floor",
                   {6.6, 0.1, 1.9, 0.05, 0, 2.2, 0.1, 2.4, 1.9, 0.4, 0.2},
                   15 / 15.25, 12.9 / 13.35, (15 / 15.25 + 12.9 / 13.35) / 2},
        // Ca + Na small beside the C and T cations: S = 15.45, S - K = 15.35,
        // f7 = 15/15.35 = 0.977199 above f8 = 12.9/13.35; ceiling f3 = 15/15.05.
        FerricCase{"F7Floor",
                   {6.6, 0.1, 1.9, 0.05, 0, 2.2, 0.1, 2.4, 1.7, 0.3, 0.1},
                   15 / 15.05, 15 / 15.35, (15 / 15.05 + 15 / 15.35) / 2},
        // Na 0.6: S = 15.95, f8 = 12.9/13.35 above f7 = 15/15.75 = 0.952381;
        // ceiling f3 = 15/15.15.
        FerricCase{"F8Floor",
                   {6.6, 0.1, 1.9, 0.05, 0, 2.2, 0.1, 2.4, 1.8, 0.6, 0.2},
                   15 / 15.15, 12.9 / 13.35, (15 / 15.15 + 12.9 / 13.35) / 2},
        // Few C and T cations: f8 = 12.9/12.75 = 1.011765 > 1, so f = 1, no Fe3+.
        FerricCase{"FloorAboveOne",
                   {6.6, 0.1, 1.9, 0.05, 0, 1.8, 0.1, 2.2, 1.8, 0.6, 0.2},
                   1, 12.9 / 12.75, 1}),
    [](const ::testing::TestParamInfo<FerricCase>& info) { return info.param.name; });

TEST(CrossCheckFerric, DefaultRecipeDiffersWhereItsParametersDo) {
  // The F3CeilingF8Floor formula by the default's recipe: S without Cr is
  // 15.8, its 15-cation ceiling 15 / (15.8 - 0.6 + 0.1) = 0.980392, its
  // floor 13 / 13.3 = 0.977444: both limits move.
  Vector20 cat;
  const double c[11] = {6.6, 0.1, 1.9, 0.05, 0, 2.2, 0.1, 2.4, 1.9, 0.4, 0.2};
  for (int i = 1; i <= kOxideCount; ++i) cat[i] = c[i - 1];
  const FerricFactors f = EstimateFerricIron(cat, kDefaultFerricRecipe);
  EXPECT_NEAR(f.fCeil, 15 / 15.3, 1e-12);
  EXPECT_NEAR(f.fFloor, 13 / 13.3, 1e-12);
}

TEST(CrossCheckFerric, GivenFe2O3IsUsedAndEstimatedIronIsPooledForEveryEvaluation) {
  // Without Fe2O3 the calibrations estimate their own; the default's split,
  // which its variables carry, is pooled back into FeO for the base and for
  // every perturbed evaluation alike (re-deciding on the perturbed Fe2O3,
  // 2.67 wt%, would take the default's estimate as given).
  const AnalysisInput estimated = WorkedInput();
  const CrossCheckResult a = EvaluateCrossChecks(estimated, DefaultCalibration());
  EXPECT_FALSE(a.terms.ferricGiven);
  CrossCheckTerms raw;
  Vector20 x = estimated.oxides;
  for (int m = 1; m <= kMineralCount; ++m) x[kOxideCount + m] = estimated.minerals[m];
  ComputeCrossCheckTerms(x, CrossCheckMinerals(), false, raw);
  EXPECT_NEAR(a.terms.ferricFactor, raw.ferricFactor, 1e-12);
  EXPECT_LT(a.terms.ferricFactor, 1);
  EXPECT_NEAR(a.terms.cations[Fe3], raw.cations[Fe3], 1e-9);

  // The same analysis with the default's split given: used as given.
  AnalysisInput given = estimated;
  const AnalysisResult base = EvaluateAnalysis(estimated);
  given.oxides[Fe2O3] = base.variables[Fe2O3];
  given.oxides[FeO] = base.variables[FeO];
  const CrossCheckResult b = EvaluateCrossChecks(given, DefaultCalibration());
  EXPECT_TRUE(b.terms.ferricGiven);
  EXPECT_EQ(b.terms.ferricFactor, 1);
  Vector20 c;
  WtPercentToCations(OxideTable(), given.oxides, c, kOxideCount, 23);
  EXPECT_NEAR(b.terms.cations[Fe3], c[Fe3], 1e-3);
  EXPECT_GT(b.terms.cations[Fe3], 0.29);

  // The garnet-hornblende thermometers take all iron as Fe2+: the split does
  // not move them; the sds of all are finite.
  // (to the split's 1.111341, which differs from the oxide weights' ratio
  // in the sixth digit).
  EXPECT_NEAR(a[K::kGrtHbl84].value, b[K::kGrtHbl84].value, 1e-3);
  for (const CrossCheckResult* r : {&a, &b}) {
    for (const CrossCheckValue& v : r->values) {
      EXPECT_TRUE(std::isfinite(v.sd) && v.sd > 0) << v.value;
    }
  }
}

TEST(CrossCheckFerric, JacobianKeepsTheEstimateInEveryPerturbedEvaluation) {
  // The worked example's variables carry the default's Fe2O3 (2.67 wt%, well
  // above 1e-4). Were a perturbed evaluation to decide afresh, it would take
  // that Fe2O3 as given and the derivative would jump; kept as estimated,
  // Fe2O3 only adds its iron to FeO: an sd s of Fe2O3 moves HblPl94A as an sd
  // s / 1.111341 of FeO does.
  const AnalysisInput input = WorkedInput();
  AnalysisResult base = EvaluateAnalysis(input);
  ASSERT_GT(base.variables[Fe2O3], 1);
  const CrossCheckPlaces places{8, 700};
  const double s = 0.1;
  base.inputCov = Matrix20{};
  base.inputCov(Fe2O3, Fe2O3) = s * s;
  const double viaFe2O3 = EvaluateCrossChecks(input, base, places)[K::kHblPl94A].sd;
  base.inputCov = Matrix20{};
  base.inputCov(FeO, FeO) = (s / 1.111341) * (s / 1.111341);
  const double viaFeO = EvaluateCrossChecks(input, base, places)[K::kHblPl94A].sd;
  EXPECT_GT(viaFe2O3, 0);
  EXPECT_NEAR(viaFe2O3, viaFeO, 1e-3 * viaFeO);
}

// ---------------------------------------------------------------------------
// Range flags: a case failing each kind of tested criterion.

struct RangeCase {
  const char* name;
  K key;
  double tC, pKbar;
  void (*change)(CrossCheckTerms&);
  const char* note;
};

// Inside every tested range of the six.
CrossCheckTerms InsideTerms() {
  CrossCheckTerms t = HandTerms();
  t.garnetXCa = 0.25;
  t.garnetXMn = 0.05;
  t.si = 6.5;
  t.alVI = 0.5;
  t.xAb = 0.6;
  t.xAn = 0.4;
  t.si13 = 6.7;
  t.ti13 = 0.1;
  t.alVI13 = 0.6;
  return t;
}

class CrossCheckRangeTest : public ::testing::TestWithParam<RangeCase> {};

TEST_P(CrossCheckRangeTest, NamesTheFailingCriterion) {
  const RangeCase& c = GetParam();
  CrossCheckTerms t = InsideTerms();
  if (c.change) c.change(t);
  std::string note;
  const bool inside = TestCrossCheckRange(c.key, t, c.tC, c.pKbar, note);
  EXPECT_EQ(note, c.note);
  EXPECT_EQ(inside, note.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Criteria, CrossCheckRangeTest,
    ::testing::Values(
        RangeCase{"Inside", K::kHblPl94A, 700, 8, nullptr, ""},
        RangeCase{"TAbove", K::kHblPl94A, 911.58, 7.4, nullptr, "T 912 °C above 900 °C"},
        RangeCase{"TJustAboveShowsADecimal", K::kHblPl94A, 900.3, 7.4, nullptr,
                  "T 900.3 °C above 900 °C"},
        RangeCase{"TBelowAndRecommended", K::kGrtHbl84, 870, 8, nullptr,
                  "T 870 °C above 850 °C"},
        RangeCase{"PBelow", K::kHblPl15, 700, 0.5, nullptr, "P 0.5 kbar below 1 kbar"},
        RangeCase{"StrictTemperature", K::kGrtHbl85b, 500, 8, nullptr, "T 500 °C at 500 °C"},
        RangeCase{"GarnetXCa", K::kGrtHbl85a, 650, 8,
                  [](CrossCheckTerms& t) { t.garnetXCa = 0.12; }, "garnet X_Ca 0.120 < 0.165"},
        RangeCase{"GarnetXMn", K::kGrtHbl84, 650, 8,
                  [](CrossCheckTerms& t) { t.garnetXMn = 0.12; }, "garnet X_Mn 0.12 ≥ 0.1"},
        RangeCase{"XNaASmall", K::kHblPl94A, 700, 8,
                  [](CrossCheckTerms& t) { t.xNaA = 0.01; }, "X_Na,A 0.01 ≤ 0.02"},
        RangeCase{"XNaM4Small", K::kHblPl94B, 700, 8,
                  [](CrossCheckTerms& t) { t.xNaM4 = 0.02; }, "X_Na,M4 0.02 ≤ 0.03"},
        RangeCase{"AlVI", K::kHblPl94B, 700, 8, [](CrossCheckTerms& t) { t.alVI = 1.87; },
                  "Al(VI) 1.9 ≥ 1.8"},
        RangeCase{"SiHigh", K::kHblPl94A, 700, 8, [](CrossCheckTerms& t) { t.si = 7.8; },
                  "Si 7.8 > 7.7"},
        RangeCase{"XAn", K::kHblPl94B, 700, 8,
                  [](CrossCheckTerms& t) {
                    t.xAn = 0.05;
                    t.xAb = 0.95;
                  },
                  "X_an 0.05 ≤ 0.10"},
        RangeCase{"OwnFormulaSiAndTi", K::kHblPl15, 700, 8,
                  [](CrossCheckTerms& t) {
                    t.si13 = 7.1;
                    t.ti13 = 0.01;
                  },
                  "Si 7.10 > 7.06; Ti 0.01 ≤ 0.02"},
        RangeCase{"XAb", K::kHblPl15, 700, 8, [](CrossCheckTerms& t) { t.xAb = 0.9; },
                  "X_Ab 0.900 > 0.840"},
        // A fraction <= 0 inside the logarithm leaves no value and is named.
        RangeCase{"LogarithmOfNonPositiveFraction", K::kHblPl94A, std::nan(""), 8,
                  [](CrossCheckTerms& t) { t.xNaA = -0.01; },
                  "X_Na,A ≤ 0; X_Na,A -0.01 ≤ 0.02"}),
    [](const ::testing::TestParamInfo<RangeCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Places and sds on a real rock.

TEST(CrossCheckPlaces, DefaultPlacesLieOnTheDefaultLines) {
  const std::vector<Rock> rocks = ReadRocks();
  const Rock& rock = rocks[1];
  const AnalysisResult base = EvaluateAnalysis(rock.input);
  const CrossCheckResult r = EvaluateCrossChecks(rock.input, base, {}, rock.minerals);
  const Intersection& line = base.intersection;
  for (K key : {K::kGrtHbl84, K::kHblPl94A, K::kHblPl94B}) {
    const CrossCheckValue& v = r[key];
    EXPECT_NEAR(v.pressureKbar, line.AvPIntercept + line.AvPSlope * v.temperatureC, 1e-6);
    EXPECT_EQ(v.value, v.temperatureC);
  }
  const CrossCheckValue& p15 = r[K::kHblPl15];
  EXPECT_NEAR(p15.value, line.ThermoIntercept + line.ThermoSlope * p15.temperatureC, 1e-6);
  // The garnet-free pair lies on both of its curves.
  const GarnetFreeIntersection& g = r.garnetFree;
  EXPECT_NEAR(CrossCheckTemperatureC(K::kHblPl94B, r.terms, g.pressureKbar), g.temperatureC,
              1e-6);
  EXPECT_NEAR(HblPl15PressureKbar(r.terms, g.temperatureC), g.pressureKbar, 1e-6);
  EXPECT_GT(g.sdT, 0);
  EXPECT_GT(g.sdP, 0);
  EXPECT_GT(g.calSdT, 0);
  // The quoted sds; none where none is quoted.
  EXPECT_TRUE(std::isnan(r[K::kGrtHbl84].calSd));
  EXPECT_TRUE(std::isnan(r[K::kGrtHbl85b].calSd));
  EXPECT_EQ(r[K::kHblPl94A].calSd, 40);
  EXPECT_EQ(r[K::kHblPl15].calSd, 1.5);
}

TEST(CrossCheckPlaces, AnalyticalSdMatchesAHandPropagationOfXAb) {
  // With only xAb uncertain, the sd of HblPl15 at a fixed T is
  // |dP/dxAb| * sd(xAb); dP/dxAb = (R T d ln D/dxAb - 7579 ... ) / -274 with D's
  // plagioclase Al/Si held, so only the 7579 X_Ab term moves: 7579 / 274.
  const std::vector<Rock> rocks = ReadRocks();
  const Rock& rock = rocks[0];
  AnalysisResult base = EvaluateAnalysis(rock.input);
  base.inputCov = Matrix20{};
  const double sdXAb = 0.01;
  base.inputCov(kXAb, kXAb) = sdXAb * sdXAb;
  const CrossCheckResult r = EvaluateCrossChecks(rock.input, base, {7, 700}, rock.minerals);
  EXPECT_NEAR(r[K::kHblPl15].sd, 7579.0 / 274 * sdXAb, 1e-6);
  // The garnet-hornblende thermometers do not read the plagioclase.
  EXPECT_EQ(r[K::kGrtHbl84].sd, 0);
}

}  // namespace
}  // namespace pelorix
