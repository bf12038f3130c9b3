/*
 * Turns computed curves, analysis summaries and sample marks into Qt Charts series, and paints
 * large clouds of points as graphics items. The builders create a series, style and fill it, and
 * pass it to Add, which attaches it to the axes the chart has at that moment, so the axes must be
 * there first. Series are drawn in the order they are added, so the order of calls decides what
 * lies on top. The two items keep their points in axis values and map them to pixels while
 * painting, from the current plot area and axis ranges.
 */
#include "app/chart_builder.h"

#include <QAreaSeries>
#include <QChart>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPaintEngine>
#include <QPainter>
#include <QScatterSeries>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

#include "app/report_text.h"
#include "calc/grids.h"
#include "report/palette.h"
#include "report/text.h"

namespace pelorix {

const QColor kIntersectionColour(0, 114, 178);
const QColor kWarnedColour(150, 150, 150);
// The flags of an intersection or a sample: dark grey, the colour of no
// sample in the palette; the flag itself is told by the mark's shape.
const QColor kFlaggedColour(64, 64, 64);
const QColor kSampleFlagColour = kFlaggedColour;
// Violet: apart from the lines' colours and the samples' palette.
const QColor kMonteCarloColour(120, 94, 240);

namespace {

QColor ToQt(palette::Rgb c) { return QColor(c.r, c.g, c.b); }

// The lines of one analysis in the colours and styles of report/palette.h,
// shared with the page.
const QColor kThermometerColour = ToQt(palette::kThermometer);
const QColor kAverageColour = ToQt(palette::kAverage);

// A pen's dash lengths count in pen widths, not in pixels: a length of 4 at width 2 draws 8
// pixels. A pattern with no entries leaves the pen solid; otherwise the first two lengths are
// used, as one dash and one gap.
QPen LinePen(palette::LineStyle style, qreal width) {
  QPen pen(ToQt(style.colour), width);
  const palette::DashPattern d = palette::PatternOf(style.dash);
  if (d.count > 0) pen.setDashPattern({d.lengths[0], d.lengths[1]});
  return pen;
}

QColor WithAlpha(QColor colour, int alpha) {
  colour.setAlpha(alpha);
  return colour;
}

QList<QPointF> ToQt(const plot::Polyline& line) {
  QList<QPointF> points;
  points.reserve(qsizetype(line.size()));
  for (plot::Point p : line) points.append(QPointF(p.x, p.y));
  return points;
}

QString Degrees(double t) { return QString::number(t, 'f', 0) + QStringLiteral(" °C"); }
QString Kbar(double p) { return QString::number(p, 'f', 1) + QStringLiteral(" kbar"); }

}  // namespace

QString FitAboveLimitLegend() { return QStringLiteral("Fit above its limit"); }
QString ExtrapolatedLegend() { return QStringLiteral("Extrapolated beyond 400–800 °C, 0–20 kbar"); }

// The deviations are shown only when both are finite and above zero, so one unusable value drops
// the pair. With T 741.3, P 8.94 and deviations of 31 and 0 the result is "741 °C, 8.9 kbar".
QString IntersectionValues(const AnalysisSummary& a, bool compact) {
  const double sdT = a.cross.crossSdT, sdP = a.cross.crossSdP;
  if (!(std::isfinite(sdT) && std::isfinite(sdP) && sdT > 0 && sdP > 0)) {
    return Degrees(a.crossT) + QStringLiteral(", ") + Kbar(a.crossP);
  }
  const QString pm = compact ? QStringLiteral("±") : QStringLiteral(" ± ");
  return QString::number(a.crossT, 'f', 0) + pm + Degrees(sdT) + QStringLiteral(", ") +
         QString::number(a.crossP, 'f', 1) + pm + Kbar(sdP) +
         (compact ? QString() : QStringLiteral(" (± 1 sd)"));
}

namespace {

// Points as dots of the painter's round pen: one call on the screen; on a
// vector device (an SVG or PDF figure) filled circles, since the SVG writer
// puts out nothing for drawPoints.
void DrawDots(QPainter* painter, const QPolygonF& points) {
  const QPaintEngine* engine = painter->paintEngine();
  const bool vector =
      engine && (engine->type() == QPaintEngine::SVG || engine->type() == QPaintEngine::Pdf);
  if (!vector) {
    painter->drawPoints(points);
    return;
  }
  // The radius is half the pen's width and the fill is the pen's brush, so a pen 9 wide gives a
  // circle 9 across, the size of the round dot on a screen. The caller's pen and brush are
  // restored afterwards, and IntersectionCloud::paint relies on that for its last ring.
  const QPen pen = painter->pen();
  const double r = pen.widthF() / 2;
  painter->save();
  painter->setPen(Qt::NoPen);
  painter->setBrush(pen.brush());
  for (QPointF p : points) painter->drawEllipse(p, r, r);
  painter->restore();
}

}  // namespace

namespace {

// The order matters: a series can be attached to an axis only once it belongs to the chart, and
// its legend markers exist only after it has been added. The chart takes ownership of the series.
// Hiding a marker leaves the series drawn but out of the legend, which is how several pieces of
// one curve share a single entry.
void Add(QChart* chart, QAbstractSeries* series, bool inLegend) {
  chart->addSeries(series);
  for (QAbstractAxis* axis : chart->axes()) series->attachAxis(axis);
  for (QLegendMarker* marker : chart->legend()->markers(series)) marker->setVisible(inLegend);
}

// Lines through the pieces of a curve; only the first piece in the legend.
void Lines(QChart* chart, const std::vector<plot::Polyline>& pieces, const QString& name,
           const QPen& pen, bool markers) {
  bool first = true;
  for (const plot::Polyline& piece : pieces) {
    auto* series = new QLineSeries;
    series->setName(name);
    series->setPen(pen);
    // A line needs two points to be seen, so a piece of a single point shows its marker even where
    // markers were not asked for.
    if (markers || piece.size() == 1) {
      series->setPointsVisible(true);
      series->setMarkerSize(3);
    }
    series->append(ToQt(piece));
    Add(chart, series, first);
    first = false;
  }
}

// One band of the model as an area between its bounds.
QAreaSeries* BandSeries(const plot::Band& band, const QString& name, const QBrush& brush,
                        const QPen& pen) {
  // The area series does not own its bounds, so they are made its children and are deleted with
  // it. The area itself has no owner until Add passes it to the chart.
  auto* area = new QAreaSeries;
  auto* up = new QLineSeries(area);
  auto* low = new QLineSeries(area);
  up->append(ToQt(band.upper));
  low->append(ToQt(band.lower));
  area->setUpperSeries(up);
  area->setLowerSeries(low);
  area->setName(name);
  area->setBrush(brush);
  area->setPen(pen);
  return area;
}

void Bands(QChart* chart, const std::vector<plot::Band>& bands, const QString& name,
           const QColor& colour) {
  bool first = true;
  for (const plot::Band& band : bands) {
    QAreaSeries* area = BandSeries(band, name, WithAlpha(colour, 50),
                                   QPen(WithAlpha(colour, 150), 1, Qt::DashLine));
    Add(chart, area, first);
    // The legend shows the band's colour stronger than the faint fill.
    for (QLegendMarker* marker : chart->legend()->markers(area)) {
      marker->setShape(QLegend::MarkerShapeRectangle);
      marker->setBrush(WithAlpha(colour, 110));
    }
    first = false;
  }
}

// An empty range, or a step that is zero, negative or NaN, leaves the axis as it was. The ticks
// are anchored at 0 and so fall on multiples of the step wherever the range starts: 430 to 810
// with a step of 100 has ticks at 500, 600, 700 and 800.
void SetAxis(QValueAxis* axis, plot::Range r, double step) {
  if (r.Empty() || !(step > 0)) return;
  axis->setTickType(QValueAxis::TicksDynamic);
  axis->setTickAnchor(0);
  axis->setTickInterval(step);
  axis->setMinorTickCount(0);
  axis->setRange(r.lo, r.hi);
}

}  // namespace

QString EllipseLegend() {
  // The second percent sign is followed by a space, not a digit, so arg leaves it as text: a
  // coverage of 0.95 gives "95 % ellipse".
  return QStringLiteral("%1 % ellipse").arg(plot::kEllipseCoverage * 100, 0, 'f', 0);
}

QString UnscaledEllipseLegend() {
  return EllipseLegend() + QStringLiteral(", linear before the fit's scaling");
}

QString ThermometerBandLegend() {
  return QString::fromUtf8(EquilibriumAt(kOutThermometer).name) +
         QStringLiteral(" ± 2 sd (sd at 5 kbar)");
}

void ApplyAxes(QValueAxis* x, QValueAxis* y, const plot::Axes& axes) {
  SetAxis(x, axes.t, axes.tStep);
  SetAxis(y, axes.p, axes.pStep);
}

// Adds the series from back to front: the bands, the equilibrium lines, the average, the ellipse,
// and last the intersection with its rings. A curve without pieces, an empty ellipse or a missing
// point adds neither a series nor a legend entry.
void BuildAnalysisChart(QChart* chart, const AnalysisSummary& a, const plot::AnalysisCurves& c) {
  // Bands first, so that the lines lie above them.
  Bands(chart, c.thermometerBand, ThermometerBandLegend(), kThermometerColour);
  Bands(chart, c.averageBand, QStringLiteral("Average P ± 2 sd"), kAverageColour);
  Lines(chart, c.thermometer, QString::fromUtf8(EquilibriumAt(kOutThermometer).name),
        QPen(kThermometerColour, 2), true);
  for (int b = 0; b < kBarometerCount; ++b) {
    Lines(chart, c.barometers[b], QString::fromUtf8(EquilibriumAt(b + 1).name),
          LinePen(palette::EquilibriumStyle(b + 1), 2), true);
  }
  Lines(chart, c.average, QStringLiteral("Average P"), QPen(kAverageColour, 2.5), true);
  if (!c.ellipse.empty()) {
    Lines(chart, {c.ellipse}, c.ellipseUnscaled ? UnscaledEllipseLegend() : EllipseLegend(),
          QPen(kAverageColour, 1.5, Qt::DashLine), false);
  }
  if (c.hasPoint) {
    const plot::Flags flags = plot::AnalysisFlags(a);
    auto* point = new QScatterSeries;
    // The flags themselves are said in the note above the chart.
    const bool flagged = flags.extrapolated || flags.poorFit;
    point->setName(QStringLiteral("Intersection ") + IntersectionValues(a, true));
    point->setMarkerShape(QScatterSeries::MarkerShapeCircle);
    point->setMarkerSize(11);
    if (flags.warned) {
      // Hollow: the analysis' formula warned.
      point->setColor(Qt::white);
      point->setBorderColor(kWarnedColour);
      point->setPen(QPen(kWarnedColour, 2));
    } else {
      point->setColor(kAverageColour);
      point->setBorderColor(Qt::white);
    }
    point->append(QPointF(c.point.x, c.point.y));
    Add(chart, point, true);
    // Each flag by its mark around the point, as the samples' view marks them.
    if (flagged) {
      // The sizes 19 and 27 go up in steps of 8 from the point's 11, so the marks nest and a point
      // with both flags shows both. A warned point can carry them too, since its hollow style is
      // chosen separately from the rings.
      const struct {
        bool on;
        QString name;
        QScatterSeries::MarkerShape shape;
        Qt::PenStyle style;
        double size;
      } rings[] = {{flags.poorFit, FitAboveLimitLegend(), QScatterSeries::MarkerShapeCircle,
                    Qt::DashLine, 19},
                   {flags.extrapolated, ExtrapolatedLegend(), QScatterSeries::MarkerShapeRectangle,
                    Qt::SolidLine, 27}};
      for (const auto& r : rings) {
        if (!r.on) continue;
        auto* ring = new QScatterSeries;
        ring->setName(r.name);
        ring->setMarkerShape(r.shape);
        ring->setMarkerSize(r.size);
        ring->setColor(Qt::transparent);
        ring->setBorderColor(kFlaggedColour);
        ring->setPen(QPen(kFlaggedColour, 2, r.style));
        ring->append(QPointF(c.point.x, c.point.y));
        Add(chart, ring, true);
      }
    }
  }
}

// --- the cross-checks ------------------------------------------------------

QString GarnetFreeLegend() { return QStringLiteral("HblPl94B × HblPl15 (garnet-free)"); }
QString OutsideRangeLegend() { return QStringLiteral("Outside its calibrated range"); }

void AddCrossCheckBands(QChart* chart, const plot::CrossCheckPlot& plot) {
  for (const plot::CrossCheckCurve& c : plot.curves) {
    const QColor colour = ToQt(palette::CrossCheckColour(c.key));
    for (const plot::Band& band : c.band) {
      Add(chart,
          BandSeries(band,
                     QString::fromStdString(c.legend) + QStringLiteral(" ± 1 calibration sd"),
                     WithAlpha(colour, palette::kCrossCheckBandAlpha), Qt::NoPen),
          false);
    }
  }
}

void AddCrossCheckLines(QChart* chart, const plot::CrossCheckPlot& plot) {
  constexpr qreal kWidth = 1.8;
  bool anyOutside = false;
  for (const plot::CrossCheckCurve& c : plot.curves) {
    const palette::Rgb rgb = palette::CrossCheckColour(c.key);
    const QString name = QString::fromStdString(c.legend);
    const int key = static_cast<int>(c.key);
    // The legend's entry is the first piece inside the range, else the first.
    std::size_t legendPiece = 0;
    // Pieces that run outside, inside and outside the range give index 1, so the legend shows a
    // solid line; if no piece is inside, the index stays 0 and the entry is dashed.
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
      if (c.pieces[i].inRange) {
        legendPiece = i;
        break;
      }
    }
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
      const plot::CrossCheckPiece& piece = c.pieces[i];
      anyOutside = anyOutside || !piece.inRange;
      auto* series = new QLineSeries;
      series->setName(name);
      series->setPen(LinePen({rgb, piece.inRange ? palette::Dash::kSolid
                                                 : palette::kCrossCheckOutOfRange},
                             kWidth));
      series->append(ToQt(piece.line));
      series->setProperty(kCrossCheckLineProperty, key);
      Add(chart, series, i == legendPiece);
    }
  }
  if (anyOutside) {
    // What a dashed line means, once for all of them.
    auto* series = new QLineSeries;
    series->setName(OutsideRangeLegend());
    series->setPen(LinePen({{96, 96, 96}, palette::kCrossCheckOutOfRange}, kWidth));
    Add(chart, series, true);
  }
  // The marks above every line.
  for (const plot::CrossCheckCurve& c : plot.curves) {
    if (!c.hasPoint) continue;
    const QColor colour = ToQt(palette::CrossCheckColour(c.key));
    auto* mark = new QScatterSeries;
    mark->setName(QString::fromStdString(c.legend));
    mark->setMarkerShape(QScatterSeries::MarkerShapeCircle);
    mark->setMarkerSize(10);
    mark->setColor(c.pointInRange ? colour : QColor(Qt::white));
    mark->setBorderColor(colour);
    mark->setPen(QPen(colour, 2));
    mark->append(QPointF(c.point.x, c.point.y));
    mark->setProperty(kCrossCheckMarkProperty, static_cast<int>(c.key));
    Add(chart, mark, false);
  }
  if (plot.hasGarnetFree) {
    const QColor colour = ToQt(palette::kCrossCheckGarnetFree);
    auto* mark = new QScatterSeries;
    mark->setName(GarnetFreeLegend());
    mark->setMarkerShape(QScatterSeries::MarkerShapeRotatedRectangle);
    mark->setMarkerSize(13);
    mark->setColor(plot.garnetFreeInRange ? colour : QColor(Qt::white));
    mark->setBorderColor(colour);
    mark->setPen(QPen(colour, 2));
    mark->append(QPointF(plot.garnetFree.x, plot.garnetFree.y));
    mark->setProperty(kCrossCheckMarkProperty, kCrossCheckCount);
    Add(chart, mark, true);
  }
}

// A negative group stands for no sample and gets the plain intersection colour. Groups past the
// end of the palette share its last entry. The assertion keeps that clamp inside the array: a
// palette that changes size without its count stops the build.
QColor SampleColour(int group) {
  // report/palette.h: the page's colours too; the last also serves for
  // "other samples".
  static_assert(std::size(palette::kSamples) == plot::kSampleColours);
  if (group < 0) return kIntersectionColour;
  const palette::Rgb c = palette::kSamples[std::min(group, plot::kSampleColours - 1)];
  return QColor(c.r, c.g, c.b);
}

QString MonteCarloContourLegend() {
  return QStringLiteral("Monte Carlo %1 % contour (k = %2)")
      .arg(plot::kEllipseCoverage * 100, 0, 'f', 0)
      .arg(plot::EllipseScale(plot::kEllipseCoverage), 0, 'f', 3);
}

QString GroupedCount(long n) { return QString::fromStdString(GroupedDigits(n)); }

// The points of the cloud are not added here, only their legend entry. With 2000 points shown of
// 10000 the entry ends in "(2,000 of 10,000 shown)"; with all 2000 shown it ends in "(2,000)". An
// empty contour adds neither a line nor an entry.
void AddMonteCarlo(QChart* chart, const plot::Polyline& contour, std::size_t shown, long samples) {
  QString cloud = QStringLiteral("Monte Carlo intersections");
  if (shown < std::size_t(samples)) {
    cloud += QStringLiteral(" (%1 of %2 shown)")
                 .arg(GroupedCount(long(shown)), GroupedCount(samples));
  } else {
    cloud += QStringLiteral(" (%1)").arg(GroupedCount(long(shown)));
  }
  AddLegendEntry(chart, cloud, kMonteCarloColour, kMonteCarloColour);
  if (!contour.empty()) {
    auto* series = new QLineSeries;
    series->setName(MonteCarloContourLegend());
    series->setPen(QPen(kMonteCarloColour.darker(130), 2));
    series->append(ToQt(contour));
    Add(chart, series, true);
  }
}

// As a child of the chart the item is deleted with it and shares its coordinates, in which
// plotArea() is given. The axes are kept as plain pointers, so they must live as long as the item
// is painted.
PointsItem::PointsItem(QChart* chart, QValueAxis* x, QValueAxis* y, const QColor& colour)
    : chart_(chart), x_(x), y_(y), colour_(colour) {
  // In the chart, above its grid and axes (z 2 and 3) and below its series
  // (z 4): the lines, the ellipses and the intersection's marker lie on the
  // cloud, which would otherwise hide the marker at its centre.
  setParentItem(chart);
  setZValue(3.5);
}

void PointsItem::SetPoints(plot::Polyline points) {
  points_ = std::move(points);
  update();
}

// The bounds and the mapping are read from the chart and the axes each time, but the item listens
// to no signal of theirs. Its owner must therefore call this when the plot area or an axis range
// has changed.
void PointsItem::AreaChanged() {
  prepareGeometryChange();
  update();
}

QRectF PointsItem::boundingRect() const { return chart_->plotArea(); }

void PointsItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
  if (points_.empty()) return;
  const QRectF area = chart_->plotArea();
  // Pixels per axis unit: 600 pixels over a range of 400 to 800 make 1.5, so a value of 500 lies
  // 150 pixels from the left edge. Screen y grows downwards, so pressure is measured up from the
  // bottom. Both ranges divide here and must not be empty.
  const double dx = area.width() / (x_->max() - x_->min());
  const double dy = area.height() / (y_->max() - y_->min());
  QPolygonF mapped;
  mapped.reserve(qsizetype(points_.size()));
  for (plot::Point p : points_) {
    mapped.append(QPointF(area.left() + (p.x - x_->min()) * dx,
                          area.bottom() - (p.y - y_->min()) * dy));
  }
  painter->save();
  painter->setClipRect(area);
  painter->setRenderHint(QPainter::Antialiasing, true);
  // Faint, so that the lines and the ellipses show through a dense cloud.
  painter->setPen(QPen(WithAlpha(colour_, 110), 3.5, Qt::SolidLine, Qt::RoundCap));
  DrawDots(painter, mapped);
  painter->restore();
}

// The fill matters only for a point entry; a line entry takes its colour from the border. Neither
// series gets any points, so nothing appears in the plot itself.
void AddLegendEntry(QChart* chart, const QString& name, const QColor& fill, const QColor& border,
                    bool line) {
  if (line) {
    auto* series = new QLineSeries;
    series->setName(name);
    series->setPen(QPen(border, 1.5, Qt::DashLine));
    Add(chart, series, true);
    return;
  }
  auto* series = new QScatterSeries;
  series->setName(name);
  series->setMarkerShape(QScatterSeries::MarkerShapeCircle);
  series->setMarkerSize(9);
  series->setColor(fill);
  series->setBorderColor(border);
  Add(chart, series, true);
}

const QColor kFaintAnalysisColour(110, 110, 110, 150);

QString SampleAnalysesLegend() { return QStringLiteral("Analyses of the samples"); }

QString FerricLegend() { return QStringLiteral("Ferric iron, least to most"); }

namespace {

// A legend entry without points for a kind of line.
void LegendLine(QChart* chart, const QString& name, const QPen& pen) {
  auto* series = new QLineSeries;
  series->setName(name);
  series->setPen(pen);
  Add(chart, series, true);
}

}  // namespace

// Adds the regions and ferric segments first, then sorts the points into one series per group
// while the rings are filled, and finally adds those series with their legend entries. A mark's
// index also serves for groupOf and for chosen, while a group is an index into names. A series
// made with new belongs to nobody until Add passes it to the chart, so whatever is created on the
// way must reach Add before the function returns.
void BuildSamplesChart(QChart* chart, const std::vector<plot::SampleMark>& marks,
                       const std::vector<int>& groupOf, const std::vector<std::string>& names,
                       int chosen, bool ellipses) {
  AddLegendEntry(chart, SampleAnalysesLegend(), kFaintAnalysisColour, kFaintAnalysisColour);
  auto groupAt = [&groupOf](std::size_t k) { return k < groupOf.size() ? groupOf[k] : -1; };
  // What the model says of each sample beside the chosen one.
  auto colourOf = [&](std::size_t k) {
    return WithAlpha(SampleColour(groupAt(k)), plot::EmphasisOf(int(k), chosen).alpha);
  };
  // The chosen sample's lines last, above the others'.
  std::vector<std::size_t> order;
  // With four marks and chosen 1 the order becomes 0, 2, 3, 1. A chosen index of -1 or past the
  // end matches no mark, and the marks then keep their own order.
  for (std::size_t k = 0; k < marks.size(); ++k) {
    if (int(k) != chosen) order.push_back(k);
  }
  if (chosen >= 0 && std::size_t(chosen) < marks.size()) order.push_back(std::size_t(chosen));

  // The legend's entries for the lines in a neutral colour: the first
  // sample's own may be dimmed.
  LegendLine(chart, EllipseLegend(), QPen(Qt::darkGray, 1.5));
  LegendLine(chart, FerricLegend(), QPen(Qt::darkGray, 2, Qt::DashDotLine, Qt::FlatCap));
  for (std::size_t k : order) {
    const plot::SampleMark& m = marks[k];
    const plot::SampleEmphasis e = plot::EmphasisOf(int(k), chosen);
    if (!m.ellipse.empty() && (ellipses || e.chosen)) {
      auto* series = new QLineSeries;
      series->setName(EllipseLegend());
      series->setPen(QPen(colourOf(k), e.lineWidth));
      series->append(ToQt(m.ellipse));
      Add(chart, series, false);
    }
    if (m.hasFerric) {
      auto* series = new QLineSeries;
      series->setName(FerricLegend());
      // Flat caps keep the dashes and dots apart; square or round caps would lengthen each by the
      // pen's width and narrow the gaps.
      series->setPen(QPen(colourOf(k), e.lineWidth + 0.5, Qt::DashDotLine, Qt::FlatCap));
      series->append(ToQt(m.ferric));
      Add(chart, series, false);
    }
  }

  // One series of points per colour, named for its sample (or "other
  // samples (N)"), dimmed when another is chosen; the chosen sample's point
  // apart and larger; the flags as rings of their own shape, in no sample's
  // colour.
  std::vector<QScatterSeries*> byGroup(names.size(), nullptr);
  // A scatter series has one size and one colour for all its points, so the group series share a
  // single emphasis, asked for with -1 in place of a mark's index. The chosen sample's point needs
  // another look and therefore gets its own series further down.
  const plot::SampleEmphasis others = plot::EmphasisOf(-1, chosen);
  for (std::size_t k = 0; k < marks.size(); ++k) {
    const int group = groupAt(k);
    if (group < 0 || std::size_t(group) >= byGroup.size() || byGroup[std::size_t(group)]) continue;
    auto* series = new QScatterSeries;
    series->setName(LabelText(names[std::size_t(group)]));
    series->setMarkerSize(others.markerSize);
    series->setColor(WithAlpha(SampleColour(group), others.alpha));
    series->setBorderColor(WithAlpha(Qt::white, others.alpha));
    byGroup[std::size_t(group)] = series;
  }
  // Each flag at its own size, so that the three of one sample nest.
  struct Ring {
    QString name;
    QScatterSeries::MarkerShape shape;
    Qt::PenStyle style;
    double beyond;  // pixels beyond the point's diameter
    QScatterSeries* dim = nullptr;
    QScatterSeries* full = nullptr;
  };
  // The calls below pick a flag by its position here, so the order must stay. Around a point 10
  // across, the rings are 16, 24 and 30 across; around a chosen point of that size they are 24, 32
  // and 38, outside its black ring of 18.
  Ring rings[] = {{FitAboveLimitLegend(), QScatterSeries::MarkerShapeCircle, Qt::DashLine, 6},
                  {QStringLiteral("Outside its analyses' range"),
                   QScatterSeries::MarkerShapeTriangle, Qt::SolidLine, 14},
                  {ExtrapolatedLegend(), QScatterSeries::MarkerShapeRectangle, Qt::SolidLine, 20}};
  auto ring = [&](Ring& r, const plot::SampleMark& m, const plot::SampleEmphasis& e) {
    // A reference to the pointer, so that creating the series also fills the field of the Ring.
    // Dimmed and undimmed marks need a series each, because one series has one border colour. A
    // field still null at the end means no mark needed it.
    QScatterSeries*& series = e.dimmed ? r.dim : r.full;
    if (series == nullptr) {
      series = new QScatterSeries;
      series->setName(r.name);
      series->setMarkerShape(r.shape);
      // Outside the chosen sample's black ring.
      series->setMarkerSize(e.markerSize + r.beyond + (e.chosen ? 8 : 0));
      series->setColor(Qt::transparent);
      const QColor colour = WithAlpha(kSampleFlagColour, e.alpha);
      series->setBorderColor(colour);
      series->setPen(QPen(colour, 2, r.style));
    }
    series->append(QPointF(m.point.x, m.point.y));
  };
  QScatterSeries* chosenPoint = nullptr;
  for (std::size_t k = 0; k < marks.size(); ++k) {
    const plot::SampleMark& m = marks[k];
    if (!m.hasPoint) continue;
    const plot::SampleEmphasis e = plot::EmphasisOf(int(k), chosen);
    const int group = groupAt(k);
    if (e.chosen) {
      // Ringed in black above its sample's point, opaque and larger.
      auto* ringed = new QScatterSeries;
      ringed->setName(QStringLiteral("Chosen sample"));
      ringed->setMarkerSize(e.markerSize + 8);
      ringed->setColor(Qt::transparent);
      ringed->setBorderColor(Qt::black);
      ringed->setPen(QPen(Qt::black, 2));
      ringed->append(QPointF(m.point.x, m.point.y));
      Add(chart, ringed, true);
      chosenPoint = new QScatterSeries;
      chosenPoint->setName(QStringLiteral("Chosen sample's point"));
      chosenPoint->setMarkerSize(e.markerSize);
      chosenPoint->setColor(SampleColour(group));
      chosenPoint->setBorderColor(Qt::white);
      chosenPoint->append(QPointF(m.point.x, m.point.y));
    } else if (group >= 0 && std::size_t(group) < byGroup.size()) {
      byGroup[std::size_t(group)]->append(QPointF(m.point.x, m.point.y));
    }
    if (m.poorFit) ring(rings[0], m, e);
    if (m.outsideSpread) ring(rings[1], m, e);
    if (m.extrapolated) ring(rings[2], m, e);
  }
  for (std::size_t g = 0; g < byGroup.size(); ++g) {
    if (!byGroup[g]) continue;
    // The legend names each sample in its full colour, dimmed or not.
    const QColor colour = SampleColour(int(g));
    AddLegendEntry(chart, byGroup[g]->name(), colour, colour);
    Add(chart, byGroup[g], false);
  }
  for (Ring& r : rings) {
    if (!r.dim && !r.full) continue;
    // The legend's ring at the size of the others' entries.
    auto* entry = new QScatterSeries;
    entry->setName(r.name);
    entry->setMarkerShape(r.shape);
    entry->setMarkerSize(13);
    entry->setColor(Qt::transparent);
    entry->setBorderColor(kSampleFlagColour);
    entry->setPen(QPen(kSampleFlagColour, 2, r.style));
    Add(chart, entry, true);
    if (r.dim) Add(chart, r.dim, false);
    if (r.full) Add(chart, r.full, false);
  }
  // Added last, so that no other sample's point and no flag ring covers the chosen point.
  if (chosenPoint) Add(chart, chosenPoint, false);
}

IntersectionCloud::IntersectionCloud(QChart* chart, QValueAxis* x, QValueAxis* y)
    : chart_(chart), x_(x), y_(y) {
  setZValue(100);  // above the grid and the series
}

// Rebuilds what is derived from the results. flags_ runs parallel to drawn_: if analyses 0 and 2
// of three have a finite intersection, drawn_ is {0, 2} and flags_[1] belongs to analysis 2. The
// ellipse curves are dropped and the mark is cleared, so SetEllipses and SetMarked have to be
// called after this for the new results. A null pointer empties the cloud.
void IntersectionCloud::SetResults(std::shared_ptr<const std::vector<AnalysisSummary>> results) {
  results_ = std::move(results);
  drawn_.clear();
  flags_.clear();
  ellipseCurves_.clear();
  marked_ = -1;
  if (results_) {
    for (std::size_t i = 0; i < results_->size(); ++i) {
      const AnalysisSummary& a = (*results_)[i];
      if (std::isfinite(a.crossT) && std::isfinite(a.crossP)) drawn_.push_back(int(i));
    }
    flags_.reserve(drawn_.size());
    for (int i : drawn_) flags_.push_back(plot::AnalysisFlags((*results_)[std::size_t(i)]));
  }
  update();
}

// The curves are computed on the first request for a set of results and kept when hidden. They are
// in axis values, so zooming or resizing needs no new ones, and they run parallel to drawn_. The
// ellipse takes variances, so the deviations are squared (31 becomes 961), while the covariance
// goes in as it is.
void IntersectionCloud::SetEllipses(bool shown) {
  ellipses_ = shown;
  if (shown && ellipseCurves_.empty() && results_) {
    const double k = plot::EllipseScale(plot::kEllipseCoverage);
    ellipseCurves_.reserve(drawn_.size());
    for (int i : drawn_) {
      const AnalysisSummary& a = (*results_)[std::size_t(i)];
      const IntersectionUncertainty& u = a.cross;
      ellipseCurves_.push_back(plot::CovarianceEllipse({a.crossT, a.crossP},
                                                       u.crossSdT * u.crossSdT, u.crossCovTP,
                                                       u.crossSdP * u.crossSdP, k, 48));
    }
  }
  update();
}

void IntersectionCloud::SetGroups(std::vector<int> groupOf) {
  groupOf_ = std::move(groupOf);
  update();
}

void IntersectionCloud::SetMarked(int index) {
  marked_ = index;
  update();
}

void IntersectionCloud::AreaChanged() {
  prepareGeometryChange();
  update();
}

QRectF IntersectionCloud::boundingRect() const { return chart_->plotArea(); }

QPointF IntersectionCloud::Map(double t, double p) const {
  const QRectF area = chart_->plotArea();
  const double x = area.left() + (t - x_->min()) / (x_->max() - x_->min()) * area.width();
  const double y = area.bottom() - (p - y_->min()) / (y_->max() - y_->min()) * area.height();
  return QPointF(x, y);
}

// Compares squared distances: with a radius of 5, a point 3 pixels to the right and 4 below gives
// 25 and still counts. The limit shrinks to the best distance so far, and on a tie the later
// analysis wins. Without results drawn_ is empty, so the null pointer is not followed.
int IntersectionCloud::Nearest(QPointF at, double radius) const {
  if (!chart_->plotArea().contains(at)) return -1;
  int best = -1;
  double bestDistance = radius * radius;
  for (int i : drawn_) {
    const AnalysisSummary& a = (*results_)[std::size_t(i)];
    const QPointF d = Map(a.crossT, a.crossP) - at;
    const double distance = d.x() * d.x() + d.y() * d.y();
    if (distance <= bestDistance) {
      bestDistance = distance;
      best = i;
    }
  }
  return best;
}

// Paints from back to front: ellipses, warned analyses, plain points, and the ring of the marked
// one. The markers shrink as their number grows: 9 pixels up to 1000 drawn analyses, 6 up to 20000
// and 4 beyond.
void IntersectionCloud::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
  if (!results_ || drawn_.empty()) return;
  const QRectF area = chart_->plotArea();
  painter->save();
  painter->setClipRect(area);
  // Antialiasing only while it costs little.
  painter->setRenderHint(QPainter::Antialiasing, drawn_.size() <= 5000);

  // The groups are looked up by analysis index below, so they are used only when there is one for
  // each result; an empty list, or one of another length, gives a single colour.
  const bool grouped = groupOf_.size() == results_->size();
  if (ellipses_) {
    painter->setPen(QPen(WithAlpha(kIntersectionColour, 110), 1));
    painter->setBrush(Qt::NoBrush);
    QPolygonF polygon;
    // j is a position in drawn_, and drawn_[j] is the analysis: the curve is found by the first,
    // the group by the second.
    for (std::size_t j = 0; j < ellipseCurves_.size(); ++j) {
      const plot::Polyline& curve = ellipseCurves_[j];
      if (curve.empty()) continue;
      // In its sample's colour where there are samples.
      if (grouped) {
        painter->setPen(QPen(WithAlpha(SampleColour(groupOf_[std::size_t(drawn_[j])]), 110), 1));
      }
      polygon.clear();
      for (plot::Point p : curve) polygon.append(Map(p.x, p.y));
      painter->drawPolyline(polygon);
    }
  }

  // The plain points in one call: a round pen as wide as the marker.
  const double size = drawn_.size() > 20000 ? 4 : drawn_.size() > 1000 ? 6 : 9;
  // Extrapolated intersections and poor fits are said in the list and the
  // tooltips; here they would only hide the rest.
  // With samples, one batch of points per sample's colour.
  std::vector<QPolygonF> plain(grouped ? plot::kSampleColours : 1);
  std::vector<QPointF> warned;
  for (std::size_t j = 0; j < drawn_.size(); ++j) {
    const std::size_t i = std::size_t(drawn_[j]);
    const AnalysisSummary& a = (*results_)[i];
    const QPointF p = Map(a.crossT, a.crossP);
    if (flags_[j].warned) {
      warned.push_back(p);
    } else {
      // Groups past the last colour join the last batch, which matches the colour SampleColour
      // gives them.
      plain[grouped ? std::size_t(std::clamp(groupOf_[i], 0, plot::kSampleColours - 1)) : 0]
          .append(p);
    }
  }
  // The warned analyses first, hollow and grey, so that the valid ones lie
  // on top: where many analyses warn, their rings would hide the rest.
  painter->setPen(QPen(kWarnedColour, 1.5));
  painter->setBrush(Qt::NoBrush);
  for (QPointF p : warned) painter->drawEllipse(p, size / 2, size / 2);
  for (std::size_t g = 0; g < plain.size(); ++g) {
    const QColor colour = grouped ? SampleColour(int(g)) : kIntersectionColour;
    painter->setPen(QPen(colour, size, Qt::SolidLine, Qt::RoundCap));
    DrawDots(painter, plain[g]);
  }

  if (marked_ >= 0 && results_ && std::size_t(marked_) < results_->size()) {
    const AnalysisSummary& a = (*results_)[std::size_t(marked_)];
    if (std::isfinite(a.crossT) && std::isfinite(a.crossP)) {
      painter->setRenderHint(QPainter::Antialiasing, true);
      // The brush is still empty from the warned analyses, so this ring stays hollow. Its radius
      // is 4 pixels more than the marker's: 8.5 around a marker 9 across.
      painter->setPen(QPen(Qt::black, 2));
      painter->drawEllipse(Map(a.crossT, a.crossP), size / 2 + 4, size / 2 + 4);
    }
  }
  painter->restore();
}

}  // namespace pelorix
