// What the P–T diagram's "Samples" draws of a sample: its point, the 95 %
// ellipse of its reported covariance, its flags, its tooltip and the axes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/plot_model.h"
#include "calc/samples.h"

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
  s.fitLimit = 1.45;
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
  return s;
}

double HalfWidthT(const Polyline& ellipse, double centre) {
  double w = 0;
  for (const Point& q : ellipse) w = std::max(w, std::fabs(q.x - centre));
  return w;
}

TEST(SamplePlot, MarkAndEllipseFollowTheReportedCovariance) {
  struct Case {
    const char* what;
    SampleResult s;
    double sdT;  // of the ellipse
    bool poorFit, outside;
  };
  SampleResult outside = FourSpots(3);
  outside.t = 490;  // below both analyses, as a poor fit may put it
  const Case cases[] = {
      {"good fit, as propagated", FourSpots(0.5), 20, false, false},
      {"fit 1.2 below its limit, scaled", FourSpots(1.2), 22, false, false},
      {"fit 3 above its limit", FourSpots(3), 40, true, false},
      {"outside the analyses' range", outside, 40, true, true},
  };
  const double k = EllipseScale(kEllipseCoverage);
  for (const Case& c : cases) {
    const SampleMark m = BuildSampleMark(c.s);
    ASSERT_TRUE(m.hasPoint) << c.what;
    EXPECT_EQ(m.point.x, c.s.t) << c.what;
    EXPECT_EQ(m.point.y, c.s.p) << c.what;
    ASSERT_FALSE(m.ellipse.empty()) << c.what;
    EXPECT_NEAR(HalfWidthT(m.ellipse, c.s.t), k * c.sdT, 0.01 * k * c.sdT) << c.what;
    EXPECT_EQ(m.poorFit, c.poorFit) << c.what;
    EXPECT_EQ(m.outsideSpread, c.outside) << c.what;
  }
  // A sample whose analyses were all left out has nothing to draw.
  SampleResult none;
  none.leftOut = 3;
  none.t = none.p = std::nan("");
  EXPECT_FALSE(BuildSampleMark(none).hasPoint);
  EXPECT_TRUE(BuildSampleMark(none).ellipse.empty());
}

TEST(SamplePlot, TooltipGivesTheSamplesNumbers) {
  const std::string text = SampleText("GA-7", "rims", FourSpots(0.5));
  for (const char* part : {"GA-7 (rims)", "4 analyses, 1 left out", "570 ± 20 °C",
                           "5.90 ± 0.40 kbar", "fit 0.50, limit 1.45", "shared errors 19 °C",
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
}

}  // namespace
}  // namespace pelorix::plot
