#include "app/pt_diagram.h"

#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QSaveFile>
#include <QScatterSeries>
#include <QSplitter>
#include <QSvgGenerator>
#include <QVBoxLayout>
#include <QValueAxis>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>

#include "app/report_text.h"
#include "calc/equilibria.h"
#include "calc/grids.h"

namespace pelorix {

namespace {

constexpr int kAllRow = 0;                  // the list's "All analyses" entry
const QColor kNoteColour(128, 0, 0);

// Colour-blind safe colours for the lines of one analysis.
const QColor kThermometerColour(213, 94, 0);
const QColor kBarometerColours[3] = {QColor(0, 114, 178), QColor(0, 158, 115),
                                     QColor(204, 121, 167)};
const QColor kAverageColour(0, 0, 0);

// One colour per analysis when every intersection is drawn.
const std::array<QColor, 10> kAnalysisColours = {
    QColor(31, 119, 180), QColor(255, 127, 14), QColor(44, 160, 44),  QColor(214, 39, 40),
    QColor(148, 103, 189), QColor(140, 86, 75), QColor(227, 119, 194), QColor(127, 127, 127),
    QColor(188, 189, 34),  QColor(23, 190, 207)};

bool Finite(QPointF p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }

QColor WithAlpha(QColor colour, int alpha) {
  colour.setAlpha(alpha);
  return colour;
}

QString Degrees(double t) { return QString::number(t, 'f', 0) + QStringLiteral(" °C"); }
QString Kbar(double p) { return QString::number(p, 'f', 1) + QStringLiteral(" kbar"); }

// A legend text of at most `length` characters.
QString Shortened(const QString& text, int length) {
  return text.size() <= length ? text : text.left(length - 1) + QChar(0x2026);
}

bool HasWarnings(const AnalysisSummary& a) {
  return a.warningFlag || a.warningList.find_first_not_of(" \t") != std::string::npos;
}

QString WarningNote(const AnalysisSummary& a) {
  return QStringLiteral("Formula warnings: ") +
         DecodeText(a.warningList).text.simplified() +
         QStringLiteral(" — grid values are unreliable");
}

// The series of one chart, which extend the axes to every finite point they
// hold. Values that are not finite are never handed to the chart: lines break
// there, bands and points are left out.
class Drawing {
 public:
  explicit Drawing(QChart* chart) : chart_(chart) {}

  // A line through the points, broken at points that are not finite; only its
  // first piece appears in the legend. Returns whether anything was drawn.
  bool Line(const QList<QPointF>& points, const QString& name, const QPen& pen, bool markers,
            bool inLegend = true) {
    bool drawn = false;
    QList<QPointF> run;
    auto flush = [&] {
      if (run.isEmpty()) return;
      auto* series = new QLineSeries;
      series->setName(name);
      series->setPen(pen);
      if (markers || run.size() == 1) {
        series->setPointsVisible(true);
        series->setMarkerSize(3);
      }
      series->append(run);
      Add(series, inLegend && !drawn);
      drawn = true;
      run.clear();
    };
    for (QPointF p : points) {
      if (Finite(p)) {
        run.append(p);
      } else {
        flush();
      }
    }
    flush();
    return drawn;
  }

  // The band between two lines given point by point, over the stretches
  // where both are finite.
  bool Band(const QList<QPointF>& upper, const QList<QPointF>& lower, const QString& name,
            const QColor& colour) {
    bool drawn = false;
    QList<QPointF> up, low;
    auto flush = [&] {
      if (up.size() >= 2 && up != low) {  // a band of no width is left out
        auto* area = new QAreaSeries;
        auto* upSeries = new QLineSeries(area);
        auto* lowSeries = new QLineSeries(area);
        upSeries->append(up);
        lowSeries->append(low);
        area->setUpperSeries(upSeries);
        area->setLowerSeries(lowSeries);
        area->setName(name);
        area->setBrush(WithAlpha(colour, 50));
        area->setPen(QPen(WithAlpha(colour, 150), 1, Qt::DashLine));
        Add(area, !drawn);
        // The legend shows the band's colour stronger than the faint fill.
        for (QLegendMarker* marker : chart_->legend()->markers(area)) {
          marker->setShape(QLegend::MarkerShapeRectangle);
          marker->setBrush(WithAlpha(colour, 110));
        }
        drawn = true;
      }
      up.clear();
      low.clear();
    };
    for (qsizetype i = 0; i < upper.size() && i < lower.size(); ++i) {
      if (Finite(upper[i]) && Finite(lower[i])) {
        up.append(upper[i]);
        low.append(lower[i]);
      } else {
        flush();
      }
    }
    flush();
    return drawn;
  }

  bool Point(QPointF p, const QString& name, const QColor& colour) {
    if (!Finite(p)) return false;
    auto* series = new QScatterSeries;
    series->setName(name);
    series->setMarkerShape(QScatterSeries::MarkerShapeCircle);
    series->setMarkerSize(11);
    series->setColor(colour);
    series->setBorderColor(Qt::white);
    series->append(p);
    Add(series, true);
    return true;
  }

  // The 2 sigma ellipse of the intersection around its point.
  bool Ellipse(const AnalysisSummary& a, const QString& name, const QColor& colour,
               bool inLegend) {
    const IntersectionUncertainty& u = a.cross;
    const QList<QPointF> curve =
        CovarianceEllipse(QPointF(a.crossT, a.crossP), u.crossSdT * u.crossSdT, u.crossCovTP,
                          u.crossSdP * u.crossSdP);
    if (curve.isEmpty()) return false;
    return Line(curve, name, QPen(colour, 1.5, Qt::DashLine), false, inLegend);
  }

  bool Empty() const { return minX_ > maxX_; }

  // Fits the axes to the finite points drawn, or to the grid when there are none.
  void Fit(QValueAxis* x, QValueAxis* y) const {
    if (Empty()) {
      SetRange(x, TGridCelsius(1), TGridCelsius(kGridPoints));
      SetRange(y, PGrid(1), PGrid(kGridPoints));
    } else {
      SetRange(x, minX_, maxX_);
      SetRange(y, minY_, maxY_);
    }
  }

 private:
  void Add(QAbstractSeries* series, bool inLegend) {
    chart_->addSeries(series);
    for (QAbstractAxis* axis : chart_->axes()) series->attachAxis(axis);
    for (QLegendMarker* marker : chart_->legend()->markers(series)) marker->setVisible(inLegend);
    if (auto* xy = qobject_cast<QXYSeries*>(series)) {
      Include(xy->points());
    } else if (auto* area = qobject_cast<QAreaSeries*>(series)) {
      Include(area->upperSeries()->points());
      Include(area->lowerSeries()->points());
    }
  }

  void Include(const QList<QPointF>& points) {
    for (QPointF p : points) {
      minX_ = std::min(minX_, p.x());
      maxX_ = std::max(maxX_, p.x());
      minY_ = std::min(minY_, p.y());
      maxY_ = std::max(maxY_, p.y());
    }
  }

  // The axis from [lo, hi] widened to whole ticks, with at most ten tick
  // intervals of 1, 2, 2.5 or 5 times a power of ten; a single value gets a
  // tick either side. The axis stays as it is when that is not finite.
  static void SetRange(QValueAxis* axis, double lo, double hi) {
    const double span = hi - lo;
    if (!std::isfinite(span)) return;
    const double rough = span > 0 ? span / 10 : std::max(1.0, std::fabs(lo) / 10);
    const double decade = std::pow(10.0, std::floor(std::log10(rough)));
    double step = 10 * decade;
    for (double factor : {1.0, 2.0, 2.5, 5.0}) {
      if (factor * decade >= rough) {
        step = factor * decade;
        break;
      }
    }
    double from = std::floor(lo / step) * step;
    double to = std::ceil(hi / step) * step;
    if (to <= from) {
      from -= step;
      to += step;
    }
    if (!std::isfinite(from) || !std::isfinite(to) || !(step > 0)) return;
    axis->setTickType(QValueAxis::TicksDynamic);
    axis->setTickAnchor(0);
    axis->setTickInterval(step);
    axis->setMinorTickCount(0);
    axis->setRange(from, to);
  }

  QChart* chart_;
  double minX_ = std::numeric_limits<double>::infinity();
  double maxX_ = -std::numeric_limits<double>::infinity();
  double minY_ = std::numeric_limits<double>::infinity();
  double maxY_ = -std::numeric_limits<double>::infinity();
};

}  // namespace

QList<QPointF> CovarianceEllipse(QPointF centre, double varX, double covXY, double varY, double k,
                                 int segments) {
  QList<QPointF> curve;
  if (!Finite(centre) || !std::isfinite(varX) || !std::isfinite(covXY) || !std::isfinite(varY) ||
      segments < 3) {
    return curve;
  }
  // Eigenvalues of the symmetric matrix; the smaller from the determinant,
  // which keeps it accurate for a strongly correlated pair.
  const double half = 0.5 * (varX + varY);
  const double root = std::hypot(0.5 * (varX - varY), covXY);
  const double large = half + root;
  const double det = varX * varY - covXY * covXY;
  if (!(varX > 0) || !(varY > 0) || !(det > 0) || !(large > 0)) return curve;
  const double small = det / large;
  if (!std::isfinite(large) || !std::isfinite(small) || !(small > 0)) return curve;

  // The major axis lies along the eigenvector of the larger eigenvalue.
  const double angle = 0.5 * std::atan2(2 * covXY, varX - varY);
  const double c = std::cos(angle), s = std::sin(angle);
  const double a = k * std::sqrt(large), b = k * std::sqrt(small);
  curve.reserve(segments + 1);
  for (int i = 0; i <= segments; ++i) {
    const double phi = 2 * std::numbers::pi * (i % segments) / segments;
    const double u = a * std::cos(phi), v = b * std::sin(phi);
    curve.append(QPointF(centre.x() + c * u - s * v, centre.y() + s * u + c * v));
  }
  return curve;
}

QString AnalysisName(const AnalysisSummary& analysis, int index) {
  const QString label = DecodeText(analysis.label).text.trimmed();
  return label.isEmpty() ? QStringLiteral("(analysis %1)").arg(index + 1) : label;
}

PtDiagram::PtDiagram(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("PtDiagram"));
  setWindowTitle(QStringLiteral("P–T diagram"));

  Analyses = new QListWidget;
  Analyses->setObjectName(QStringLiteral("Analyses"));
  Analyses->setWordWrap(true);
  Analyses->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Analyses->setSpacing(2);

  Note = new QLabel;
  Note->setObjectName(QStringLiteral("Note"));
  Note->setWordWrap(true);
  Note->setTextFormat(Qt::PlainText);
  QPalette notePalette = Note->palette();
  notePalette.setColor(QPalette::WindowText, kNoteColour);
  Note->setPalette(notePalette);
  QFont noteFont = Note->font();
  noteFont.setBold(true);
  Note->setFont(noteFont);
  Note->hide();

  auto* chart = new QChart;
  chart->legend()->setAlignment(Qt::AlignRight);
  chart->legend()->setMarkerShape(QLegend::MarkerShapeFromSeries);
  chart->setMargins(QMargins(6, 6, 6, 6));
  xAxis_ = new QValueAxis;
  xAxis_->setTitleText(QStringLiteral("Temperature (°C)"));
  xAxis_->setLabelFormat(QStringLiteral("%g"));
  yAxis_ = new QValueAxis;
  yAxis_->setTitleText(QStringLiteral("Pressure (kbar)"));
  yAxis_->setLabelFormat(QStringLiteral("%g"));
  chart->addAxis(xAxis_, Qt::AlignBottom);
  chart->addAxis(yAxis_, Qt::AlignLeft);
  ChartView = new QChartView(chart);
  ChartView->setObjectName(QStringLiteral("ChartView"));
  ChartView->setRenderHint(QPainter::Antialiasing);
  ChartView->setFrameShape(QFrame::NoFrame);

  SaveImageButton = new QPushButton(QStringLiteral("Save Image…"));
  SaveImageButton->setObjectName(QStringLiteral("SaveImageButton"));
  SaveImageButton->setAutoDefault(false);

  ImageDialog = new QFileDialog(this);
  ImageDialog->setObjectName(QStringLiteral("ImageDialog"));
  ImageDialog->setOption(QFileDialog::DontUseNativeDialog);
  ImageDialog->setAcceptMode(QFileDialog::AcceptSave);
  ImageDialog->setFileMode(QFileDialog::AnyFile);
  ImageDialog->setNameFilters(
      {QStringLiteral("PNG image (*.png)"), QStringLiteral("SVG image (*.svg)")});
  ImageDialog->setDefaultSuffix(QStringLiteral("png"));
  ImageDialog->setWindowTitle(QStringLiteral("Save Image"));
  connect(ImageDialog, &QFileDialog::filterSelected, ImageDialog, [this](const QString& filter) {
    ImageDialog->setDefaultSuffix(filter.contains(QStringLiteral("*.svg")) ? QStringLiteral("svg")
                                                                           : QStringLiteral("png"));
  });

  auto* right = new QWidget;
  auto* rightLayout = new QVBoxLayout(right);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  rightLayout->addWidget(Note);
  rightLayout->addWidget(ChartView, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(SaveImageButton);
  rightLayout->addLayout(buttons);

  auto* splitter = new QSplitter;
  splitter->addWidget(Analyses);
  splitter->addWidget(right);
  splitter->setStretchFactor(1, 1);
  splitter->setSizes({230, 750});
  splitter->setChildrenCollapsible(false);
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(splitter);

  connect(Analyses, &QListWidget::currentRowChanged, this, &PtDiagram::ShowChosen);
  connect(SaveImageButton, &QPushButton::clicked, this, &PtDiagram::SaveImageClick);

  resize(1040, 660);
  SetResults({});
}

QChart* PtDiagram::Chart() const { return ChartView->chart(); }

void PtDiagram::SetResults(const std::vector<AnalysisSummary>& results) {
  const int previous = results_.empty() ? -1 : Analyses->currentRow();
  results_ = results;
  {
    const QSignalBlocker blocker(Analyses);
    Analyses->clear();
    auto* all = new QListWidgetItem(QStringLiteral("All analyses"), Analyses);
    QFont bold = all->font();
    bold.setBold(true);
    all->setFont(bold);
    for (std::size_t i = 0; i < results_.size(); ++i) {
      auto* item = new QListWidgetItem(AnalysisName(results_[i], int(i)), Analyses);
      item->setToolTip(item->text());
      if (HasWarnings(results_[i])) {
        item->setForeground(kNoteColour);
        item->setToolTip(item->text() + '\n' + WarningNote(results_[i]));
      }
    }
    // The entry shown before when the new list has it, else the first analysis.
    const int row = previous >= 0 && previous < Analyses->count() ? previous
                    : results_.empty()                             ? kAllRow
                                                                   : 1;
    Analyses->setCurrentRow(row);
  }
  ShowChosen();
}

void PtDiagram::ShowChosen() {
  Chart()->removeAllSeries();
  const int row = Analyses->currentRow();
  if (row > kAllRow && row <= int(results_.size())) {
    DrawAnalysis(results_[row - 1], row - 1);
  } else {
    DrawAll();
  }
}

void PtDiagram::DrawAnalysis(const AnalysisSummary& a, int index) {
  QChart* chart = Chart();
  chart->setTitle(QStringLiteral("<b>%1</b>").arg(AnalysisName(a, index).toHtmlEscaped()));
  Drawing drawing(chart);

  QList<QPointF> thermometer, thermoHigh, thermoLow;
  QList<QPointF> barometers[3], average, averageHigh, averageLow;
  const double sdT = a.outputSd[kOutThermometer - 1];
  for (int i = 0; i < kGridPoints; ++i) {
    const double p = PGrid(i + 1);         // kbar
    const double t = TGridCelsius(i + 1);  // °C
    thermometer.append(QPointF(a.thermometer[i], p));
    thermoHigh.append(QPointF(a.thermometer[i] + 2 * sdT, p));
    thermoLow.append(QPointF(a.thermometer[i] - 2 * sdT, p));
    barometers[0].append(QPointF(t, a.ptrts[i]));
    barometers[1].append(QPointF(t, a.ptrpa[i]));
    barometers[2].append(QPointF(t, a.ptrgl[i]));
    average.append(QPointF(t, a.avP[i]));
    averageHigh.append(QPointF(t, a.avP[i] + 2 * a.avPSd[i]));
    averageLow.append(QPointF(t, a.avP[i] - 2 * a.avPSd[i]));
  }

  // Bands first, so that the lines lie above them.
  QStringList missing;
  drawing.Band(thermoHigh, thermoLow, QStringLiteral("T (gt-hb) ± 2 sd"), kThermometerColour);
  drawing.Band(averageHigh, averageLow, QStringLiteral("Average P ± 2 sd"), kAverageColour);
  if (!drawing.Line(thermometer, QStringLiteral("T (gt-hb)"), QPen(kThermometerColour, 2), true)) {
    missing << QStringLiteral("T (gt-hb)");
  }
  const QString names[3] = {QStringLiteral("P (tr-ts)"), QStringLiteral("P (tr-pa)"),
                            QStringLiteral("P (tr-gl)")};
  for (int b = 0; b < 3; ++b) {
    if (!drawing.Line(barometers[b], names[b], QPen(kBarometerColours[b], 2), true)) {
      missing << names[b];
    }
  }
  if (!drawing.Line(average, QStringLiteral("Average P"), QPen(kAverageColour, 2.5), true)) {
    missing << QStringLiteral("Average P");
  }
  drawing.Ellipse(a, QStringLiteral("2σ ellipse"), kAverageColour, true);
  if (!drawing.Point(QPointF(a.crossT, a.crossP),
                     QStringLiteral("Intersection ") + Degrees(a.crossT) + QStringLiteral(", ") +
                         Kbar(a.crossP),
                     kAverageColour)) {
    missing << QStringLiteral("Intersection");
  }
  drawing.Fit(xAxis_, yAxis_);

  QStringList note;
  if (HasWarnings(a)) note << WarningNote(a);
  if (drawing.Empty()) {
    note << QStringLiteral("Nothing to draw");
  } else if (!missing.isEmpty()) {
    note << QStringLiteral("Not finite, left out: ") + missing.join(QStringLiteral(", "));
  }
  SetNote(note);
}

void PtDiagram::DrawAll() {
  QChart* chart = Chart();
  chart->setTitle(QStringLiteral("<b>All analyses</b>: intersections with 2σ ellipses"));
  Drawing drawing(chart);
  QStringList missing;
  for (std::size_t i = 0; i < results_.size(); ++i) {
    const AnalysisSummary& a = results_[i];
    const QString name = AnalysisName(a, int(i));
    const QColor colour = kAnalysisColours[i % kAnalysisColours.size()];
    drawing.Ellipse(a, name, colour, false);
    const QString legend = Shortened(name, 20) + QStringLiteral(": ") + Degrees(a.crossT) +
                           QStringLiteral(", ") + Kbar(a.crossP);
    if (!drawing.Point(QPointF(a.crossT, a.crossP), legend, colour)) missing << name;
  }
  drawing.Fit(xAxis_, yAxis_);

  QStringList note;
  if (drawing.Empty()) {
    note << QStringLiteral("Nothing to draw");
  } else if (!missing.isEmpty()) {
    note << QStringLiteral("No finite intersection: ") + missing.join(QStringLiteral("; "));
  }
  SetNote(note);
}

void PtDiagram::SetNote(const QStringList& lines) {
  Note->setText(lines.join('\n'));
  Note->setVisible(!lines.isEmpty());
}

QSize PtDiagram::ImageSize() const {
  QSize size = ChartView->viewport()->size();
  if (!Note->isHidden()) {
    const QRect text = QFontMetrics(Note->font())
                           .boundingRect(QRect(0, 0, size.width() - 16, 100000),
                                         Qt::TextWordWrap, Note->text());
    size.rheight() += text.height() + 12;
  }
  return size;
}

// The note, when there is one, above the chart as the window shows it.
void PtDiagram::PaintImage(QPainter& painter) const {
  const QSize size = ImageSize();
  const QSize chartSize = ChartView->viewport()->size();
  const int top = size.height() - chartSize.height();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.fillRect(QRect(QPoint(0, 0), size), Qt::white);
  if (top > 0) {
    painter.setFont(Note->font());
    painter.setPen(kNoteColour);
    painter.drawText(QRect(8, 6, size.width() - 16, top - 6), Qt::TextWordWrap, Note->text());
  }
  ChartView->render(&painter, QRectF(0, top, chartSize.width(), chartSize.height()),
                    QRect(QPoint(0, 0), chartSize));
}

bool PtDiagram::SaveImage(const QString& path) const {
  const QSize size = ImageSize();
  if (size.isEmpty()) return false;
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;

  if (QFileInfo(path).suffix().compare(QStringLiteral("svg"), Qt::CaseInsensitive) == 0) {
    QSvgGenerator svg;
    svg.setOutputDevice(&file);
    svg.setSize(size);
    svg.setViewBox(QRect(QPoint(0, 0), size));
    svg.setTitle(windowTitle());
    if (const QListWidgetItem* item = Analyses->currentItem()) svg.setDescription(item->text());
    QPainter painter;
    if (!painter.begin(&svg)) return false;
    PaintImage(painter);
    if (!painter.end()) return false;
  } else {
    // Twice the window's resolution, for print.
    constexpr int kScale = 2;
    QImage image(size * kScale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(kScale);
    QPainter painter(&image);
    PaintImage(painter);
    painter.end();
    if (!image.save(&file, "PNG")) return false;
  }
  return file.commit();
}

void PtDiagram::SaveImageClick() {
  if (ImageDialog->exec() != QDialog::Accepted) return;
  QString path = ImageDialog->selectedFiles().value(0);
  if (path.isEmpty()) return;
  // A name that says neither format gets the chosen filter's extension.
  const QString suffix = QFileInfo(path).suffix().toLower();
  if (suffix != QLatin1String("png") && suffix != QLatin1String("svg")) {
    path += ImageDialog->selectedNameFilter().contains(QStringLiteral("*.svg"))
                ? QStringLiteral(".svg")
                : QStringLiteral(".png");
  }
  if (!SaveImage(path)) {
    throw std::runtime_error("Cannot write the image " + QFile::encodeName(path).toStdString());
  }
}

}  // namespace pelorix
