#include "app/pt_diagram.h"

#include <QChart>
#include <QCursor>
#include <QCheckBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLegend>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QRubberBand>
#include <QSplitter>
#include <QToolTip>
#include <QVBoxLayout>
#include <QValueAxis>
#include <cmath>

#include "app/chart_builder.h"
#include "app/plot_model.h"
#include "app/report_text.h"

namespace pelorix {

namespace {

constexpr int kAllRow = 0;               // the list's "All analyses" entry
constexpr std::size_t kEllipsesUpTo = 300;  // "All analyses" draws ellipses for so many
constexpr double kPickRadius = 6;        // pixels from a point that still pick it
const QColor kNoteColour(128, 0, 0);

QString Degrees(double t) { return QString::number(t, 'f', 0) + QStringLiteral(" °C"); }
QString Kbar(double p) { return QString::number(p, 'f', 1) + QStringLiteral(" kbar"); }

QString WarningNote(const AnalysisSummary& a) {
  return QStringLiteral("Formula warnings: ") + DecodeText(a.warningList).text.simplified() +
         QStringLiteral(" — grid values are unreliable");
}

QString FlagText(const AnalysisSummary& a) {
  return QString::fromStdString(plot::FlagText(plot::AnalysisFlags(a)));
}

QString Joined(const std::vector<std::string>& names) {
  QStringList list;
  for (const std::string& n : names) list << QString::fromStdString(n);
  return list.join(QStringLiteral(", "));
}

}  // namespace

QList<QPointF> CovarianceEllipse(QPointF centre, double varX, double covXY, double varY, double k,
                                 int segments) {
  QList<QPointF> curve;
  for (plot::Point p :
       plot::CovarianceEllipse({centre.x(), centre.y()}, varX, covXY, varY, k, segments)) {
    curve.append(QPointF(p.x, p.y));
  }
  return curve;
}

QString AnalysisName(const AnalysisSummary& analysis, int index) {
  const QString label = DecodeText(analysis.label).text.trimmed();
  return label.isEmpty() ? QStringLiteral("(analysis %1)").arg(index + 1) : label;
}

PlotView::PlotView(QChart* chart) : QChartView(chart) {
  band_ = new QRubberBand(QRubberBand::Rectangle, this);
  setMouseTracking(true);
}

void PlotView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    pressed_ = true;
    origin_ = event->position().toPoint();
    band_->setGeometry(QRect(origin_, QSize()));
    event->accept();
    return;
  }
  QChartView::mousePressEvent(event);
}

void PlotView::mouseMoveEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  if (pressed_) {
    band_->setGeometry(QRect(origin_, at).normalized());
    if ((at - origin_).manhattanLength() > 4) band_->show();
  } else {
    emit Hovered(chart()->mapFromScene(mapToScene(at)), event->globalPosition().toPoint());
  }
  QChartView::mouseMoveEvent(event);
}

void PlotView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !pressed_) {
    QChartView::mouseReleaseEvent(event);
    return;
  }
  pressed_ = false;
  const QPoint at = event->position().toPoint();
  const bool dragged = band_->isVisible();
  band_->hide();
  event->accept();
  if (!dragged) {
    emit Clicked(chart()->mapFromScene(mapToScene(at)));
    return;
  }
  const QRect rect = QRect(origin_, at).normalized();
  if (rect.width() < 4 || rect.height() < 4) return;
  const QRectF area = chart()->plotArea();
  const QRectF inPlot = QRectF(chart()->mapFromScene(mapToScene(rect.topLeft())),
                               chart()->mapFromScene(mapToScene(rect.bottomRight())))
                            .intersected(area);
  if (inPlot.isEmpty()) return;
  const QPointF a = chart()->mapToValue(inPlot.bottomLeft());
  const QPointF b = chart()->mapToValue(inPlot.topRight());
  emit ZoomTo(QRectF(a, b).normalized());
}

PtDiagram::PtDiagram(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("PtDiagram"));
  setWindowTitle(QStringLiteral("P–T diagram"));

  Analyses = new QListWidget;
  Analyses->setObjectName(QStringLiteral("Analyses"));
  Analyses->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Analyses->setTextElideMode(Qt::ElideRight);
  Analyses->setUniformItemSizes(true);  // a long list lays out at once
  Analyses->setIconSize(QSize(8, 8));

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
  ChartView = new PlotView(chart);
  ChartView->setObjectName(QStringLiteral("ChartView"));
  ChartView->setRenderHint(QPainter::Antialiasing);
  ChartView->setFrameShape(QFrame::NoFrame);
  ChartView->setToolTip(QStringLiteral("Drag to zoom; click a point to find it in the list"));
  cloud_ = new IntersectionCloud(chart, xAxis_, yAxis_);
  chart->scene()->addItem(cloud_);
  cloud_->hide();
  connect(chart, &QChart::plotAreaChanged, this, [this] { cloud_->AreaChanged(); });
  connect(xAxis_, &QValueAxis::rangeChanged, this, [this] { cloud_->AreaChanged(); });
  connect(yAxis_, &QValueAxis::rangeChanged, this, [this] { cloud_->AreaChanged(); });

  ShowEllipses = new QCheckBox(EllipseLegend() + QStringLiteral("s"));
  ShowEllipses->setObjectName(QStringLiteral("ShowEllipses"));
  ShowEllipses->setToolTip(QStringLiteral("Draw every intersection's ellipse in \"All analyses\""));
  ResetZoomButton = new QPushButton(QStringLiteral("Reset Zoom"));
  ResetZoomButton->setObjectName(QStringLiteral("ResetZoomButton"));
  SaveTableButton = new QPushButton(QStringLiteral("Save Table…"));
  SaveTableButton->setObjectName(QStringLiteral("SaveTableButton"));
  SaveTableButton->setToolTip(QStringLiteral("The results table of the run, as CSV"));
  SaveImageButton = new QPushButton(QStringLiteral("Save Image…"));
  SaveImageButton->setObjectName(QStringLiteral("SaveImageButton"));
  for (QPushButton* b : {ResetZoomButton, SaveTableButton, SaveImageButton}) b->setAutoDefault(false);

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
  TableDialog = new QFileDialog(this);
  TableDialog->setObjectName(QStringLiteral("TableDialog"));
  TableDialog->setOption(QFileDialog::DontUseNativeDialog);
  TableDialog->setAcceptMode(QFileDialog::AcceptSave);
  TableDialog->setFileMode(QFileDialog::AnyFile);
  TableDialog->setNameFilters({QStringLiteral("CSV table (*.csv)"), QStringLiteral("All Files (*)")});
  TableDialog->setDefaultSuffix(QStringLiteral("csv"));
  TableDialog->setWindowTitle(QStringLiteral("Save Table"));

  auto* right = new QWidget;
  auto* rightLayout = new QVBoxLayout(right);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  rightLayout->addWidget(Note);
  rightLayout->addWidget(ChartView, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(ShowEllipses);
  buttons->addWidget(ResetZoomButton);
  buttons->addStretch(1);
  buttons->addWidget(SaveTableButton);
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
  connect(SaveTableButton, &QPushButton::clicked, this, &PtDiagram::SaveTableClick);
  connect(ResetZoomButton, &QPushButton::clicked, this, &PtDiagram::ResetZoom);
  connect(ShowEllipses, &QCheckBox::toggled, this, [this](bool on) {
    cloud_->SetEllipses(on);
    if (Analyses->currentRow() == kAllRow) DrawAll();
  });
  connect(ChartView, &PlotView::ZoomTo, this, [this](QRectF r) {
    xAxis_->setRange(r.left(), r.right());
    yAxis_->setRange(r.top(), r.bottom());
  });
  connect(ChartView, &PlotView::Clicked, this, [this](QPointF at) {
    if (Analyses->currentRow() != kAllRow) return;
    const int index = cloud_->Nearest(at, kPickRadius);
    Mark(index);
    if (index >= 0) QToolTip::showText(QCursor::pos(), PointText(index), ChartView);
  });
  connect(ChartView, &PlotView::Hovered, this, &PtDiagram::OnHover);

  resize(1040, 660);
  SetResults(std::make_shared<const std::vector<AnalysisSummary>>());
}

PtDiagram::~PtDiagram() = default;

QChart* PtDiagram::Chart() const { return ChartView->chart(); }
const std::vector<int>& PtDiagram::AllDrawn() const { return cloud_->Drawn(); }
bool PtDiagram::AllEllipsesShown() const { return cloud_->EllipsesShown() && cloud_->isVisible(); }

void PtDiagram::SetResults(const std::vector<AnalysisSummary>& results) {
  SetResults(std::make_shared<const std::vector<AnalysisSummary>>(results), input_);
}

void PtDiagram::SetResults(std::shared_ptr<const std::vector<AnalysisSummary>> results,
                           const QString& input) {
  const int previous = results_ && !results_->empty() ? Analyses->currentRow() : -1;
  results_ = results ? std::move(results) : std::make_shared<const std::vector<AnalysisSummary>>();
  input_ = input;
  marked_ = -1;
  cloud_->SetResults(results_);
  {
    // Ellipses by default only for a few hundred analyses.
    const QSignalBlocker ellipses(ShowEllipses);
    ShowEllipses->setChecked(results_->size() <= kEllipsesUpTo);
    cloud_->SetEllipses(ShowEllipses->isChecked());
  }
  {
    const QSignalBlocker blocker(Analyses);
    Analyses->setUpdatesEnabled(false);
    Analyses->clear();
    // The names in one insertion: item by item, a long list takes seconds.
    QStringList names;
    names.reserve(qsizetype(results_->size()) + 1);
    names << QStringLiteral("All analyses");
    for (std::size_t i = 0; i < results_->size(); ++i) names << AnalysisName((*results_)[i], int(i));
    Analyses->addItems(names);
    QListWidgetItem* all = Analyses->item(kAllRow);
    QFont bold = all->font();
    bold.setBold(true);
    all->setFont(bold);
    {
      // The items are new and not yet laid out: their changes need not be
      // announced one by one.
      const QSignalBlocker quiet(Analyses->model());
      for (std::size_t i = 0; i < results_->size(); ++i) {
        const AnalysisSummary& a = (*results_)[i];
        QListWidgetItem* item = Analyses->item(int(i) + 1);
        QString tip = item->text();
        const QString flags = FlagText(a);
        // Flagged intersections marked by a small square, said in the tooltip.
        item->setData(Qt::DecorationRole,
                      flags.isEmpty() ? QColor(Qt::transparent) : kFlaggedColour);
        if (!flags.isEmpty()) tip += QLatin1Char('\n') + flags;
        if (plot::Warned(a)) {
          item->setForeground(kNoteColour);
          tip += QLatin1Char('\n') + WarningNote(a);
        }
        item->setToolTip(tip);
      }
    }
    // The entry shown before when the new list has it, else the first analysis.
    const int row = previous >= 0 && previous < Analyses->count() ? previous
                    : results_->empty()                            ? kAllRow
                                                                   : 1;
    Analyses->setCurrentRow(row);
    Analyses->setUpdatesEnabled(true);
  }
  ShowChosen();
}

void PtDiagram::ShowChosen() {
  Chart()->removeAllSeries();
  const int row = Analyses->currentRow();
  ShowEllipses->setEnabled(row <= kAllRow);
  if (row > kAllRow && row <= int(results_->size())) {
    cloud_->hide();
    DrawAnalysis((*results_)[std::size_t(row - 1)], row - 1);
  } else {
    DrawAll();
  }
}

void PtDiagram::DrawAnalysis(const AnalysisSummary& a, int index) {
  QChart* chart = Chart();
  chart->setTitle(QStringLiteral("<b>%1</b>").arg(AnalysisName(a, index).toHtmlEscaped()));
  const plot::AnalysisCurves curves = plot::BuildAnalysis(a);
  BuildAnalysisChart(chart, a, curves);
  ApplyAxes(xAxis_, yAxis_, plot::FitAnalysis(curves));

  QStringList note;
  if (plot::Warned(a)) note << WarningNote(a);
  if (!curves.masked.empty()) {
    note << QStringLiteral("Masked in the report, not drawn: ") + Joined(curves.masked);
  }
  const QString flags = FlagText(a);
  if (!flags.isEmpty()) note << QStringLiteral("Intersection ") + flags;
  if (!curves.leftOut.empty()) {
    note << QStringLiteral("Not finite, left out: ") + Joined(curves.leftOut);
  }
  if (chart->series().isEmpty()) note << QStringLiteral("Nothing to draw");
  SetNote(note);
}

void PtDiagram::DrawAll() {
  QChart* chart = Chart();
  chart->removeAllSeries();
  const std::size_t drawn = cloud_->Drawn().size();
  const bool ellipses = cloud_->EllipsesShown();
  chart->setTitle(QStringLiteral("<b>All analyses</b>: %1 intersections").arg(drawn));

  // The legend says what the marks mean; the points themselves are painted.
  std::size_t warned = 0, flagged = 0;
  for (int i : cloud_->Drawn()) {
    const plot::Flags f = plot::AnalysisFlags((*results_)[std::size_t(i)]);
    warned += f.warned;
    flagged += f.extrapolated || f.poorFit;
  }
  if (drawn > warned) {
    AddLegendEntry(chart, QStringLiteral("Intersection"), kIntersectionColour, kIntersectionColour);
  }
  if (warned > 0) {
    AddLegendEntry(chart, QStringLiteral("Formula warned (masked)"), Qt::white, kWarnedColour);
  }
  if (ellipses && drawn > 0) {
    AddLegendEntry(chart, EllipseLegend(), Qt::transparent, kIntersectionColour, true);
  }
  ApplyAxes(xAxis_, yAxis_, plot::FitIntersections(*results_));
  cloud_->show();
  cloud_->AreaChanged();

  QStringList note;
  if (drawn == 0) {
    note << QStringLiteral("Nothing to draw");
  } else {
    QStringList missing;
    for (std::size_t i = 0; i < results_->size() && missing.size() < 20; ++i) {
      const AnalysisSummary& a = (*results_)[i];
      if (!(std::isfinite(a.crossT) && std::isfinite(a.crossP))) missing << AnalysisName(a, int(i));
    }
    const std::size_t without = results_->size() - drawn;
    if (without > 0) {
      QString line = QStringLiteral("No finite intersection: ") + missing.join(QStringLiteral("; "));
      if (without > std::size_t(missing.size())) {
        line += QStringLiteral(" and %1 more").arg(without - std::size_t(missing.size()));
      }
      note << line;
    }
    if (warned > 0) {
      note << QStringLiteral("Formula warnings: %1 of the analyses, drawn hollow; their grid "
                             "values are masked in the report")
                  .arg(warned);
    }
    if (flagged > 0) {
      note << QStringLiteral("Extrapolated beyond the grid or with a fit above %1: %2 of the "
                             "intersections, marked in the list")
                  .arg(plot::kFitLimit)
                  .arg(flagged);
    }
    if (!ellipses) {
      note << QStringLiteral("Ellipses not drawn for so many analyses; tick the box to draw them");
    }
  }
  SetNote(note);
}

void PtDiagram::ResetZoom() {
  const int row = Analyses->currentRow();
  if (row > kAllRow && row <= int(results_->size())) {
    ApplyAxes(xAxis_, yAxis_, plot::FitAnalysis(plot::BuildAnalysis((*results_)[std::size_t(row - 1)])));
  } else {
    ApplyAxes(xAxis_, yAxis_, plot::FitIntersections(*results_));
  }
}

QString PtDiagram::PointText(int index) const {
  if (index < 0 || std::size_t(index) >= results_->size()) return {};
  const AnalysisSummary& a = (*results_)[std::size_t(index)];
  QString text = AnalysisName(a, index) + QLatin1Char('\n') + Degrees(a.crossT) +
                 QStringLiteral(", ") + Kbar(a.crossP);
  const QString flags = FlagText(a);
  if (!flags.isEmpty()) text += QLatin1Char('\n') + flags;
  if (plot::Warned(a)) text += QLatin1Char('\n') + WarningNote(a);
  return text;
}

int PtDiagram::AnalysisAt(QPoint viewPosition) const {
  if (!cloud_->isVisible()) return -1;
  return cloud_->Nearest(Chart()->mapFromScene(ChartView->mapToScene(viewPosition)), kPickRadius);
}

void PtDiagram::OnHover(QPointF chartPosition, QPoint globalPosition) {
  if (!cloud_->isVisible()) return;
  const int index = cloud_->Nearest(chartPosition, kPickRadius);
  if (index >= 0) {
    QToolTip::showText(globalPosition, PointText(index), ChartView);
  } else {
    QToolTip::hideText();
  }
}

void PtDiagram::Mark(int index) {
  marked_ = index;
  cloud_->SetMarked(index);
  if (index < 0) return;
  // Selected in the list without leaving "All analyses": the chart stays.
  QListWidgetItem* item = Analyses->item(index + 1);
  if (!item) return;
  const QSignalBlocker blocker(Analyses);
  Analyses->setCurrentRow(kAllRow, QItemSelectionModel::NoUpdate);
  Analyses->clearSelection();
  item->setSelected(true);
  Analyses->scrollToItem(item);
}

void PtDiagram::SetNote(const QStringList& lines) {
  Note->setText(lines.join('\n'));
  Note->setVisible(!lines.isEmpty());
}

void PtDiagram::PlaceWithin(const QRect& available, const QRect& owner, const QMargins& frame) {
  // The window with its frame inside the area; move() places the frame.
  resize(std::min(width(), available.width() - frame.left() - frame.right()),
         std::min(height(), available.height() - frame.top() - frame.bottom()));
  const int frameWidth = width() + frame.left() + frame.right();
  const int frameHeight = height() + frame.top() + frame.bottom();
  QPoint at(owner.right() + 16, owner.top() - frame.top());
  at.setX(std::max(available.left(), std::min(at.x(), available.right() + 1 - frameWidth)));
  at.setY(std::max(available.top(), std::min(at.y(), available.bottom() + 1 - frameHeight)));
  move(at);
}

}  // namespace pelorix
