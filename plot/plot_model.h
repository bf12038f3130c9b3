// What the P–T diagram draws, in plain numbers: the curves of one analysis
// split where values are not finite or the report masks them, the
// uncertainty bands, the intersection's ellipse, the axis ranges and the
// flags of an intersection. No drawing happens here; the Qt side only maps
// these numbers to series and pixels.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "calc/analysis.h"
#include "calc/equilibria.h"
#include "calc/monte_carlo.h"
#include "calc/samples.h"

namespace pelorix::plot {

struct Point {
  double x = 0, y = 0;  // °C, kbar
};
using Polyline = std::vector<Point>;

// A closed interval of an axis; empty when lo > hi.
struct Range {
  double lo = 1, hi = 0;
  bool Empty() const { return !(lo <= hi); }
  void Include(double v);
};

// The chart's axes: a range for each and the tick interval that divides it.
struct Axes {
  Range t, p;
  double tStep = 0, pStep = 0;
};

// The grid the calculation evaluates on: 400–800 °C, 0–20 kbar.
Range GridT();
Range GridP();

// The ellipse's scale factor: in two dimensions the k-sigma ellipse of a
// normal distribution holds 1 - exp(-k²/2) of it, so k = 2.448 holds 95 %.
constexpr double kEllipseCoverage = 0.95;
double EllipseScale(double coverage);     // k for a coverage
double EllipseCoverage(double k);         // coverage of the k-sigma ellipse

// The ellipse of a 2 x 2 covariance [[varX, covXY], [covXY, varY]] scaled by
// k around `centre`, as a closed curve of `segments` + 1 points (the last is
// the first again). Empty when a value is not finite or the covariance is
// not positive definite.
Polyline CovarianceEllipse(Point centre, double varX, double covXY, double varY, double k,
                           int segments = 72);

// The same ellipse as two half-axes: its points are centre + cos(phi) major
// + sin(phi) minor, for phi from 0 to 2 pi, major along the eigenvector of
// the larger eigenvalue. A canvas draws it as a unit circle under the linear
// map (major, minor), whatever the number of points. Not `valid` when
// CovarianceEllipse would be empty.
struct EllipseAxes {
  bool valid = false;
  Point major, minor;  // (°C, kbar) from the centre
};
EllipseAxes CovarianceEllipseAxes(double varX, double covXY, double varY, double k);

// The pieces of a curve between points that are not finite.
std::vector<Polyline> SplitFinite(const Polyline& points);

// A band between two bounds given point by point: the stretches where both
// bounds are finite and the band has width.
struct Band {
  Polyline upper, lower;
};
std::vector<Band> SplitBand(const Polyline& upper, const Polyline& lower);

// The report masks an analysis' grid values ("*") when its formula warned.
bool Masked(const AnalysisSummary& a);
// A warned analysis: the formula warned or the warning list is not blank.
bool Warned(const AnalysisSummary& a);

// What an intersection should be read with (ResultFlags of calc/analysis.h).
struct Flags {
  bool warned = false;        // masked in the report
  bool extrapolated = false;  // outside the grid's temperatures or pressures
  bool poorFit = false;       // the average pressure's fit above its limit there
  double fit = 0;             // that fit, interpolated at the intersection's T (FitAtTemperature)
  bool outsideBarometers = false;  // the average at 600 °C outside the barometers
};
// The average pressure's fit limit: FitLimit95 of the barometers' degrees of
// freedom (1.73 for three barometers).
double FitLimit();
Flags AnalysisFlags(const AnalysisSummary& a);
// "extrapolated; fit 2.10 above its limit 1.73" and the like; empty when
// nothing is flagged (warnings are described elsewhere).
std::string FlagText(const Flags& flags);

// Everything drawn for one analysis. Curves that the report masks are left
// out; `left out` names what was wanted but is not drawn.
struct AnalysisCurves {
  std::vector<Band> thermometerBand;  // T ± 2 sd (the sd at 5 kbar)
  std::vector<Polyline> thermometer;
  std::vector<Polyline> barometers[kBarometerCount];  // in the order of kEquilibria
  std::vector<Band> averageBand;        // avP ± 2 sd
  std::vector<Polyline> average;
  Polyline ellipse;  // kEllipseCoverage
  // The ellipse is the linear one before the fit's scaling (beside a Monte
  // Carlo contour), not the table's.
  bool ellipseUnscaled = false;
  bool hasPoint = false;
  Point point;  // the intersection
  std::vector<std::string> leftOut;
  std::vector<std::string> masked;
};
AnalysisCurves BuildAnalysis(const AnalysisSummary& a);

// Axes fitted to the curves and the point; the ellipse may widen them by at
// most half the span of the rest on either side, so that an absurd ellipse
// cannot shrink the curves to a dot. The grid's ranges when nothing is finite.
Axes FitAnalysis(const AnalysisCurves& curves);

// Axes for many intersections: the grid's ranges widened to the 1st–99th
// percentiles of the finite intersections (ellipses do not count).
Axes FitIntersections(const std::vector<AnalysisSummary>& results);
// The same for the intersections alone (°C, kbar), which is all it reads.
Axes FitIntersections(const std::vector<Point>& intersections);

// Axes as FitAnalysis, with a further curve (the Monte Carlo contour) that
// may widen them as the ellipse does.
Axes FitAnalysis(const AnalysisCurves& curves, const Polyline& extra);

// --- "All analyses" by sample --------------------------------------------

// Colours of the samples' points (a colour-blind-safe palette, drawn by the
// window); beyond them the rest share the last colour as "other samples".
constexpr int kSampleColours = 7;

struct SampleGroups {
  // The legend's entries in order of first appearance; the last is "other
  // samples (N)" when there are more samples than colours.
  std::vector<std::string> names;
  // Per analysis the index of its entry (and colour); empty when no analysis
  // has a sample (a text input: one series).
  std::vector<int> groupOf;
  int otherCount = 0;  // samples grouped as "other samples"
};
// samples: per analysis its sample ("" for none, shown as "(no sample)").
SampleGroups AssignSamples(const std::vector<std::string>& samples, int colours = kSampleColours);

// --- "Samples": one point and ellipse per sample ------------------------

// What is drawn of one sample: its value, the 95 % region of its reported
// covariance (sdT, sdP and their correlation) at the sample's own ellipse_k,
// the ferric-iron bracket through its point, and what it should be read
// with.
struct SampleMark {
  bool hasPoint = false;
  Point point;
  Polyline ellipse;
  double ellipseK = 0;         // the region's radius in sds
  bool poorFit = false;        // the fit above its limit
  bool outsideSpread = false;  // the value outside its analyses' range
  bool extrapolated = false;   // the value outside the grid: 400–800 °C, 0–20 kbar
  // The intersection at the least and at the most ferric iron of the mean
  // hornblende; `ferric` runs from the one through the point to the other.
  bool hasFerric = false;
  Point ferricLow, ferricHigh;
  Polyline ferric;
};
SampleMark BuildSampleMark(const SampleResult& s);

// How a sample is drawn beside the others: with none chosen all alike; with
// one chosen it stands out (opaque, thick, large) and the others are dimmed.
struct SampleEmphasis {
  bool chosen = false;
  bool dimmed = false;
  int alpha = 255;            // of its colour, 0–255
  double lineWidth = 1.2;     // its ellipse's and ferric segment's pen, pixels
  double markerSize = 11;     // its point's diameter, pixels
};
SampleEmphasis EmphasisOf(int sample, int chosen);

// "mean assemblage" or "weighted mean of the spots".
std::string MethodText(SampleMethod method);

// A sample's note and tooltip: its name (and group), the analyses used and
// left out (and why), the method, the spots of each phase, T and P ± 2 sd
// with the radius of the region drawn, the fit, MSWD and limit, the shared
// part, the sds without the constants, the spread of its analyses, the
// ferric-iron bracket and its flags; one line each. A sample without a value
// gives its reason instead of the numbers.
std::string SampleText(const std::string& sample, const std::string& group,
                       const SampleResult& s);

// Axes for the samples: as FitIntersections over the analyses' intersections
// and the samples' points and ferric brackets' ends together.
Axes FitSamples(const std::vector<AnalysisSummary>& analyses,
                const std::vector<SampleMark>& marks);

// --- the Monte Carlo check -----------------------------------------------

// The contour that holds `coverage` of a normal distribution with the Monte
// Carlo intersections' own mean and covariance (all samples, not only those
// kept for drawing); empty when those are not finite.
Polyline MonteCarloContour(const MonteCarloResult& r, double coverage = kEllipseCoverage,
                           int segments = 72);

// The cloud's points with a finite T and P.
Polyline CloudPoints(const MonteCarloResult& r);

// Like with like beside a Monte Carlo contour: the curves' ellipse replaced
// by the linear one before the fit's scaling (the Monte Carlo samples the
// inputs only and knows nothing of the fit), around the linear intersection.
void UseUnscaledEllipse(AnalysisCurves& curves, const AnalysisSummary& a,
                        const MonteCarloResult& r);

// Which test of linear_ok failed (CheckLinear), in words with its numbers:
// "P (tr-gl) at 600 °C: Monte Carlo sd 0.70 kbar, linear 0.56 kbar (+24 %)",
// "P (tr-gl) at 600 °C: its 95 % interval reaches 2.1 times as far below
// the median as above", "3.0 % of the samples gave no finite value"; empty
// when the linear sds agree.
std::string LinearCheckText(const MonteCarloResult& r);

// When the average pressure at 600 °C lies outside the barometers:
// where, and why that can be right; empty otherwise.
std::string OutsideBarometersText(const AnalysisSummary& a);

// The range widened to whole ticks with at most about ten intervals of 1, 2,
// 2.5 or 5 times a power of ten; `step` receives the interval. A single value
// gets a tick either side. Unchanged (step 0) when not finite.
Range NiceRange(Range r, double* step);

}  // namespace pelorix::plot
