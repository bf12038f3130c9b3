// The P–T diagram's numbers: what is drawn, where the axes go, what an
// intersection is flagged with.
#include "plot/plot_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>

#include "calc/grids.h"
#include "test_support.h"

namespace pelorix::plot {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// An analysis with straight curves crossing near 600 °C, 8 kbar and a small
// intersection covariance.
AnalysisSummary Plain(double t = 600, double p = 8) {
  // The intersection is set by hand to (t, p) and not worked out from the curves, so a test can
  // place it anywhere. The barometers and the average share the same values, 0.04 kbar either side
  // of p and equal to p at index 4, so the average never lies outside the barometers unless a test
  // changes it.
  AnalysisSummary a;
  for (int i = 0; i < kGridPoints; ++i) {
    a.thermometer[i] = t + 5 * i;
    for (auto& b : a.barometers) b[i] = p + 0.01 * (i - 4);
    a.avP[i] = p + 0.01 * (i - 4);
    // A finite sd gives the average its band, and a fit of 0.5 is below the 1.0 that the flag
    // cases still take as good.
    a.avPSd[i] = 0.5;
    a.avPFit[i] = 0.5;
  }
  a.outputSd = {0.8, 0.9, 1.0, 25};
  a.crossT = t;
  a.crossP = p;
  a.cross.crossSdT = 30;
  a.cross.crossSdP = 1;
  // The covariance has to fit the two sds or no ellipse is drawn: here 30² · 1² - 10² = 800 is
  // above zero, a correlation of about 0.33.
  a.cross.crossCovTP = 10;
  return a;
}

// Both ends belong to the range. A NaN is never contained, since its comparisons are false, so a
// NaN limit fails the test too.
bool Contains(const Range& r, double v) { return r.lo <= v && v <= r.hi; }

TEST(PlotAxes, IgnoreOneAbsurdEllipse) {
  // One analysis whose ellipse reaches from about -6000 to 8000 °C.
  AnalysisSummary absurd = Plain(650, 9);
  // At the 95 % scale of about 2.45 these sds give half-widths of some 7300 °C and 980 kbar, far
  // beyond what the axes may show.
  absurd.cross.crossSdT = 3000;
  absurd.cross.crossSdP = 400;
  absurd.cross.crossCovTP = 0;
  const AnalysisCurves curves = BuildAnalysis(absurd);
  // Without an ellipse the limits below would hold for the wrong reason, so its presence is
  // required first.
  ASSERT_FALSE(curves.ellipse.empty());
  const Axes one = FitAnalysis(curves);
  EXPECT_GT(one.t.lo, -1000);
  EXPECT_LT(one.t.hi, 2000);
  EXPECT_TRUE(Contains(one.t, 650) && Contains(one.p, 9));

  // Among a cluster near 600 °C, 8 kbar, its intersection counts, its ellipse not.
  std::vector<AnalysisSummary> many;
  // The seed fixes the engine's numbers, but the standard leaves open how normal_distribution uses
  // them and which argument of Plain is drawn first. The checks are therefore wide limits and not
  // exact values.
  std::mt19937 rng(7);
  std::normal_distribution<double> dt(600, 20), dp(8, 0.7);
  for (int i = 0; i < 300; ++i) many.push_back(Plain(dt(rng), dp(rng)));
  many.push_back(absurd);
  const Axes all = FitIntersections(many);
  EXPECT_GE(all.t.lo, 300);
  EXPECT_LE(all.t.hi, 900);
  EXPECT_GE(all.p.lo, -5);
  EXPECT_LE(all.p.hi, 25);
  EXPECT_TRUE(Contains(all.t, 400) && Contains(all.t, 800));  // the grid stays in view
}

// One intersection in 21 is far off, at -6000 °C and 300 kbar, while the others span 580 to 599 °C
// and 7.0 to 8.9 kbar. It would pull the low end of T and the high end of P, so those two ends are
// checked.
TEST(PlotAxes, AFewAbsurdIntersectionsDoNotSetThem) {
  std::vector<AnalysisSummary> few;
  for (int i = 0; i < 20; ++i) few.push_back(Plain(580 + i, 7 + 0.1 * i));
  few.push_back(Plain(-6000, 300));
  const Axes axes = FitIntersections(few);
  EXPECT_GE(axes.t.lo, 300);
  EXPECT_LE(axes.p.hi, 25);
}

// A range as given, with the tick step and the widened range that NiceRange should make of it.
struct TickCase {
  Range in;
  double step;
  Range out;
};

// gtest shows a case by this in its messages, rather than by its bytes.
void PrintTo(const TickCase& c, std::ostream* os) { *os << c.in.lo << ".." << c.in.hi; }

class PlotAxesTicks : public testing::TestWithParam<TickCase> {};

TEST_P(PlotAxesTicks, DivideTheRange) {
  const TickCase& c = GetParam();
  // No case expects a step of 0, so a NiceRange that left the step unwritten would fail.
  double step = 0;
  // The ends move outwards to whole steps: 403..791 with a step of 50 becomes 400..800. A range of
  // no width is opened by one on both sides, so 5..5 becomes 4..6 with a step of 1.
  const Range r = NiceRange(c.in, &step);
  EXPECT_DOUBLE_EQ(step, c.step) << c.in.lo << ".." << c.in.hi;
  EXPECT_DOUBLE_EQ(r.lo, c.out.lo);
  EXPECT_DOUBLE_EQ(r.hi, c.out.hi);
}

// Named by the range given: from_403_to_791.
INSTANTIATE_TEST_SUITE_P(PlotAxes, PlotAxesTicks,
                         testing::Values(TickCase{{400, 800}, 50, {400, 800}},
                                         TickCase{{0, 20}, 2, {0, 20}},
                                         TickCase{{403, 791}, 50, {400, 800}},
                                         TickCase{{5, 5}, 1, {4, 6}}),
                         [](const auto& info) {
                           // gtest accepts only letters, digits and underscores here, and the
                           // names must differ. The cast drops fractions, so two ranges that
                           // differ only after the decimal point would get the same name, and a
                           // negative end would bring in a minus sign.
                           return "from_" + std::to_string(static_cast<int>(info.param.in.lo)) +
                                  "_to_" + std::to_string(static_cast<int>(info.param.in.hi));
                         });

TEST(PlotCurves, MaskedValuesAreNotInTheSeries) {
  AnalysisSummary a = Plain();
  // The flag stands for the whole analysis: the thermometer and all the barometers are left out,
  // although only one thermometer value is changed below.
  a.warningFlag = true;
  a.warningList = "Si>8";
  a.thermometer[0] = -273.15;  // what a warned formula may give
  const AnalysisCurves c = BuildAnalysis(a);
  EXPECT_TRUE(c.thermometer.empty());
  EXPECT_TRUE(c.thermometerBand.empty());
  for (const auto& b : c.barometers) EXPECT_TRUE(b.empty());
  // One entry for the thermometer and one for each of the three barometers.
  EXPECT_EQ(c.masked.size(), 4u);
  // The average pressure and the intersection are printed, and drawn.
  EXPECT_FALSE(c.average.empty());
  EXPECT_TRUE(c.hasPoint);
  EXPECT_TRUE(AnalysisFlags(a).warned);
}

TEST(PlotCurves, LinesBreakAtValuesThatAreNotFinite) {
  AnalysisSummary a = Plain();
  // A gap at index 3 of nine points leaves two pieces, indices 0 to 2 and 4 to 8, hence the sizes
  // 3 and 5 below.
  a.barometers[0][3] = kNaN;
  a.barometers[1] = {kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN};
  // A value missing at the end of a curve shortens it and does not split it: one piece of eight
  // points remains.
  a.thermometer[8] = std::numeric_limits<double>::infinity();
  const AnalysisCurves c = BuildAnalysis(a);
  // The number of pieces is asserted, not just expected, because the next lines index into them.
  ASSERT_EQ(c.barometers[0].size(), 2u);
  EXPECT_EQ(c.barometers[0][0].size(), 3u);
  EXPECT_EQ(c.barometers[0][1].size(), 5u);
  EXPECT_TRUE(c.barometers[1].empty());
  ASSERT_EQ(c.thermometer.size(), 1u);
  EXPECT_EQ(c.thermometer[0].size(), 8u);
  // Only a curve with no finite value at all is named as left out. The first barometer and the
  // thermometer lost one point each and are not listed.
  ASSERT_EQ(c.leftOut.size(), 1u);
  EXPECT_EQ(c.leftOut[0], "P (tr-pa)");
}

// An average pressure without an sd (the summary's not-a-number where it has
// no fit) draws no band, rather than one of no width.
TEST(PlotCurves, AverageWithoutAnSdHasNoBand) {
  AnalysisSummary a = Plain();
  // Shows that the band is there to begin with, so its absence below comes from the NaN values.
  ASSERT_FALSE(BuildAnalysis(a).averageBand.empty());
  a.avPSd.fill(kNaN);
  a.avPFit.fill(kNaN);
  const AnalysisCurves c = BuildAnalysis(a);
  EXPECT_TRUE(c.averageBand.empty());
  EXPECT_FALSE(c.average.empty());
}

TEST(PlotEllipse, CoverageMatchesItsLabel) {
  // In two dimensions the share within k sigma is 1 - exp(-k²/2), so k = 2 gives 1 - exp(-2) =
  // 0.8647, and not the 95.4 % known from one dimension. Solved for k, a share of 0.95 gives
  // sqrt(-2 ln 0.05) = 2.4477.
  EXPECT_NEAR(EllipseCoverage(2), 0.8647, 1e-4);  // the 2-sigma ellipse in two dimensions
  EXPECT_NEAR(EllipseScale(0.95), 2.4477, 1e-4);
  EXPECT_NEAR(EllipseCoverage(EllipseScale(kEllipseCoverage)), kEllipseCoverage, 1e-12);

  // Drawn from the covariance, the ellipse holds that share of normal draws.
  const double sdT = 30, sdP = 1.2, rho = 0.6, cov = rho * sdT * sdP;
  const AnalysisCurves c = [&] {
    AnalysisSummary a = Plain();
    a.cross.crossSdT = sdT;
    a.cross.crossSdP = sdP;
    a.cross.crossCovTP = cov;
    return BuildAnalysis(a);
  }();
  // 72 steps of 5° and a last point that repeats the first to close the line.
  ASSERT_EQ(c.ellipse.size(), 73u);
  // Point in polygon, by crossings.
  auto inside = [&](double x, double y) {
    bool in = false;
    for (std::size_t i = 0, j = c.ellipse.size() - 1; i < c.ellipse.size(); j = i++) {
      const Point a = c.ellipse[i], b = c.ellipse[j];
      if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) in = !in;
    }
    return in;
  };
  std::mt19937 rng(11);
  std::normal_distribution<double> z;
  const int n = 40000;
  int hits = 0;
  for (int i = 0; i < n; ++i) {
    const double u = z(rng), v = z(rng);
    // Two independent draws are given the wanted covariance: with rho = 0.6 the second factor is
    // 0.8, so P keeps its variance, as 0.36 + 0.64 = 1, and the covariance with T is 0.6 · 30 ·
    // 1.2 = 21.6.
    const double t = c.point.x + sdT * u;
    const double p = c.point.y + sdP * (rho * u + std::sqrt(1 - rho * rho) * v);
    hits += inside(t, p);
  }
  // With 40000 draws the standard error of a share is at most 0.5 / 200 = 0.0025, so 0.01 leaves
  // at least four of them.
  EXPECT_NEAR(double(hits) / n, kEllipseCoverage, 0.01);
}

// The half-axes trace the points of CovarianceEllipse, and are refused where
// it draws nothing.
struct EllipseCase {
  const char* name;
  // Variances and a covariance, not sds: 900 and 1.44 belong to sds of 30 °C and 1.2 kbar.
  double varX, covXY, varY;
  // True where varX · varY is greater than covXY², which an ellipse with two real axes needs.
  bool valid;
};

void PrintTo(const EllipseCase& c, std::ostream* os) { *os << c.name; }

class PlotEllipseAxes : public testing::TestWithParam<EllipseCase> {};

// Compares point by point, so the direction, the starting point and the signs of the half-axes
// have to agree as well as the shape. Where the case is not valid the curve is empty and the loop
// does not run.
TEST_P(PlotEllipseAxes, TraceTheSameEllipse) {
  const EllipseCase& c = GetParam();
  const double k = EllipseScale(kEllipseCoverage);
  const Point centre{600, 8};
  const Polyline curve = CovarianceEllipse(centre, c.varX, c.covXY, c.varY, k);
  const EllipseAxes axes = CovarianceEllipseAxes(c.varX, c.covXY, c.varY, k);
  ASSERT_EQ(axes.valid, c.valid);
  ASSERT_EQ(curve.empty(), !c.valid);
  for (std::size_t i = 0; i < curve.size(); ++i) {
    // The modulo sends the closing point, index 72, back to an angle of exactly 0.
    const double phi = 2 * std::numbers::pi * double(i % 72) / 72;
    EXPECT_NEAR(centre.x + std::cos(phi) * axes.major.x + std::sin(phi) * axes.minor.x,
                curve[i].x, 1e-9);
    EXPECT_NEAR(centre.y + std::cos(phi) * axes.major.y + std::sin(phi) * axes.minor.y,
                curve[i].y, 1e-9);
  }
}

// The singular case has 100 · 4 - 20² = 0: T and P are fully correlated and the ellipse shrinks to
// a line. The last case has a NaN variance, which has to be refused too.
INSTANTIATE_TEST_SUITE_P(Plot, PlotEllipseAxes,
                         testing::Values(EllipseCase{"correlated", 900, 21.6, 1.44, true},
                                         EllipseCase{"anticorrelated", 400, -15, 0.9, true},
                                         EllipseCase{"uncorrelated", 100, 0, 4, true},
                                         EllipseCase{"singular", 100, 20, 4, false},
                                         EllipseCase{"not_finite", kNaN, 0, 1, false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct FlagCase {
  const char* what;
  // The intersection's T and P, and the fit given to the average pressure.
  double t, p, fit;
  bool extrapolated, poorFit;
};

void PrintTo(const FlagCase& c, std::ostream* os) { *os << c.what; }

class PlotFlagsOf : public testing::TestWithParam<FlagCase> {};

TEST_P(PlotFlagsOf, ExtrapolatedAndPoorFit) {
  const FlagCase& c = GetParam();
  AnalysisSummary a = Plain(c.t, c.p);
  // All grid points get the same fit, so the result does not depend on which of them the flag is
  // taken from.
  a.avPFit.fill(c.fit);
  const Flags f = AnalysisFlags(a);
  EXPECT_EQ(f.extrapolated, c.extrapolated) << c.t << " " << c.p;
  EXPECT_EQ(f.poorFit, c.poorFit) << c.fit;
  // Plain has no warning and an average that agrees with its barometers, so these two flags alone
  // decide whether there is a text.
  EXPECT_EQ(FlagText(f).empty(), !c.extrapolated && !c.poorFit);
}

INSTANTIATE_TEST_SUITE_P(
    PlotFlags, PlotFlagsOf,
    testing::Values(FlagCase{"inside the grid, a good fit", 600, 8, 1.0, false, false},
                    FlagCase{"above the grid", 850, 8, 1.0, true, false},
                    FlagCase{"below zero pressure", 600, -1, 1.0, true, false},
                    FlagCase{"a poor fit", 600, 8, 2.1, false, true},
                    FlagCase{"outside the grid with a poor fit", 380, 22, 1.8, true, true}),
    [](const auto& info) { return test::CaseName(info.param.what); });

// Two more samples than there are colours, so the last colour has to be shared.
const std::vector<std::string> kNineSamples = {"S1", "S2", "S3", "S4", "S5",
                                                 "S6", "S7", "S8", "S9"};

struct SampleGroupCase {
  const char* what;
  // One sample name per analysis. The expected names stand in order of first appearance, and
  // groupOf holds for each analysis an index into them.
  std::vector<std::string> samples;
  std::vector<std::string> names;
  std::vector<int> groupOf;
};

void PrintTo(const SampleGroupCase& c, std::ostream* os) { *os << c.what; }

class PlotSampleGroups : public testing::TestWithParam<SampleGroupCase> {};

TEST_P(PlotSampleGroups, OneGroupPerSampleAndTheRestSaidAsOther) {
  const SampleGroupCase& c = GetParam();
  const SampleGroups g = AssignSamples(c.samples);
  EXPECT_EQ(g.names, c.names) << c.samples.size();
  EXPECT_EQ(g.groupOf, c.groupOf) << c.samples.size();
  EXPECT_LE(int(g.names.size()), kSampleColours);
}

// An empty sample name forms a group of its own only beside named samples. If all are empty there
// are no groups, and both lists stay empty.
INSTANTIATE_TEST_SUITE_P(
    PlotSamples, PlotSampleGroups,
    testing::Values(
        SampleGroupCase{"a text input has no samples, one series", {"", "", ""}, {}, {}},
        SampleGroupCase{"three samples", {"A", "B", "A", "C"}, {"A", "B", "C"}, {0, 1, 0, 2}},
        SampleGroupCase{"analyses of no sample", {"A", "", "A"}, {"A", "(no sample)"}, {0, 1, 0}},
        SampleGroupCase{"seven samples fit the seven colours",
                        {"a", "b", "c", "d", "e", "f", "g"},
                        {"a", "b", "c", "d", "e", "f", "g"},
                        {0, 1, 2, 3, 4, 5, 6}},
        // six keep a colour, three share the last one as "other samples"
        SampleGroupCase{"nine samples",
                        kNineSamples,
                        {"S1", "S2", "S3", "S4", "S5", "S6", "other samples (3)"},
                        {0, 1, 2, 3, 4, 5, 6, 6, 6}}),
    [](const auto& info) { return test::CaseName(info.param.what); });

TEST(PlotSamples, TheSamplesPastTheColoursAreCounted) {
  EXPECT_EQ(AssignSamples(kNineSamples).otherCount, 3);
}

TEST(PlotMonteCarlo, ContourHoldsNinetyFivePerCentOfTheCloud) {
  // The worked analysis (about 741 °C, 8.9 kbar), nearly linear: its cloud of
  // intersections is close to normal, so its own 95 % contour holds about
  // 95 % of the points.
  AnalysisInput in;
  const double oxides[11] = {43.5, 1.2, 12.5, 0, 0, 15.5, 0.25, 10.5, 11.2, 1.6, 0.5};
  // The input arrays count from 1, the local ones from 0.
  for (int i = 1; i <= 11; ++i) in.oxides[i] = oxides[i - 1];
  const double minerals[4] = {0.2, 0.2, 0.58, 0.7};
  for (int i = 1; i <= 4; ++i) in.minerals[i] = minerals[i - 1];
  MonteCarloOptions options;
  options.samples = 20000;
  // As large as the number of samples, so the cloud is not thinned and the share is taken over all
  // its points.
  options.cloudSize = 20000;
  options.threads = 1;
  const MonteCarloResult r = RunMonteCarlo(EvaluateAnalysis(in), options, 0);
  const Polyline contour = MonteCarloContour(r);
  const Polyline cloud = CloudPoints(r);
  ASSERT_EQ(contour.size(), 73u);
  // Fewer than 20000 are allowed because CloudPoints drops points that are not finite.
  ASSERT_GT(cloud.size(), 19000u);
  // Inside by the crossing count of a ray towards +T.
  auto inside = [&contour](Point q) {
    bool in = false;
    // The loop stops before the closing point and j starts at the last distinct one, index 71, so
    // the polygon's 72 edges are each taken once.
    for (std::size_t i = 0, j = contour.size() - 2; i + 1 < contour.size(); j = i++) {
      const Point a = contour[i], b = contour[j];
      if ((a.y > q.y) != (b.y > q.y) && q.x < a.x + (q.y - a.y) * (b.x - a.x) / (b.y - a.y)) {
        in = !in;
      }
    }
    return in;
  };
  std::size_t within = 0;
  for (Point q : cloud) within += inside(q);
  // The standard error for 20000 points is about 0.0015. The rest of the tolerance allows for a
  // cloud that is only nearly normal.
  EXPECT_NEAR(double(within) / double(cloud.size()), 0.95, 0.01);

  MonteCarloResult none = r;
  // The contour needs a finite sd. The cloud does not: with this sd still NaN, CloudPoints below
  // keeps the one finite point of two.
  none.crossT.sd = kNaN;
  EXPECT_TRUE(MonteCarloContour(none).empty());
  none.cloud = {{kNaN, 8}, {700, 9}};
  EXPECT_EQ(CloudPoints(none).size(), 1u);
}

}  // namespace
}  // namespace pelorix::plot

namespace pelorix::plot {
namespace {

// The starting point of the note cases: unchanged it gives an empty note, so a text comes from the
// one thing that a case alters.
MonteCarloResult Agreeing() { return test::AgreeingMonteCarlo(); }

// The note says which test of linear_ok failed, with its numbers and units.
struct NoteCase {
  const char* what;
  // A plain function pointer, so the lambdas in the table cannot capture anything.
  void (*change)(MonteCarloResult&);
  const char* text;
};

void PrintTo(const NoteCase& c, std::ostream* os) { *os << c.what; }

// Differences are relative to the linear sd: 0.70 against 1.00 kbar is -30 %. The interval cases
// move one end only, by the factor that the note then reports, measured from the median.
const NoteCase kNoteCases[] = {
    {"agreeing", [](MonteCarloResult&) {}, ""},
    {"intersection T sd", [](MonteCarloResult& r) {
       // 51 / 38 = 1.34, so the Monte Carlo sd is 34 % above the linear one and past the limit of
       // 25 %.
       r.crossT.sd = 51;
       r.crossSdTUnscaled = 38;
     },
     "intersection T: Monte Carlo sd 51 °C, linear 38 °C (+34 %, more than 25 %)"},
    {"barometer sd", [](MonteCarloResult& r) { r.barometers[2].sd = 0.7; },
     "P (tr-gl) at 600 °C: Monte Carlo sd 0.70 kbar, linear 1.00 kbar (-30 %, more than 25 %)"},
    {"barometer interval below", [](MonteCarloResult& r) { r.barometers[2].p2_5 = -1.96 * 2.1; },
     "P (tr-gl) at 600 °C: its 95 % interval reaches 2.1 times as far below the median as "
     "above"},
    {"intersection P interval above", [](MonteCarloResult& r) { r.crossP.p97_5 = 1.96 * 1.6; },
     "intersection P: its 95 % interval reaches 1.6 times as far above the median as below"},
    {"samples without a finite value", [](MonteCarloResult& r) { r.nonfinite = 30; },
     "3.0 % of the samples gave no finite value"},
};

class PlotMonteCarloNote : public testing::TestWithParam<NoteCase> {};

TEST_P(PlotMonteCarloNote, NamesTheTestThatFailed) {
  MonteCarloResult r = Agreeing();
  GetParam().change(r);
  // The whole text is compared, so wording, units and rounding are all fixed here: °C without
  // decimals, kbar with two.
  EXPECT_EQ(LinearCheckText(r), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(PlotMonteCarlo, PlotMonteCarloNote, testing::ValuesIn(kNoteCases),
                         [](const auto& info) { return test::CaseName(info.param.what); });

// Beside the contour the linear ellipse before the fit's scaling, around
// the linear intersection: its extent is the unscaled sds times k.
TEST(PlotMonteCarlo, EllipseBesideTheContourIsTheUnscaledOne) {
  AnalysisSummary a = Plain(600, 8);
  AnalysisCurves c = BuildAnalysis(a);
  EXPECT_FALSE(c.ellipseUnscaled);
  MonteCarloResult r = Agreeing();
  // These differ from Plain's 30 °C, 1 kbar and 0.33, so an ellipse that was left as it was would
  // fail the extents below.
  r.crossSdTUnscaled = 20;
  r.crossSdPUnscaled = 0.5;
  r.crossCorrUnscaled = 0.8;
  UseUnscaledEllipse(c, a, r);
  EXPECT_TRUE(c.ellipseUnscaled);
  ASSERT_FALSE(c.ellipse.empty());
  double tLow = 1e9, tHigh = -1e9, pLow = 1e9, pHigh = -1e9;
  for (Point q : c.ellipse) {
    tLow = std::min(tLow, q.x), tHigh = std::max(tHigh, q.x);
    pLow = std::min(pLow, q.y), pHigh = std::max(pHigh, q.y);
  }
  const double k = EllipseScale(kEllipseCoverage);
  // The drawn points may miss the true extreme by up to half a step, 2.5°, which costs about 0.1 %
  // of the half-width. The 1 % tolerance covers that.
  EXPECT_NEAR((tHigh - tLow) / 2, k * 20, k * 20 * 0.01);
  EXPECT_NEAR((pHigh - pLow) / 2, k * 0.5, k * 0.5 * 0.01);
  // The points come in opposite pairs, so the middle of the extremes is the centre and can be held
  // to a close tolerance.
  EXPECT_NEAR((tHigh + tLow) / 2, 600, 1e-9);
  EXPECT_NEAR((pHigh + pLow) / 2, 8, 1e-9);
}

TEST(PlotFlags, AverageOutsideTheBarometersIsExplained) {
  AnalysisSummary a = Plain(600, 8);
  EXPECT_EQ(OutsideBarometersText(a), "");
  // kT600C counts from 1 and the arrays from 0. The average, 7.59, is put below the lowest
  // barometer, 7.96, and the text rounds them to 7.6 and 8.0.
  a.avP[kT600C - 1] = 7.59;
  a.barometers[0][kT600C - 1] = 8.88;
  a.barometers[1][kT600C - 1] = 8.08;
  a.barometers[2][kT600C - 1] = 7.96;
  a.avPFit[kT600C - 1] = 2.23;
  const std::string text = OutsideBarometersText(a);
  EXPECT_TRUE(text.starts_with("The average pressure at 600 °C, 7.6 kbar, lies below the three "
                               "barometers (8.0 to 8.9 kbar)."))
      << text;
  // An average whose weights are all positive stays between its inputs, so the text has to name
  // negative weights as the reason.
  EXPECT_NE(text.find("negative weights"), std::string::npos) << text;
  EXPECT_TRUE(AnalysisFlags(a).outsideBarometers);
}

}  // namespace
}  // namespace pelorix::plot
