// The calculation's entry point on analyses held in memory, and the
// intersection's covariance.
#include "calc/analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <utility>

#include "calc/average_pressure.h"
#include "calc/grids.h"
#include "calc/oxides.h"
#include "test_support.h"

namespace pelorix {
namespace {

AnalysisInput Input(std::initializer_list<double> oxides,
                    std::initializer_list<double> minerals = {0.2, 0.2, 0.58, 0.7}) {
  AnalysisInput in;
  in.label = "test";
  int i = 1;
  for (double v : oxides) in.oxides[i++] = v;
  i = 1;
  for (double v : minerals) in.minerals[i++] = v;
  return in;
}

const AnalysisInput kWorked =
    Input({43.5, 1.2, 12.5, 0, 0, 15.5, 0.25, 10.5, 11.2, 1.6, 0.5});

TEST(EvaluateAnalysis, WorkedAnalysisInMemory) {
  const AnalysisInput input = kWorked;
  const AnalysisResult r = EvaluateAnalysis(input);
  // The report prints 8.9 kbar and 741 °C at the intersection.
  EXPECT_NEAR(r.intersection.CrossP, 8.9, 0.05);
  EXPECT_NEAR(r.intersection.CrossT, 741, 0.5);
  EXPECT_NEAR(r.base.BaroGrid(1, kT600C), 8.881, 5e-4);
  EXPECT_NEAR(r.base.TgthbGrid[kP5kbar], 716.89, 5e-3);
  EXPECT_EQ(r.outputs[kOutThermometer], r.base.TgthbGrid[kP5kbar] + 273);
  EXPECT_FALSE(r.Warned());
  EXPECT_FALSE(r.givenAsCations);
  // The ferric-iron estimate shows in the oxides as used, never in the input.
  EXPECT_NEAR(r.variables[Fe2O3], 2.6687, 5e-5);
  EXPECT_NEAR(r.variables[FeO], 13.0986, 5e-5);
  EXPECT_EQ(input.oxides[Fe2O3], 0);
  EXPECT_EQ(input.oxides[FeO], 15.5);
  EXPECT_EQ(r.variables[16], -12.25);
  for (int k = 1; k <= 4; ++k) EXPECT_EQ(r.outputSd[k], std::sqrt(r.outputCov(k, k)));
  EXPECT_EQ(r.inputSd[SiO2], std::sqrt(r.inputCov(SiO2, SiO2)));
  EXPECT_GT(r.crossUncertainty.crossSdT, 0);
  EXPECT_GT(r.crossUncertainty.crossSdP, 0);

  // A workspace reused over analyses gives the same bits as a fresh one.
  Workspace ws;
  AnalysisResult again;
  EvaluateAnalysis(Input({60, 0, 1, 0, 0, 2, 0, 23, 12, 0, 0}), DefaultCalibration(), ws, again);
  EvaluateAnalysis(input, DefaultCalibration(), ws, again);
  EXPECT_EQ(std::memcmp(&again.intersection, &r.intersection, sizeof r.intersection), 0);
  EXPECT_EQ(std::memcmp(again.avPSd.v.data(), r.avPSd.v.data(), sizeof r.avPSd.v), 0);
}

TEST(EvaluateAnalysis, WarnedAnalysisCarriesItsWarningsAsData) {
  // All iron ferric, xNaA = -0.242: raised to 0.01 in the base evaluation and
  // in each perturbed one; inactive variables (the zero oxides) are not
  // evaluated and so carry no warning.
  const AnalysisResult r = EvaluateAnalysis(Input({60, 0, 1, 0, 0, 2, 0, 23, 12, 0, 0}));
  ASSERT_TRUE(r.Warned());
  const SiteWarnings& w = r.base.Formula.Warnings;
  ASSERT_EQ(w.count, 1);
  EXPECT_EQ(w.items[0].site, SiteFraction::xNaA);
  EXPECT_NEAR(w.items[0].value, -0.242, 5e-4);
  EXPECT_TRUE(w.items[0].raised);
  EXPECT_EQ(r.base.Formula.xNaA, 0.01);
  EXPECT_EQ(WarningWords(w), " xNaA");
  EXPECT_TRUE(r.perturbedWarnings[SiO2].Any());
  EXPECT_FALSE(r.perturbedWarnings[TiO2].Any());
  // The grids are computed all the same; only the report masks them.
  EXPECT_TRUE(std::isfinite(r.base.BaroGrid(3, kT600C)));
}

TEST(EvaluateAnalysis, SingularBarometerBlockGivesNoAverage) {
  // Si above 8 (Fe2O3 given, so the formula is not scaled) makes xAlT1 negative: P (tr-ts) and P (tr-pa) are not a
  // number, so those outputs are inactive, their rows of the covariance are
  // zero and the barometers' block cannot be inverted.
  const AnalysisResult r = EvaluateAnalysis(Input({70, 0, 1, 0, 1, 1, 0, 22, 5, 0.5, 0}));
  ASSERT_GT(r.base.Formula.Cations[Si], 8);
  EXPECT_TRUE(std::isnan(r.base.BaroGrid(1, kT600C)));
  EXPECT_TRUE(std::isfinite(r.base.BaroGrid(3, kT600C)));
  EXPECT_FALSE(r.outputActive[1]);
  EXPECT_EQ(r.outputCov(1, 1), 0);
  EXPECT_TRUE(r.avPSingular);
  for (int i = 1; i <= kGridPoints; ++i) {
    EXPECT_TRUE(std::isnan(r.avP[i])) << i;
    EXPECT_TRUE(std::isnan(r.avPFit[i])) << i;
  }
  EXPECT_TRUE(std::isnan(r.intersection.CrossT));
  EXPECT_TRUE(std::isnan(r.crossUncertainty.covTP));
}

// An average pressure without a reduced chi-square (a NaN input's) has its
// sd and fit left 0 in the result, which the report prints as 0.0 and 0.00;
// its summary, which the results table and the diagram show, has them as
// not-a-number. A real fit keeps its value.
TEST(Summarize, AverageWithoutAFitHasNoSdOrFit) {
  const double nanNa2O = std::nan("");
  const AnalysisResult nan =
      EvaluateAnalysis(Input({43.5, 1.2, 12.5, 0, 0, 15.5, 0.25, 10.5, 11.2, nanNa2O, 0.5}));
  ASSERT_TRUE(std::isnan(nan.avP[kT600C]));
  ASSERT_EQ(nan.avPSd[kT600C], 0);  // the report's 0.0
  const AnalysisSummary s = Summarize(nan);
  const AnalysisSummary worked = Summarize(EvaluateAnalysis(kWorked));
  for (int i = 0; i < kGridPoints; ++i) {
    EXPECT_TRUE(std::isnan(s.avPSd[i])) << i;
    EXPECT_TRUE(std::isnan(s.avPFit[i])) << i;
    EXPECT_GT(worked.avPSd[i], 0) << i;
    EXPECT_GT(worked.avPFit[i], 0) << i;
  }
}

TEST(EvaluateAnalysis, FormulaInCationsEqualsItsWeightPercent) {
  // A formula on 23 oxygens (total below 45) is turned into weight per cent
  // first; giving those weight per cent directly gives the same bits.
  const AnalysisInput cations =
      Input({6.5, 0.15, 2.1, 0, 0.3, 1.6, 0.03, 2.3, 1.8, 0.45, 0.1});
  const AnalysisResult a = EvaluateAnalysis(cations);
  EXPECT_TRUE(a.givenAsCations);
  AnalysisInput wt = cations;
  Vector20 converted = cations.oxides;
  ASSERT_TRUE(CationsToWtPercent(OxideTable(), converted, kOxideCount));
  for (int i = 1; i <= kOxideCount; ++i) wt.oxides[i] = converted[i];
  const AnalysisResult b = EvaluateAnalysis(wt);
  EXPECT_FALSE(b.givenAsCations);
  EXPECT_EQ(std::memcmp(&a.intersection, &b.intersection, sizeof a.intersection), 0);
  EXPECT_EQ(std::memcmp(a.base.BaroGrid.a.data(), b.base.BaroGrid.a.data(),
                        sizeof a.base.BaroGrid.a),
            0);
  EXPECT_GT(a.variables[SiO2], 30);  // weight per cent now
}

// The least and the most ferric iron bracket the midpoint: its intersection's
// T and P lie between theirs (773 °C, 7.4 kbar and 698 °C, 10.0 kbar against
// 741 °C, 8.9 kbar). EvaluateFerricBracket gives the limits' intersections.
TEST(EvaluateAnalysis, FerricLimitsBracketTheMidpoint) {
  Calibration c = DefaultCalibration();
  const AnalysisResult mid = EvaluateAnalysis(kWorked, c);
  c.Ferric = AmphiboleFerric::kMin;
  const AnalysisResult least = EvaluateAnalysis(kWorked, c);
  c.Ferric = AmphiboleFerric::kMax;
  const AnalysisResult most = EvaluateAnalysis(kWorked, c);
  EXPECT_LT(least.variables[Fe2O3], mid.variables[Fe2O3]);
  EXPECT_LT(mid.variables[Fe2O3], most.variables[Fe2O3]);
  EXPECT_LT(most.intersection.CrossT, mid.intersection.CrossT);
  EXPECT_LT(mid.intersection.CrossT, least.intersection.CrossT);
  EXPECT_LT(least.intersection.CrossP, mid.intersection.CrossP);
  EXPECT_LT(mid.intersection.CrossP, most.intersection.CrossP);
  EXPECT_NEAR(least.intersection.CrossT, 773, 0.5);
  EXPECT_NEAR(most.intersection.CrossP, 10.0, 0.05);

  Workspace workspace;
  AnalysisResult scratch;
  const FerricBracket b =
      EvaluateFerricBracket(kWorked, DefaultCalibration(), workspace, scratch);
  EXPECT_EQ(b.minT, least.intersection.CrossT);
  EXPECT_EQ(b.minP, least.intersection.CrossP);
  EXPECT_EQ(b.maxT, most.intersection.CrossT);
  EXPECT_EQ(b.maxP, most.intersection.CrossP);
}

// The fit between the grid temperatures, linear; the end values beyond.
constexpr double kFitAtGrid[kGridPoints] = {0.5, 1, 2, 3, 4, 5, 6, 7, 9};

struct FitCase {
  double t, fit;
};

// gtest shows a case by this in its messages, rather than by its bytes.
void PrintTo(const FitCase& c, std::ostream* os) { *os << c.t; }

class FitAtTemperatureOf : public testing::TestWithParam<FitCase> {};

TEST_P(FitAtTemperatureOf, LinearBetweenGridPointsEndValuesBeyond) {
  EXPECT_NEAR(FitAtTemperature(kFitAtGrid, GetParam().t), GetParam().fit, 1e-12) << GetParam().t;
}

// Named by the temperature (°C).
INSTANTIATE_TEST_SUITE_P(
    FitAtTemperature, FitAtTemperatureOf,
    testing::Values(FitCase{400, 0.5}, FitCase{425, 0.75}, FitCase{600, 4}, FitCase{610, 4.2},
                    FitCase{799, 8.96}, FitCase{800, 9}, FitCase{916, 9}, FitCase{-50, 0.5},
                    FitCase{1e300, 9}, FitCase{-1.0 / 0.0, 0.5}),
    [](const auto& info) { return test::NumberName(info.param.t); });

TEST(FitAtTemperature, NotANumberAtNoTemperature) {
  EXPECT_TRUE(std::isnan(FitAtTemperature(kFitAtGrid, std::nan(""))));
}

// A result with nothing to flag: fits 1, the average between the barometers.
AnalysisSummary Unflagged() {
  AnalysisSummary base;
  for (int i = 0; i < kGridPoints; ++i) {
    base.avPFit[i] = 1;
    base.avP[i] = 8;
    for (int b = 0; b < kBarometerCount; ++b) base.barometers[b][i] = 7.5 + 0.5 * b;
  }
  base.crossT = 650;
  base.crossP = 8;
  return base;
}

// The flags below take the limit of the average's two degrees of freedom.
TEST(ResultFlags, FitLimitOfThreeBarometers) {
  EXPECT_EQ(AveragePressureFitLimit(), FitLimit95(2));
}

// The flags of a result, each from the values it names.
struct FlagCase {
  const char* what;
  std::function<void(AnalysisSummary&)> change;
  bool warned, fit600, fitCross, extrapolated, outside;
};

void PrintTo(const FlagCase& c, std::ostream* os) { *os << c.what; }

const FlagCase kFlagCases[] = {
    {"nothing to flag", [](AnalysisSummary&) {}, false, false, false, false, false},
    {"warned", [](AnalysisSummary& a) { a.warningFlag = true; }, true, false, false, false,
     false},
    {"fit 1.8 at 600 °C only",
     [](AnalysisSummary& a) { a.avPFit[kT600C - 1] = 1.8; }, false, true, false, false,
     false},
    // 675 °C lies halfway between 650 (fit 1) and 700 °C (fit 3): 2 there.
    {"fit above its limit at the intersection",
     [](AnalysisSummary& a) {
       a.crossT = 675;
       a.avPFit[kT600C + 1] = 3;
     },
     false, false, true, false, false},
    {"916 °C: the fit at 800 °C",
     [](AnalysisSummary& a) {
       a.crossT = 916;
       a.avPFit[kGridPoints - 1] = 5.4;
     },
     false, false, true, true, false},
    {"below 0 kbar", [](AnalysisSummary& a) { a.crossP = -0.1; }, false, false, false, true,
     false},
    {"average above the three barometers",
     [](AnalysisSummary& a) { a.avP[kT600C - 1] = 8.6; }, false, false, false, false, true},
    {"average below them", [](AnalysisSummary& a) { a.avP[kT600C - 1] = 7.4; }, false, false,
     false, false, true},
    {"no intersection, no flags of it",
     [](AnalysisSummary& a) {
       a.crossT = std::nan("");
       a.avPFit[kGridPoints - 1] = 5.4;
     },
     false, false, false, false, false},
    {"no average, not outside", [](AnalysisSummary& a) { a.avP[kT600C - 1] = std::nan(""); },
     false, false, false, false, false},
};

class ResultFlagsOf : public testing::TestWithParam<FlagCase> {};

TEST_P(ResultFlagsOf, EachFromItsValues) {
  const FlagCase& c = GetParam();
  AnalysisSummary a = Unflagged();
  c.change(a);
  const ResultFlags f = FlagResult(a);
  EXPECT_EQ(f.warned, c.warned) << c.what;
  EXPECT_EQ(f.fitAboveLimit600C, c.fit600) << c.what;
  EXPECT_EQ(f.fitAboveLimitAtIntersection, c.fitCross) << c.what;
  EXPECT_EQ(f.intersectionExtrapolated, c.extrapolated) << c.what;
  EXPECT_EQ(f.avPOutsideBarometers600C, c.outside) << c.what;
}

INSTANTIATE_TEST_SUITE_P(ResultFlags, ResultFlagsOf, testing::ValuesIn(kFlagCases),
                         [](const auto& info) { return test::CaseName(info.param.what); });

// The worked analysis: its average at 600 °C (7.59 kbar) lies below all
// three barometers (8.9, 8.1, 8.0 kbar), as a generalised least-squares
// average of correlated values may; its fit at 741 °C is 3.58.
TEST(ResultFlags, WorkedAnalysis) {
  const AnalysisSummary s = Summarize(EvaluateAnalysis(kWorked));
  EXPECT_TRUE(s.flags.avPOutsideBarometers600C);
  EXPECT_TRUE(s.flags.fitAboveLimit600C);
  EXPECT_TRUE(s.flags.fitAboveLimitAtIntersection);
  EXPECT_FALSE(s.flags.intersectionExtrapolated);
  EXPECT_FALSE(s.flags.warned);
  EXPECT_NEAR(s.flags.fitAtIntersection, 3.576, 0.001);
  for (int m = 1; m <= kMineralCount; ++m) EXPECT_EQ(s.minerals[m - 1], kWorked.minerals[m]);
  EXPECT_NEAR(s.cations[Fe3 - 1], 0.2988, 5e-5);
}

TEST(IntersectionCovariance, HandCalculation) {
  // Barometers independent with variances 1, 4, 4 kbar^2: the average's
  // weights are 2/3, 1/6, 1/6 and its sd 1/sqrt(S2) = sqrt(2/3). The
  // thermometer covaries with them by 6, 3, -3 K kbar, so cov(T, avP) = 4 + 0.5
  // - 0.5 = 4.
  Matrix20 W;
  Vector20 outputSd, avPFit;
  Intersection x;
  W(1, 1) = 1;
  W(2, 2) = 4;
  W(3, 3) = 4;
  W(4, 1) = W(1, 4) = 6;
  W(4, 2) = W(2, 4) = 3;
  W(4, 3) = W(3, 4) = -3;
  outputSd[4] = 20;
  for (int i = 1; i <= kGridPoints; ++i) avPFit[i] = 0.5;
  x.ThermoSlope = 0.1;  // kbar per °C
  x.AvPSlope = 0.01;
  x.CrossT = 600;
  IntersectionUncertainty u = IntersectionCovariance(W, outputSd, avPFit, x);
  EXPECT_NEAR(u.covTP, 4, 1e-12);
  EXPECT_NEAR(u.sdP, std::sqrt(2.0 / 3), 1e-15);
  // G = [[b, 1], [d b, b]] / (b - d) = [[10/9, 100/9], [1/90, 10/9]];
  // var T* = (100/81) 400 + 2 (1000/81) 4 + (10000/81) (2/3) = 2936000/(81 * 3 * 3)...
  const double c22 = 2.0 / 3;
  const double varT = 100.0 / 81 * 400 + 2 * 1000.0 / 81 * 4 + 10000.0 / 81 * c22;
  const double varP = 1.0 / 8100 * 400 + 2 * 1.0 / 81 * 4 + 100.0 / 81 * c22;
  const double cov = 1.0 / 81 * 400 + 110.0 / 81 * 4 + 1000.0 / 81 * c22;
  EXPECT_NEAR(u.crossSdT, std::sqrt(varT), 1e-9);
  EXPECT_NEAR(u.crossSdP, std::sqrt(varP), 1e-12);
  EXPECT_NEAR(u.crossCovTP, cov, 1e-9);
  EXPECT_NEAR(u.crossCorr, cov / std::sqrt(varT * varP), 1e-12);

  // The fit where the lines meet scales the average's sd and its covariance
  // with the thermometer, not the fit at 600 °C: at 675 °C, halfway between
  // 650 (fit 2) and 700 °C (fit 3), the scale is 2.5.
  avPFit[kT600C] = 9;
  avPFit[6] = 2;
  avPFit[7] = 3;
  x.CrossT = 675;
  u = IntersectionCovariance(W, outputSd, avPFit, x);
  EXPECT_NEAR(u.covTP, 10, 1e-12);
  EXPECT_NEAR(u.sdP, 2.5 * std::sqrt(2.0 / 3), 1e-12);
  // Beyond the grid the end value: 0.5 at 800 °C, below 1, scales nothing.
  x.CrossT = 916;
  EXPECT_NEAR(IntersectionCovariance(W, outputSd, avPFit, x).covTP, 4, 1e-12);
  avPFit[kGridPoints] = 5.4;
  EXPECT_NEAR(IntersectionCovariance(W, outputSd, avPFit, x).covTP, 4 * 5.4, 1e-12);
  // Without a temperature, the fit at 600 °C.
  x.CrossT = std::nan("");
  EXPECT_NEAR(IntersectionCovariance(W, outputSd, avPFit, x).covTP, 36, 1e-12);
}

TEST(IntersectionCovariance, AgreesWithShiftedLines) {
  // Moving the lines by small dT and dP and intersecting them again gives
  // the linear map that the covariance uses.
  const double b = 0.35, d = 0.008, a = -240, c = 2;  // P = a + b T, P = c + d T
  auto cross = [&](double dT, double dP) {
    const double t = (c + dP - a + b * dT) / (b - d);
    return std::pair<double, double>(t, c + d * t + dP);
  };
  const auto [t0, p0] = cross(0, 0);
  const auto [t1, p1] = cross(1e-3, 0);
  const auto [t2, p2] = cross(0, 1e-3);
  EXPECT_NEAR((t1 - t0) / 1e-3, b / (b - d), 1e-6);
  EXPECT_NEAR((p1 - p0) / 1e-3, d * b / (b - d), 1e-6);
  EXPECT_NEAR((t2 - t0) / 1e-3, 1 / (b - d), 1e-6);
  EXPECT_NEAR((p2 - p0) / 1e-3, d / (b - d) + 1, 1e-6);

  Matrix20 W;
  Vector20 outputSd, avPFit;
  Intersection x;
  x.ThermoSlope = b;
  x.AvPSlope = d;
  // dT and dP independent with sd 1 (three barometers of variance 3 give an
  // average of variance 1).
  W(1, 1) = W(2, 2) = W(3, 3) = 3;
  outputSd[4] = 1;
  IntersectionUncertainty u = IntersectionCovariance(W, outputSd, avPFit, x);
  const double g11 = b / (b - d), g12 = 1 / (b - d), g21 = d * b / (b - d), g22 = d / (b - d) + 1;
  EXPECT_NEAR(u.crossSdT, std::hypot(g11, g12), 1e-12);
  EXPECT_NEAR(u.crossSdP, std::hypot(g21, g22), 1e-12);
  EXPECT_NEAR(u.crossCovTP, g11 * g21 + g12 * g22, 1e-12);
}

}  // namespace
}  // namespace pelorix
