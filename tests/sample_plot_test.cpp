// What the P–T diagram's "Samples" draws of a sample: its point, the 95 %
// ellipse of its reported covariance, its flags, its tooltip and the axes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "calc/samples.h"
#include "plot/plot_model.h"
#include "test_support.h"

namespace pelorix::plot {
namespace {

// A sample of four analyses between 560 and 580 °C, 5.8 and 6.0 kbar.
SampleResult FourSpots(double fit) {
  SampleResult s;
  s.analyses = 4;
  s.leftOut = 1;
  s.t = 570;
  s.p = 5.9;
  s.cov = {400, 6, 0.16};  // sd 20 °C, 0.4 kbar, correlation 0.75
  s.sdTUnscaled = 20;
  s.sdPUnscaled = 0.4;
  s.fit = fit;
  s.mswd = fit * fit;
  s.fitLimit = 1.45;
  s.hornblende = 4;
  s.garnet = 2;
  s.plagioclase = 1;
  // As reported: the random part scaled by the MSWD where it exceeds 1 (the
  // spots' method), which widens the sds by less than the fit.
  const double scale = 1 + (std::max(1.0, fit) - 1) / 2;
  s.sdT = 20 * scale;
  s.sdP = 0.4 * scale;
  s.corr = 0.75;
  s.sharedSdT = 19;
  s.sharedSdP = 0.38;
  s.noCalSdT = 15 * scale;
  s.noCalSdP = 0.3 * scale;
  s.tMin = 560;
  s.tMax = 580;
  s.pMin = 5.8;
  s.pMax = 6.0;
  s.ferricMinT = 555;
  s.ferricMaxT = 590;
  s.ferricMinP = 5.5;
  s.ferricMaxP = 6.4;
  return s;
}

double HalfWidthT(const Polyline& ellipse, double centre) {
  double w = 0;
  for (const Point& q : ellipse) w = std::max(w, std::fabs(q.x - centre));
  return w;
}

struct MarkCase {
  const char* what;
  SampleResult s;
  double sdT;  // of the ellipse
  bool poorFit, outside;
};

// gtest shows a case by this in its messages, rather than by its bytes.
void PrintTo(const MarkCase& c, std::ostream* os) { *os << c.what; }

std::vector<MarkCase> MarkCases() {
  SampleResult outside = FourSpots(3);
  outside.t = 490;  // below both analyses, as a poor fit may put it
  outside.outsideAnalyses = true;
  return {
      {"good fit, as propagated", FourSpots(0.5), 20, false, false},
      {"fit 1.2 below its limit, scaled", FourSpots(1.2), 22, false, false},
      {"fit 3 above its limit", FourSpots(3), 40, true, false},
      {"outside the analyses' range", outside, 40, true, true},
  };
}

class SampleMarkOf : public testing::TestWithParam<MarkCase> {};

TEST_P(SampleMarkOf, MarkAndEllipseFollowTheReportedCovariance) {
  const MarkCase& c = GetParam();
  const double k = EllipseScale(kEllipseCoverage);
  const SampleMark m = BuildSampleMark(c.s);
  ASSERT_TRUE(m.hasPoint) << c.what;
  EXPECT_EQ(m.point.x, c.s.t) << c.what;
  EXPECT_EQ(m.point.y, c.s.p) << c.what;
  ASSERT_FALSE(m.ellipse.empty()) << c.what;
  EXPECT_NEAR(HalfWidthT(m.ellipse, c.s.t), k * c.sdT, 0.01 * k * c.sdT) << c.what;
  EXPECT_EQ(m.poorFit, c.poorFit) << c.what;
  EXPECT_EQ(m.outsideSpread, c.outside) << c.what;
}

INSTANTIATE_TEST_SUITE_P(SamplePlot, SampleMarkOf, testing::ValuesIn(MarkCases()),
                         [](const auto& info) { return test::CaseName(info.param.what); });

// A sample whose analyses were all left out has nothing to draw.
TEST(SamplePlot, ASampleWithoutAnalysesHasNoMark) {
  SampleResult none;
  none.leftOut = 3;
  none.t = none.p = std::nan("");
  EXPECT_FALSE(BuildSampleMark(none).hasPoint);
  EXPECT_TRUE(BuildSampleMark(none).ellipse.empty());
}

TEST(SamplePlot, TooltipGivesTheSamplesNumbers) {
  const std::string text = SampleText("GA-7", "rims", FourSpots(0.5));
  for (const char* part : {"GA-7 (rims)", "4 analyses, 1 left out", "570 ± 40 °C",
                           "5.90 ± 0.80 kbar (2 sd)", "fit 0.50, limit 1.45", "shared errors 19 °C",
                           "without the calibration 15 °C", "analyses 560–580 °C"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part << " in\n" << text;
  }
  EXPECT_EQ(text.find("disagree"), std::string::npos) << text;
  EXPECT_NE(SampleText("GA-7", "", FourSpots(3)).find("the analyses disagree"),
            std::string::npos);
  SampleResult one = FourSpots(0);
  one.analyses = 1;
  one.fit = one.fitLimit = std::nan("");
  EXPECT_EQ(SampleText("", "", one).find("fit"), std::string::npos);
  EXPECT_EQ(SampleText("", "", one).rfind("(no sample)", 0), 0u);
  EXPECT_NE(SampleText("", "", one).find("\n1 analysis"), std::string::npos);
  EXPECT_EQ(SampleText("", "", one).find("1 analyses"), std::string::npos);
}

// The note, the mark and its ferric segment of samples of either method,
// with a value inside its analyses, outside them, beyond the grid, or none.
struct NoteCase {
  const char* what;
  SampleResult s;
  bool point, outside, extrapolated;
  std::vector<std::string> said, unsaid;
};

void PrintTo(const NoteCase& c, std::ostream* os) { *os << c.what; }

const std::string kOutsideLine = "outside the range of its analyses";
const std::string kGridLine = "extrapolated beyond 400–800 °C or 0–20 kbar";

std::vector<NoteCase> NoteCases() {
  SampleResult mean = FourSpots(0.5);
  SampleResult spots = FourSpots(1.2);
  spots.method = SampleMethod::kSpots;
  spots.ellipseK = 3.2;  // an MSWD of few degrees of freedom
  SampleResult outside = FourSpots(3);
  outside.t = 540;
  outside.outsideAnalyses = true;
  SampleResult hot = FourSpots(0.5);
  hot.t = 812;
  hot.tMin = 805;
  hot.tMax = 820;
  hot.extrapolated = true;
  hot.extrapolatedSpots = 4;
  SampleResult none = FourSpots(0.5);
  none.analyses = 0;
  none.leftOut = 4;
  none.notFinite = 4;
  none.t = none.p = std::nan("");
  none.noResultReason = "all 4 analyses lie above 800 °C";
  return {
      {"mean, a normal sample", mean, true, false, false,
       {"\nmean assemblage; spots: 4 hornblende, 2 garnet, 1 plagioclase",
        "570 ± 40 °C, 5.90 ± 0.80 kbar (2 sd); 95 % region drawn at k = 2.45",
        "fit 0.50, limit 1.45, MSWD 0.25", "ferric iron least to most: 555 to 590 °C, 5.50 to 6.40"},
       {kOutsideLine, kGridLine, "no result", "disagree"}},
      {"spots, its own region", spots, true, false, false,
       {"\nweighted mean of the spots; spots: 4", "region drawn at k = 3.20", "MSWD 1.44"},
       {kOutsideLine, kGridLine, "mean assemblage"}},
      {"outside its analyses", outside, true, true, false,
       {kOutsideLine, "the analyses disagree"}, {kGridLine}},
      {"above 800 °C", hot, true, false, true, {kGridLine, "4 spots outside the grid"},
       {kOutsideLine}},
      {"without a result", none, false, false, false,
       {"0 analyses, 4 left out (4 not finite)", "mean assemblage",
        "no result: all 4 analyses lie above 800 °C"},
       {"±", "fit", "ferric", kOutsideLine}},
  };
}

class SampleNote : public testing::TestWithParam<NoteCase> {};

TEST_P(SampleNote, AndMarkSayWhatTheSampleIs) {
  const NoteCase& c = GetParam();
  const std::string text = SampleText("GA-7", "", c.s);
  for (const std::string& part : c.said) {
    EXPECT_NE(text.find(part), std::string::npos) << c.what << ": " << part << " in\n" << text;
  }
  for (const std::string& part : c.unsaid) {
    EXPECT_EQ(text.find(part), std::string::npos) << c.what << ": " << part << " in\n" << text;
  }
  const SampleMark m = BuildSampleMark(c.s);
  EXPECT_EQ(m.hasPoint, c.point) << c.what;
  EXPECT_EQ(m.outsideSpread, c.outside) << c.what;
  EXPECT_EQ(m.extrapolated, c.extrapolated) << c.what;
  if (!c.point) {
    EXPECT_FALSE(m.hasFerric) << c.what;
    EXPECT_TRUE(m.ferric.empty()) << c.what;
    return;
  }
  // The ferric bracket: from the least ferric iron's intersection through
  // the sample's point to the most's.
  ASSERT_TRUE(m.hasFerric) << c.what;
  ASSERT_EQ(m.ferric.size(), 3u) << c.what;
  EXPECT_EQ(m.ferric[0].x, c.s.ferricMinT) << c.what;
  EXPECT_EQ(m.ferric[0].y, c.s.ferricMinP) << c.what;
  EXPECT_EQ(m.ferric[1].x, c.s.t) << c.what;
  EXPECT_EQ(m.ferric[1].y, c.s.p) << c.what;
  EXPECT_EQ(m.ferric[2].x, c.s.ferricMaxT) << c.what;
  EXPECT_EQ(m.ferric[2].y, c.s.ferricMaxP) << c.what;
  // The region at the sample's own k.
  const double k = c.s.ellipseK > 0 ? c.s.ellipseK : EllipseScale(kEllipseCoverage);
  EXPECT_DOUBLE_EQ(m.ellipseK, k) << c.what;
  EXPECT_NEAR(HalfWidthT(m.ellipse, c.s.t), k * c.s.sdT, 0.01 * k * c.s.sdT) << c.what;
}

INSTANTIATE_TEST_SUITE_P(SamplePlot, SampleNote, testing::ValuesIn(NoteCases()),
                         [](const auto& info) { return test::CaseName(info.param.what); });

TEST(SamplePlot, NoFerricBracketWithoutBothOfItsEnds) {
  SampleResult halfBracket = FourSpots(0.5);
  halfBracket.ferricMaxP = std::nan("");
  EXPECT_FALSE(BuildSampleMark(halfBracket).hasFerric);
  EXPECT_EQ(SampleText("GA-7", "", halfBracket).find("ferric"), std::string::npos);
}

TEST(SamplePlot, TheChosenSampleStandsOutAndTheOthersAreDimmed) {
  // None chosen: all alike and opaque.
  const SampleEmphasis plain = EmphasisOf(0, -1);
  EXPECT_FALSE(plain.chosen);
  EXPECT_FALSE(plain.dimmed);
  EXPECT_EQ(plain.alpha, 255);
  EXPECT_EQ(EmphasisOf(3, -1).lineWidth, plain.lineWidth);
  // One chosen: it opaque, thicker and larger than with none chosen; the
  // others fainter, thinner and smaller.
  const SampleEmphasis chosen = EmphasisOf(2, 2), other = EmphasisOf(0, 2);
  EXPECT_TRUE(chosen.chosen);
  EXPECT_FALSE(chosen.dimmed);
  EXPECT_TRUE(other.dimmed);
  EXPECT_FALSE(other.chosen);
  EXPECT_EQ(chosen.alpha, 255);
  EXPECT_LE(other.alpha, 100);
  EXPECT_GT(chosen.lineWidth, plain.lineWidth);
  EXPECT_LT(other.lineWidth, plain.lineWidth);
  EXPECT_GT(chosen.markerSize, plain.markerSize);
  EXPECT_LT(other.markerSize, plain.markerSize);
}

TEST(SamplePlot, AxesHoldTheSamplesAndTheirAnalyses) {
  std::vector<AnalysisSummary> analyses(3);
  analyses[0].crossT = 560, analyses[0].crossP = 5.8;
  analyses[1].crossT = 580, analyses[1].crossP = 6.0;
  analyses[2].crossT = std::nan(""), analyses[2].crossP = 6;
  SampleResult low = FourSpots(3);
  low.t = 330;  // below the grid
  low.p = -1;
  const std::vector<SampleMark> marks = {BuildSampleMark(FourSpots(0.5)), BuildSampleMark(low)};
  const Axes axes = FitSamples(analyses, marks);
  EXPECT_LE(axes.t.lo, 330);
  EXPECT_LE(axes.p.lo, -1);
  EXPECT_GE(axes.t.hi, 800);  // the grid at least
  EXPECT_GE(axes.p.hi, 20);
  // A ferric bracket reaching beyond the grid widens them too.
  SampleResult wide = FourSpots(0.5);
  wide.ferricMaxT = 860;
  wide.ferricMaxP = 23;
  const Axes withBracket = FitSamples(analyses, {BuildSampleMark(wide)});
  EXPECT_GE(withBracket.t.hi, 860);
  EXPECT_GE(withBracket.p.hi, 23);
}

}  // namespace
}  // namespace pelorix::plot
