// The P–T diagram's numbers (plot/plot_model.h) as Qt Charts series: the
// curves of one analysis, the axes, and for "All analyses" one item that
// paints every intersection itself, since a series per analysis is far too
// slow.
#pragma once

#include <QColor>
#include <QGraphicsItem>
#include <QString>
#include <memory>
#include <vector>

#include "calc/analysis.h"
#include "plot/crosscheck_plot.h"
#include "plot/plot_model.h"

class QChart;
class QValueAxis;

namespace pelorix {

extern const QColor kIntersectionColour;
extern const QColor kWarnedColour;
extern const QColor kFlaggedColour;
extern const QColor kSampleFlagColour;

// The intersection's T and P with their sds: "741 ± 31 °C, 8.9 ± 0.9 kbar
// (± 1 sd)", compact for the legend's width "741±31 °C, 8.9±0.9 kbar"; sds
// that are not finite are left out.
QString IntersectionValues(const AnalysisSummary& a, bool compact = false);
// The marks of an intersection's flags, in the legend of one analysis and
// of the samples: a dashed circle, a square.
QString FitAboveLimitLegend();  // "Fit above its limit"
QString ExtrapolatedLegend();   // "Extrapolated beyond 400–800 °C, 0–20 kbar"
QString EllipseLegend();       // "95 % ellipse"
// "95 % ellipse, linear before the fit's scaling": beside a Monte Carlo contour.
QString UnscaledEllipseLegend();
QString ThermometerBandLegend();

// Adds the series of one analysis to the chart, which already has its two
// axes; a warned analysis' intersection is hollow and grey, a flagged one
// ringed by the mark of each flag (FitAboveLimitLegend, ExtrapolatedLegend).
void BuildAnalysisChart(QChart* chart, const AnalysisSummary& a, const plot::AnalysisCurves& c);

// The cross-check calibrations of the analysis shown (plot/crosscheck_plot.h)
// in their colours of report/palette.h: their ±1 calibration sd bands,
// light, added before the analysis' own series so that every line lies
// above them; then their lines, solid inside the calibrated range and
// dashed outside it, one legend entry per calibration by key and year, and
// their marks where each was evaluated (filled inside its range, hollow
// outside), the garnet-free intersection a grey diamond. The line series
// carry the property kCrossCheckLineProperty and the marks
// kCrossCheckMarkProperty: the key's number (kCrossCheckCount for the
// garnet-free mark), which the view's hover text reads.
inline constexpr char kCrossCheckLineProperty[] = "pelorixCrossCheckLine";
inline constexpr char kCrossCheckMarkProperty[] = "pelorixCrossCheckMark";
QString GarnetFreeLegend();         // "HblPl94B × HblPl15 (garnet-free)"
QString OutsideRangeLegend();       // "Outside its calibrated range"
void AddCrossCheckBands(QChart* chart, const plot::CrossCheckPlot& plot);
void AddCrossCheckLines(QChart* chart, const plot::CrossCheckPlot& plot);

// Sets the axes to the ranges with their tick interval.
void ApplyAxes(QValueAxis* x, QValueAxis* y, const plot::Axes& axes);

// A legend entry without points: a marker that says what the painted marks mean.
void AddLegendEntry(QChart* chart, const QString& name, const QColor& fill, const QColor& border,
                    bool line = false);

// The colour of a sample's points in "All analyses" (plot::AssignSamples
// numbers the samples): a colour-blind-safe palette of plot::kSampleColours.
QColor SampleColour(int group);

// The samples of a run ("Samples"): each sample's 95 % region (for every
// sample when `ellipses`, else only the chosen one's) and its ferric-iron
// segment in its sample's colour (groupOf: plot::AssignSamples over the
// samples' names, with its names as the legend), its point above; a fit
// above its limit, a value outside its analyses and one beyond the grid
// ringed in kSampleFlagColour (a dashed circle, a triangle, a square); the
// chosen one (-1: none) and the others as plot::EmphasisOf says. The
// analyses behind them are painted by a PointsItem.
extern const QColor kFaintAnalysisColour;
QString SampleAnalysesLegend();  // "Analyses of the samples"
QString FerricLegend();          // "Ferric iron, least to most"
void BuildSamplesChart(QChart* chart, const std::vector<plot::SampleMark>& marks,
                       const std::vector<int>& groupOf, const std::vector<std::string>& names,
                       int chosen, bool ellipses);

// The Monte Carlo check's legend entries: its cloud of intersections (painted
// by a PointsItem) and its own 95 % contour, drawn as a line.
extern const QColor kMonteCarloColour;
QString MonteCarloContourLegend();
// A count with its thousands grouped by commas, whatever the locale: "2,000".
QString GroupedCount(long n);  // "Monte Carlo 95 % contour (k = 2.448)"
void AddMonteCarlo(QChart* chart, const plot::Polyline& contour, std::size_t shown, long samples);

// Points in the chart's values, painted in one pass (the Monte Carlo cloud)
// below the chart's series: a series of thousands of points paints far too
// slowly.
class PointsItem : public QGraphicsItem {
 public:
  PointsItem(QChart* chart, QValueAxis* x, QValueAxis* y, const QColor& colour);
  void SetPoints(plot::Polyline points);
  const plot::Polyline& Points() const { return points_; }
  void AreaChanged();
  QRectF boundingRect() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option,
             QWidget* widget) override;

 private:
  QChart* chart_;
  QValueAxis* x_;
  QValueAxis* y_;
  QColor colour_;
  plot::Polyline points_;
};

// Every intersection of a run, painted in the chart's plot area in one pass:
// filled points above hollow grey ones for warned analyses; the ellipses
// when asked for.
class IntersectionCloud : public QGraphicsItem {
 public:
  IntersectionCloud(QChart* chart, QValueAxis* x, QValueAxis* y);

  void SetResults(std::shared_ptr<const std::vector<AnalysisSummary>> results);
  void SetEllipses(bool shown);
  // Per analysis its sample's colour index (plot::SampleGroups::groupOf);
  // empty: one colour.
  void SetGroups(std::vector<int> groupOf);
  bool EllipsesShown() const { return ellipses_; }
  void SetMarked(int index);  // ringed as chosen; -1 for none
  void AreaChanged();         // the plot area or an axis' range changed
  // The analyses painted (a finite intersection), as indices of the results.
  const std::vector<int>& Drawn() const { return drawn_; }
  // The analysis whose point lies nearest to a position in the chart's
  // coordinates, within `radius` pixels; -1 when none does.
  int Nearest(QPointF chartPosition, double radius) const;

  QRectF boundingRect() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option,
             QWidget* widget) override;

 private:
  QPointF Map(double t, double p) const;

  QChart* chart_;
  QValueAxis* x_;
  QValueAxis* y_;
  std::shared_ptr<const std::vector<AnalysisSummary>> results_;
  std::vector<int> drawn_;
  std::vector<plot::Flags> flags_;
  std::vector<int> groupOf_;
  std::vector<plot::Polyline> ellipseCurves_;
  bool ellipses_ = false;
  int marked_ = -1;
};

}  // namespace pelorix
