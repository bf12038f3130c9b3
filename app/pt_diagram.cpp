/*
 * Shows a run's temperatures and pressures in a window with a list, a sample tree and one chart,
 * which has three views: all analyses, one analysis, or the samples. SetResults() takes a run,
 * fills the lists and ends in ShowChosen(), which clears the chart and goes by the list's current
 * row to DrawAll() or DrawAnalysis(); DrawSamples() makes the third view, and samplesShown_ tells
 * it from the others. Row 0 is the whole run, so analysis i sits in row i + 1. The Monte Carlo
 * check has one thread at a time, and MonteCarloEnded() stores its job in mc_ and redraws.
 */
#include "app/pt_diagram.h"

#include <QChart>
#include <QCursor>
#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLegend>
#include <QListWidget>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRubberBand>
#include <QScatterSeries>
#include <QSpinBox>
#include <QSplitter>
#include <QThread>
#include <QToolTip>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

#include "app/chart_builder.h"
#include "app/report_text.h"
#include "plot/crosscheck_plot.h"
#include "plot/plot_model.h"
#include "report/text.h"
#include "run/crosscheck_of.h"

namespace pelorix {

namespace {

constexpr int kAllRow = 0;               // the list's "All analyses" entry
constexpr std::size_t kEllipsesUpTo = 300;  // "All analyses" draws ellipses for so many
constexpr double kPickRadius = 6;        // pixels from a point that still pick it
// A tooltip of values stays until the mouse leaves them, however long it
// pauses (milliseconds).
constexpr int kValuesShownFor = 24 * 3600 * 1000;
const QColor kNoteColour(128, 0, 0);

QString Degrees(double t) { return QString::number(t, 'f', 0) + QStringLiteral(" °C"); }
QString Kbar(double p) { return QString::number(p, 'f', 1) + QStringLiteral(" kbar"); }

// simplified() turns line breaks and runs of spaces in the warning list into single spaces, so
// that the warning stays on one line of the note or tooltip.
QString WarningNote(const AnalysisSummary& a) {
  return QStringLiteral("Formula warnings: ") + DecodeText(a.warningList).text.simplified() +
         QStringLiteral(" — grid values are unreliable");
}

// The callers take an empty text to mean that nothing about the analysis is flagged.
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

// A label that is blank after trimming is replaced by the position counted from one: index 4 gives
// "(analysis 5)".
QString AnalysisName(const AnalysisSummary& analysis, int index) {
  const QString label = LabelText(analysis.label).trimmed();
  return label.isEmpty() ? QStringLiteral("(analysis %1)").arg(index + 1) : label;
}

PlotView::PlotView(QChart* chart) : QChartView(chart) {
  band_ = new QRubberBand(QRubberBand::Rectangle, this);
  // Without tracking, Qt reports mouse moves only while a button is down, and the values under the
  // pointer would not follow it.
  setMouseTracking(true);
}

void PlotView::SetHoverText(std::function<QString(QPoint)> hoverText) {
  hoverText_ = std::move(hoverText);
}

// Shows the text that hoverText_ gives for a view position and returns whether a tooltip was
// shown. With no text it hides a tooltip of values, but only one it put up itself, which
// valuesShown_ remembers. The view's own hint is used only when hint is true: a ToolTip event asks
// for it, a mouse move does not.
bool PlotView::ShowValues(QPoint at, QPoint global, bool hint) {
  const QString values = hoverText_ ? hoverText_(at) : QString();
  if (!values.isEmpty()) {
    // Hidden by Qt once the mouse leaves the square around the values.
    const int r = int(kPickRadius);
    // With a pick radius of 6 the square is 13 by 13 pixels, centred on the mouse, so the tooltip
    // goes at about the distance where the point is no longer picked.
    QToolTip::showText(global, values, viewport(),
                       QRect(at - QPoint(r, r), QSize(2 * r + 1, 2 * r + 1)), kValuesShownFor);
    valuesShown_ = true;
    return true;
  }
  if (valuesShown_) {
    QToolTip::hideText();
    valuesShown_ = false;
  }
  if (hint && !toolTip().isEmpty()) {
    QToolTip::showText(global, toolTip(), viewport());
    return true;
  }
  return false;
}

bool PlotView::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    // In place of the scene's tooltips and the view's own hint, which would
    // replace the values a moment after the mouse stops over them.
    const auto* help = static_cast<QHelpEvent*>(event);
    if (!pressed_) ShowValues(help->pos(), help->globalPos(), true);
    return true;
  }
  return QChartView::viewportEvent(event);
}

// A left press only records the origin and gives the band an empty rectangle there. The band stays
// hidden until the mouse has moved far enough, and its visibility is what tells a drag from a
// click at release. Other buttons go to the base class.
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
    // The distance is the sum of both directions: a move by 2 and 2 pixels makes 4 and is still a
    // click, 3 and 2 makes 5 and starts a drag. Once shown, the band stays until release, even if
    // the mouse comes back.
    if ((at - origin_).manhattanLength() > 4) band_->show();
  } else {
    ShowValues(at, event->globalPosition().toPoint(), false);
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
  // Has to be read before hide(), which would make each release look like a click.
  const bool dragged = band_->isVisible();
  band_->hide();
  event->accept();
  if (!dragged) {
    // The position goes from the view to the scene to the chart item, so the receiver gets chart
    // coordinates, not view pixels.
    emit Clicked(chart()->mapFromScene(mapToScene(at)));
    return;
  }
  const QRect rect = QRect(origin_, at).normalized();
  // A drag that ends as a thin strip does nothing, neither zoom nor click. QRect counts both end
  // pixels: from y 100 to y 102 the height is 3, and the drag is dropped.
  if (rect.width() < 4 || rect.height() < 4) return;
  const QRectF area = chart()->plotArea();
  const QRectF inPlot = QRectF(chart()->mapFromScene(mapToScene(rect.topLeft())),
                               chart()->mapFromScene(mapToScene(rect.bottomRight())))
                            .intersected(area);
  if (inPlot.isEmpty()) return;
  // Pixels grow downwards and pressure upwards, so the bottom left corner holds the lowest
  // temperature and pressure. In the normalized rectangle of values top() is therefore the lower
  // pressure, and the slot for ZoomTo passes top() as the axis minimum.
  const QPointF a = chart()->mapToValue(inPlot.bottomLeft());
  const QPointF b = chart()->mapToValue(inPlot.topRight());
  emit ZoomTo(QRectF(a, b).normalized());
}

// Makes the widgets, lays them out, connects them and then shows an empty run. The call of
// SetResults() has to stay last, because it uses the lists, the clouds, the axes, the notes and
// the check boxes.
PtDiagram::PtDiagram(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("PtDiagram"));
  setWindowTitle(QStringLiteral("P–T diagram"));

  Analyses = new QListWidget;
  Analyses->setObjectName(QStringLiteral("Analyses"));
  Analyses->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Analyses->setTextElideMode(Qt::ElideRight);
  Analyses->setUniformItemSizes(true);  // a long list lays out at once
  Analyses->setIconSize(QSize(8, 8));
  Samples = new QTreeWidget;
  Samples->setObjectName(QStringLiteral("Samples"));
  Samples->setHeaderHidden(true);
  Samples->setColumnCount(1);
  Samples->setIconSize(QSize(8, 8));
  Samples->setTextElideMode(Qt::ElideRight);
  Samples->hide();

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
  // Bold as the note, in the text's own colour.
  InfoNote = new QLabel;
  InfoNote->setObjectName(QStringLiteral("InfoNote"));
  InfoNote->setWordWrap(true);
  InfoNote->setTextFormat(Qt::PlainText);
  InfoNote->setFont(noteFont);
  InfoNote->hide();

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
  // The clouds are painted items, not series of the chart, so the chart does not move their
  // points. Each has to be told when the plot area or the range of an axis changes; the
  // connections to AreaChanged() below do that for all three.
  cloud_ = new IntersectionCloud(chart, xAxis_, yAxis_);
  chart->scene()->addItem(cloud_);
  cloud_->hide();
  connect(chart, &QChart::plotAreaChanged, this, [this] { cloud_->AreaChanged(); });
  connect(xAxis_, &QValueAxis::rangeChanged, this, [this] { cloud_->AreaChanged(); });
  connect(yAxis_, &QValueAxis::rangeChanged, this, [this] { cloud_->AreaChanged(); });
  mcCloud_ = new PointsItem(chart, xAxis_, yAxis_, kMonteCarloColour);
  connect(chart, &QChart::plotAreaChanged, this, [this] { mcCloud_->AreaChanged(); });
  connect(xAxis_, &QValueAxis::rangeChanged, this, [this] { mcCloud_->AreaChanged(); });
  connect(yAxis_, &QValueAxis::rangeChanged, this, [this] { mcCloud_->AreaChanged(); });
  faint_ = new PointsItem(chart, xAxis_, yAxis_, kFaintAnalysisColour);
  faint_->hide();
  connect(chart, &QChart::plotAreaChanged, this, [this] { faint_->AreaChanged(); });
  connect(xAxis_, &QValueAxis::rangeChanged, this, [this] { faint_->AreaChanged(); });
  connect(yAxis_, &QValueAxis::rangeChanged, this, [this] { faint_->AreaChanged(); });

  ShowEllipses = new QCheckBox(EllipseLegend() + QStringLiteral("s"));
  ShowEllipses->setObjectName(QStringLiteral("ShowEllipses"));
  ShowEllipses->setToolTip(QStringLiteral("Draw every intersection's ellipse in \"All analyses\""));
  MonteCarloCheck = new QCheckBox(QStringLiteral("Monte Carlo check"));
  MonteCarloCheck->setObjectName(QStringLiteral("MonteCarloCheck"));
  MonteCarloCheck->setToolTip(
      QStringLiteral("For the analysis shown: the intersections of samples of its inputs, drawn "
                     "with their own 95 % contour beside the linear ellipse"));
  CrossChecksCheck = new QCheckBox(QStringLiteral("Cross-checks"));
  CrossChecksCheck->setObjectName(QStringLiteral("CrossChecksCheck"));
  CrossChecksCheck->setToolTip(
      QStringLiteral("For the analysis shown: the six cross-check calibrations as lines, dashed "
                     "outside their calibrated range, with their ±1 calibration sd and their "
                     "values where each was evaluated"));
  MonteCarloSamples = new QSpinBox;
  MonteCarloSamples->setObjectName(QStringLiteral("MonteCarloSamples"));
  MonteCarloSamples->setRange(100, 200000);
  MonteCarloSamples->setSingleStep(1000);
  MonteCarloSamples->setValue(kMonteCarloDefaultSamples);
  MonteCarloSamples->setGroupSeparatorShown(true);
  MonteCarloSamples->setSuffix(QStringLiteral(" samples"));
  MonteCarloSamples->setKeyboardTracking(false);  // a new run once the number is typed
  MonteCarloStop = new QPushButton(QStringLiteral("Stop"));
  MonteCarloStop->setObjectName(QStringLiteral("MonteCarloStop"));
  MonteCarloStop->setToolTip(QStringLiteral("Stop the Monte Carlo check under way (Esc)"));
  MonteCarloStop->setShortcut(QKeySequence(Qt::Key_Escape));  // only while it is shown
  MonteCarloStop->setAutoDefault(false);
  MonteCarloStop->hide();
  ResetZoomButton = new QPushButton(QStringLiteral("Reset Zoom"));
  ResetZoomButton->setObjectName(QStringLiteral("ResetZoomButton"));
  SaveTableButton = new QPushButton(QStringLiteral("Save Table…"));
  SaveTableButton->setObjectName(QStringLiteral("SaveTableButton"));
  SaveTableButton->setToolTip(QStringLiteral("The results table of the run, as CSV"));
  SaveImageButton = new QPushButton(QStringLiteral("Save Image…"));
  SaveImageButton->setObjectName(QStringLiteral("SaveImageButton"));
  SaveImageButton->setToolTip(
      QStringLiteral("The chart as a figure: its size in mm, its font size, PNG, SVG or PDF"));
  CopyFigureButton = new QPushButton(QStringLiteral("Copy Figure"));
  CopyFigureButton->setObjectName(QStringLiteral("CopyFigureButton"));
  CopyFigureButton->setToolTip(QStringLiteral("The figure, as Save Image makes it, to the clipboard"));
  for (QPushButton* b : {ResetZoomButton, SaveTableButton, SaveImageButton, CopyFigureButton}) {
    b->setAutoDefault(false);
  }
  FigureOptions = new FigureDialog(this);

  ImageDialog = new QFileDialog(this);
  ImageDialog->setObjectName(QStringLiteral("ImageDialog"));
  ImageDialog->setOption(QFileDialog::DontUseNativeDialog);
  ImageDialog->setAcceptMode(QFileDialog::AcceptSave);
  ImageDialog->setFileMode(QFileDialog::AnyFile);
  // Asked by ChooseSaveName, after the refusal of the run's input.
  ImageDialog->setOption(QFileDialog::DontConfirmOverwrite);
  ImageDialog->setNameFilters({QStringLiteral("PNG image (*.png)"),
                                QStringLiteral("SVG image (*.svg)"),
                                QStringLiteral("PDF document (*.pdf)")});
  ImageDialog->setDefaultSuffix(QStringLiteral("png"));
  ImageDialog->setWindowTitle(QStringLiteral("Save Image"));
  // The suffix added to a file name typed without one follows the filter chosen.
  connect(ImageDialog, &QFileDialog::filterSelected, ImageDialog, [this](const QString& filter) {
    ImageDialog->setDefaultSuffix(ImageSuffix(filter));
  });
  TableDialog = new QFileDialog(this);
  TableDialog->setObjectName(QStringLiteral("TableDialog"));
  TableDialog->setOption(QFileDialog::DontUseNativeDialog);
  TableDialog->setAcceptMode(QFileDialog::AcceptSave);
  TableDialog->setFileMode(QFileDialog::AnyFile);
  TableDialog->setOption(QFileDialog::DontConfirmOverwrite);
  TableDialog->setNameFilters({QStringLiteral("CSV table (*.csv)"), QStringLiteral("All Files (*)")});
  TableDialog->setDefaultSuffix(QStringLiteral("csv"));
  TableDialog->setWindowTitle(QStringLiteral("Save Table"));
  SaveProgress = new QProgressBar;
  SaveProgress->setObjectName(QStringLiteral("SaveProgress"));
  SaveProgress->setRange(0, 1000);
  SaveProgress->setTextVisible(true);
  SaveProgress->hide();
  SaveCancelButton = new QPushButton(QStringLiteral("Cancel"));
  SaveCancelButton->setObjectName(QStringLiteral("SaveCancelButton"));
  SaveCancelButton->setToolTip(QStringLiteral("Stop saving the table; the file stays as it was"));
  SaveCancelButton->setAutoDefault(false);
  SaveCancelButton->hide();
  SaveNote = new QLabel;
  SaveNote->setObjectName(QStringLiteral("SaveNote"));
  SaveNote->setTextFormat(Qt::PlainText);
  SaveNote->hide();

  auto* right = new QWidget;
  auto* rightLayout = new QVBoxLayout(right);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  rightLayout->addWidget(Note);
  rightLayout->addWidget(InfoNote);
  rightLayout->addWidget(ChartView, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(ShowEllipses);
  buttons->addWidget(CrossChecksCheck);
  buttons->addWidget(MonteCarloCheck);
  buttons->addWidget(MonteCarloSamples);
  buttons->addWidget(MonteCarloStop);
  buttons->addWidget(ResetZoomButton);
  buttons->addStretch(1);
  buttons->addWidget(SaveTableButton);
  buttons->addWidget(SaveImageButton);
  buttons->addWidget(CopyFigureButton);
  rightLayout->addLayout(buttons);
  auto* saving = new QHBoxLayout;
  saving->addWidget(SaveNote, 1);
  saving->addWidget(SaveProgress, 1);
  saving->addWidget(SaveCancelButton);
  rightLayout->addLayout(saving);

  auto* lists = new QSplitter(Qt::Vertical);
  lists->addWidget(Analyses);
  lists->addWidget(Samples);
  lists->setChildrenCollapsible(false);
  auto* splitter = new QSplitter;
  splitter->addWidget(lists);
  splitter->addWidget(right);
  // Only the chart's side has a stretch factor, so widening the window widens the chart and leaves
  // the lists as they are.
  splitter->setStretchFactor(1, 1);
  splitter->setSizes({230, 750});
  splitter->setChildrenCollapsible(false);
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(splitter);

  connect(Analyses, &QListWidget::currentRowChanged, this, &PtDiagram::ShowChosen);
  // Back from "Samples" to the entry of the list clicked, even when it is
  // the current one already.
  connect(Analyses, &QListWidget::itemClicked, this, [this] {
    if (samplesShown_) ShowChosen();
  });
  connect(Samples, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* item) { ShowChosenSample(item); });
  // Clicking the item that is already current does not signal a change, so this brings the samples
  // back after the list has taken over the chart. While the samples are shown, currentItemChanged
  // has done the work and nothing is drawn twice.
  connect(Samples, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
    if (!samplesShown_) ShowChosenSample(item);
  });
  connect(SaveImageButton, &QPushButton::clicked, this, &PtDiagram::SaveImageClick);
  connect(CopyFigureButton, &QPushButton::clicked, this, &PtDiagram::CopyFigureClick);
  connect(SaveTableButton, &QPushButton::clicked, this, &PtDiagram::SaveTableClick);
  connect(SaveCancelButton, &QPushButton::clicked, this, &PtDiagram::SaveCancelClicked);
  connect(ResetZoomButton, &QPushButton::clicked, this, &PtDiagram::ResetZoom);
  // The cloud is told in each case, so that the choice holds when "All analyses" is next shown;
  // only that view is redrawn, as its legend and note depend on it.
  connect(ShowEllipses, &QCheckBox::toggled, this, [this](bool on) {
    cloud_->SetEllipses(on);
    if (Analyses->currentRow() == kAllRow) DrawAll();
  });
  // Unticking cancels the job without setting its stopped flag, so MonteCarloEnded() drops it. A
  // finished result stays in mc_ and is drawn at once when the box is ticked again for the same
  // analysis and number of samples.
  connect(MonteCarloCheck, &QCheckBox::toggled, this, [this](bool on) {
    if (!on) {
      // Nobody waits for the check under way any more; one stopped runs
      // again when ticked again.
      if (mcRunning_) mcRunning_->cancel = true;
      if (mc_ && mc_->stopped) mc_.reset();
    }
    if (!samplesShown_ && Analyses->currentRow() > kAllRow) ShowChosen();
  });
  connect(CrossChecksCheck, &QCheckBox::toggled, this, [this] {
    if (!samplesShown_ && Analyses->currentRow() > kAllRow) ShowChosen();
  });
  connect(MonteCarloStop, &QPushButton::clicked, this, &PtDiagram::StopMonteCarlo);
  // ShowChosen() leads to DrawMonteCarlo(), which finds that the number of samples differs from
  // the stored result's and asks for a new check.
  connect(MonteCarloSamples, &QSpinBox::valueChanged, this, [this] {
    if (MonteCarloCheck->isChecked() && !samplesShown_ && Analyses->currentRow() > kAllRow) {
      ShowChosen();
    }
  });
  connect(ChartView, &PlotView::ZoomTo, this, [this](QRectF r) {
    xAxis_->setRange(r.left(), r.right());
    yAxis_->setRange(r.top(), r.bottom());
  });
  // The click comes in chart coordinates. SampleAtView() expects a view position, so the click is
  // mapped back for it, while the cloud's Nearest() takes it as it is. In the view of one analysis
  // a click does nothing.
  connect(ChartView, &PlotView::Clicked, this, [this](QPointF at) {
    if (samplesShown_) {
      // A click on a sample chooses it in the tree.
      const int k = SampleAtView(ChartView->mapFromScene(Chart()->mapToScene(at)));
      if (k >= 0 && Samples->topLevelItemCount() > 0) {
        // The tree has one top item, "Samples", whose child k is sample k, as FillSamples() adds
        // them. Making it current draws the samples again with k chosen.
        Samples->setCurrentItem(Samples->topLevelItem(0)->child(k));
      }
      return;
    }
    if (Analyses->currentRow() != kAllRow) return;
    const int index = cloud_->Nearest(at, kPickRadius);
    Mark(index);
    if (index >= 0) QToolTip::showText(QCursor::pos(), PointText(index), ChartView);
  });
  ChartView->SetHoverText([this](QPoint at) { return HoverText(at); });

  resize(1040, 660);
  SetResults(RunResults());
}

PtDiagram::~PtDiagram() {
  // A Monte Carlo run keeps only its own data; stopped, it ends after the
  // blocks of samples its threads are drawing.
  if (mcThread_) {
    mcRunning_->cancel = true;
    mcThread_->disconnect(this);
    // The thread's function posts progress to this window, so the window must not go before the
    // thread has ended. Deleting a QThread that is still running is fatal in Qt, so the wait also
    // has to come before the delete.
    mcThread_->wait();
    delete mcThread_;
  }
}

// Null unless the contour is on the chart now: mc_ may hold the result of an analysis that is no
// longer shown, so mcDrawn_ decides.
const MonteCarloResult* PtDiagram::MonteCarloShown() const {
  return mcDrawn_ && mc_ ? &mc_->result : nullptr;
}

const std::vector<plot::Point>& PtDiagram::MonteCarloCloud() const { return mcCloud_->Points(); }

QChart* PtDiagram::Chart() const { return ChartView->chart(); }
const std::vector<int>& PtDiagram::AllDrawn() const { return cloud_->Drawn(); }
bool PtDiagram::AllEllipsesShown() const { return cloud_->EllipsesShown() && cloud_->isVisible(); }

// Shows bare summaries. Without the run's details there is no sample tree, the cross-checks cannot
// be ticked and the Monte Carlo check says that the inputs are missing.
void PtDiagram::SetResults(const std::vector<AnalysisSummary>& results) {
  RunResults run;
  run.summaries = std::make_shared<const std::vector<AnalysisSummary>>(results);
  SetResults(run);
}

// Replaces everything derived from the previous run: the results, the details, the cloud, the list
// and the tree. The signals of the list, its model and the ellipse box are blocked while they
// change, so that no slot draws from a half-filled list. The one redraw is the ShowChosen() at the
// end, which also leaves the samples view.
void PtDiagram::SetResults(const RunResults& run) {
  // Has to be read before the list is cleared. It is -1 when there were no results before, so that
  // a first run opens on its first analysis and not on the row of the empty list.
  const int previous = results_ && !results_->empty() ? Analyses->currentRow() : -1;
  // Running the same input again leaves the dialog in the folder where it was, and so does a run
  // without an input path.
  if (!run.input.empty() && run.input != run_.input) {
    // Images of a new input are offered beside it first, not where another
    // window saved last.
    ImageDialog->setDirectory(QFileInfo(QFile::decodeName(run.input.c_str())).absolutePath());
  }
  run_ = run;
  // An empty vector stands in for missing summaries, so that the drawing methods can read
  // *results_ without testing the pointer.
  if (!run_.summaries) run_.summaries = std::make_shared<const std::vector<AnalysisSummary>>();
  results_ = run_.summaries;
  // Details that do not match the results are of no use.
  const std::shared_ptr<const RunDetails>& details = run_.details;
  // The details are read by an analysis' index, so they need one origin and one input per result.
  // On a mismatch both details_ and run_.details become null, and the views do without them.
  details_ = details && details->origins.size() == results_->size() &&
                     details->inputs.size() == results_->size()
                 ? details
                 : nullptr;
  run_.details = details_;
  // The stored cross-checks need no reset: they share ownership of their details, so the pointer
  // compared in CrossChecksFor() cannot be the address of a newer run's.
  mc_.reset();
  marked_ = -1;
  cloud_->SetResults(results_);
  {
    plot::SampleGroups groups;
    // Without a table and without samples the groups stay empty, and DrawAll() then uses one
    // "Intersection" legend entry in place of one per sample.
    if (details_ && (details_->fromTable || !details_->samples.empty())) {
      std::vector<std::string> samples;
      samples.reserve(details_->origins.size());
      for (const TableOrigin& o : details_->origins) samples.push_back(o.sample);
      groups = plot::AssignSamples(samples);
    }
    sampleNames_ = std::move(groups.names);
    cloud_->SetGroups(std::move(groups.groupOf));
  }
  {
    // Ellipses by default only for a few hundred analyses.
    const QSignalBlocker ellipses(ShowEllipses);
    ShowEllipses->setChecked(results_->size() <= kEllipsesUpTo);
    // The blocked toggled signal would have told the cloud, so it is told here.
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
    // If row 5 was current and the new run has four analyses, count() is 5, row 5 does not exist
    // and the first analysis is chosen. The signal is blocked, so the row change draws nothing by
    // itself.
    Analyses->setCurrentRow(row);
    Analyses->setUpdatesEnabled(true);
  }
  FillSamples();
  ShowChosen();
}

// Fills the tree and, in the order of details_->samples, the marks and colour groups that go with
// it. Each item carries a number: -1 for the top item, k for sample k, and the number of samples
// plus i for analysis i. With 3 samples, analysis 4 carries 7. ShowChosenSample() decodes these
// numbers, so the two have to change together.
void PtDiagram::FillSamples() {
  const QSignalBlocker blocker(Samples);
  Samples->clear();
  sampleMarks_.clear();
  sampleGroupOf_.clear();
  sampleGroupNames_.clear();
  const std::vector<RunSample> none;
  const std::vector<RunSample>& samples = details_ ? details_->samples : none;
  Samples->setVisible(!samples.empty());
  if (samples.empty()) return;
  // The samples' colours as "All analyses" gives them, by name.
  std::vector<std::string> names;
  for (const RunSample& s : samples) names.push_back(s.sample);
  plot::SampleGroups groups = plot::AssignSamples(names);
  sampleGroupOf_ = std::move(groups.groupOf);
  sampleGroupNames_ = std::move(groups.names);

  auto* all = new QTreeWidgetItem(Samples, {QStringLiteral("Samples")});
  QFont bold = all->font(0);
  bold.setBold(true);
  all->setFont(0, bold);
  all->setData(0, Qt::UserRole, -1);
  for (std::size_t k = 0; k < samples.size(); ++k) {
    const RunSample& s = samples[k];
    const plot::SampleMark mark = plot::BuildSampleMark(s.result);
    sampleMarks_.push_back(mark);
    QString name = LabelText(s.sample);
    if (!s.group.empty()) name += QStringLiteral(" (") + LabelText(s.group) + ')';
    QString text = name;
    // A sample without a result is listed by its name alone; its tooltip still comes from
    // SampleText().
    if (mark.hasPoint) text += QStringLiteral(": ") + Degrees(s.result.t) + QStringLiteral(", ") +
                               Kbar(s.result.p);
    auto* item = new QTreeWidgetItem(all, {text});
    item->setData(0, Qt::UserRole, int(k));
    item->setData(0, Qt::DecorationRole, SampleColour(sampleGroupOf_[k]));
    item->setToolTip(0, SampleTooltip(int(k)));
    for (int i : s.analyses) {
      if (i < 0 || std::size_t(i) >= results_->size()) continue;
      auto* analysis = new QTreeWidgetItem(item, {AnalysisName((*results_)[std::size_t(i)], i)});
      // Analyses after the samples: their position in the run, offset.
      analysis->setData(0, Qt::UserRole, int(samples.size()) + i);
    }
  }
  all->setExpanded(true);
}

QString PtDiagram::SampleTooltip(int k) const {
  if (!details_ || k < 0 || std::size_t(k) >= details_->samples.size()) return {};
  const RunSample& s = details_->samples[std::size_t(k)];
  return DecodeText(plot::SampleText(s.sample, s.group, s.result)).text;
}

// Finds the sample nearest to a view position, or -1 when none is within reach or another view is
// shown. Distances are measured in the chart's pixels, not in degrees and kbar, so the reach is
// the same in both directions and at each zoom. They stay squared, 36 for a radius of 6, and at
// equal distance the later sample wins.
int PtDiagram::SampleAtView(QPoint viewPosition) const {
  if (!samplesShown_) return -1;
  QChart* chart = Chart();
  const QPointF at = chart->mapFromScene(ChartView->mapToScene(viewPosition));
  double best = kPickRadius * kPickRadius;
  int found = -1;
  for (std::size_t k = 0; k < sampleMarks_.size(); ++k) {
    if (!sampleMarks_[k].hasPoint) continue;
    const QPointF p =
        chart->mapToPosition(QPointF(sampleMarks_[k].point.x, sampleMarks_[k].point.y));
    const QPointF d = p - at;
    const double distance = d.x() * d.x() + d.y() * d.y();
    if (distance <= best) {
      best = distance;
      found = int(k);
    }
  }
  return found;
}

// Decodes the number FillSamples() gave the item. With 3 samples, 7 is analysis 4 and so row 7 - 3
// + 1 = 5 of the list. Numbers below the count go to DrawSamples(), and the -1 of the top item
// means that no sample is chosen.
void PtDiagram::ShowChosenSample(QTreeWidgetItem* item) {
  if (!item || !details_) return;
  const int value = item->data(0, Qt::UserRole).toInt();
  const int count = int(details_->samples.size());
  if (value >= count) {
    // An analysis: shown as the list shows it.
    const int row = value - count + 1;
    // Setting the row that is already current signals nothing, so the view has to be drawn
    // directly.
    if (Analyses->currentRow() == row) {
      ShowChosen();
    } else {
      Analyses->setCurrentRow(row);
    }
    return;
  }
  DrawSamples(value);
}

// Draws the samples, with chosen emphasised, or none when it is -1. It needs details_, which
// ShowChosenSample() tests. What the other views put on the chart goes first: the series, both
// clouds and a Monte Carlo check under way. samplesShown_ has to be set, since hovering, clicking
// and ResetZoom() go by it.
void PtDiagram::DrawSamples(int chosen) {
  GiveUpMonteCarlo();
  QChart* chart = Chart();
  chart->removeAllSeries();
  mcCloud_->SetPoints({});
  mcCloud_->hide();
  mcDrawn_ = false;
  cloud_->hide();
  samplesShown_ = true;
  chosenSample_ = chosen;
  sampleEmphasis_.clear();
  for (std::size_t k = 0; k < sampleMarks_.size(); ++k) {
    sampleEmphasis_.push_back(plot::EmphasisOf(int(k), chosen));
  }
  ShowEllipses->setEnabled(false);
  crossChecksDrawn_ = false;
  CrossChecksCheck->setEnabled(false);
  {
    const QSignalBlocker blocker(Analyses);
    // Only the selection goes. The current row stays, so that a click on that entry leads back to
    // it.
    Analyses->clearSelection();
  }
  const std::vector<RunSample>& samples = details_->samples;
  plot::Polyline faint;
  std::size_t analyses = 0;
  for (const RunSample& s : samples) {
    for (int i : s.analyses) {
      const AnalysisSummary& a = (*results_)[std::size_t(i)];
      // Counts memberships: an analysis listed in two samples counts twice in the title, and one
      // without a finite intersection counts although it has no grey point.
      ++analyses;
      if (std::isfinite(a.crossT) && std::isfinite(a.crossP)) faint.push_back({a.crossT, a.crossP});
    }
  }
  faint_->SetPoints(std::move(faint));
  faint_->show();
  faint_->AreaChanged();
  BuildSamplesChart(chart, sampleMarks_, sampleGroupOf_, sampleGroupNames_, chosen,
                    samples.size() <= kEllipsesUpTo);
  chart->setTitle(QStringLiteral("<b>Samples</b>: %1 of %2")
                      .arg(QString::fromStdString(
                          Counted(static_cast<long long>(samples.size()), "sample", "samples")))
                      .arg(QString::fromStdString(
                          Counted(static_cast<long long>(analyses), "analysis", "analyses"))));
  ApplyAxes(xAxis_, yAxis_, plot::FitSamples(*results_, sampleMarks_));

  QStringList note, info;
  std::size_t empty = 0, poor = 0, outside = 0, beyond = 0;
  for (const plot::SampleMark& m : sampleMarks_) {
    // The flags add as 0 or 1. One sample can count in several of these totals and so appear in
    // more than one line of the note.
    empty += !m.hasPoint;
    poor += m.poorFit;
    outside += m.outsideSpread;
    beyond += m.extrapolated;
  }
  if (empty > 0) {
    note << QStringLiteral("%1 without a result (see each sample's reason)")
                .arg(QString::fromStdString(
                    Counted(static_cast<long long>(empty), "sample", "samples")));
  }
  if (poor > 0) {
    note << QStringLiteral("Fit above its limit: %1 of the samples, ringed by a dashed circle; "
                           "their analyses disagree more than their own errors allow")
                .arg(poor);
  }
  if (outside > 0) {
    note << QStringLiteral("Outside the range of their analyses: %1 of the samples, marked by a "
                           "triangle; see docs/samples.md")
                .arg(outside);
  }
  if (beyond > 0) {
    note << QStringLiteral("Extrapolated beyond 400–800 °C or 0–20 kbar: %1 of the samples, "
                           "marked by a square")
                .arg(beyond);
  }
  if (chosen >= 0) {
    info << SampleTooltip(chosen).replace(QLatin1Char('\n'), QStringLiteral("; "));
  } else {
    // The line names the first sample's method for the whole set.
    const SampleMethod method = samples.empty() ? SampleMethod::kMean : samples[0].result.method;
    info << QStringLiteral("Each sample: the %1, its shared errors counted once; its 95 % region "
                           "and its ferric-iron bracket (least to most) through its point; "
                           "its analyses in grey")
                .arg(QString::fromStdString(plot::MethodText(method)));
  }
  SetNote(note, info);
}

// Draws what the list's current row asks for and leaves the samples view. Everything drawn before
// is cleared first and the flags that say what is on the chart are reset, so the draw methods
// below only have to add. A row outside the results, such as -1 for no current row, shows all
// analyses.
void PtDiagram::ShowChosen() {
  samplesShown_ = false;
  chosenSample_ = -1;
  sampleEmphasis_.clear();
  faint_->hide();
  Chart()->removeAllSeries();
  mcCloud_->SetPoints({});
  mcCloud_->hide();
  mcDrawn_ = false;
  const int row = Analyses->currentRow();
  ShowEllipses->setEnabled(row <= kAllRow);
  crossChecksDrawn_ = false;
  // The cross-checks are evaluated from the run's inputs, so the box is usable only for one
  // analysis and only with details.
  CrossChecksCheck->setEnabled(row > kAllRow && details_ != nullptr);
  if (row > kAllRow && row <= int(results_->size())) {
    cloud_->hide();
    DrawAnalysis((*results_)[std::size_t(row - 1)], row - 1);
  } else {
    // No analysis is shown now, so nobody waits for a check. The other branch leaves a running job
    // alone, because DrawMonteCarlo() may find that it is the one wanted.
    GiveUpMonteCarlo();
    DrawAll();
  }
}

// Asks the job to end and returns at once. Its stopped flag stays unset, by which
// MonteCarloEnded() knows to throw the job away.
void PtDiagram::GiveUpMonteCarlo() {
  if (mcRunning_) mcRunning_->cancel = true;
}

// Draws the analysis at position index of the results. The axes are fitted only after
// CrossChecksFor() and DrawMonteCarlo(), since these set crossChecksDrawn_ and mcDrawn_, which
// decide whether the cross-checks and the contour count in the fit. The messages are gathered in
// two lists on the way and shown together at the end.
void PtDiagram::DrawAnalysis(const AnalysisSummary& a, int index) {
  QChart* chart = Chart();
  chart->setTitle(QStringLiteral("<b>%1</b>").arg(AnalysisName(a, index).toHtmlEscaped()));
  plot::AnalysisCurves curves = plot::BuildAnalysis(a);
  // Beside a Monte Carlo contour the linear ellipse before the fit's
  // scaling, so that like is compared with like.
  const bool monteCarloReady = MonteCarloCheck->isChecked() && mc_ && mc_->ok &&
                               mc_->details == details_ && mc_->index == index &&
                               mc_->samples == MonteCarloSamples->value();
  // The test above repeats DrawMonteCarlo()'s conditions, because the ellipse is drawn before that
  // method runs. The two have to stay in step, or a contour could appear beside an ellipse of the
  // other scaling.
  if (monteCarloReady) plot::UseUnscaledEllipse(curves, a, mc_->result);
  QStringList note, info;
  const plot::CrossCheckPlot* crossChecks = CrossChecksFor(index, note, info);
  // The cross-checks' bands behind every line, their lines and marks above.
  if (crossChecks) AddCrossCheckBands(chart, *crossChecks);
  BuildAnalysisChart(chart, a, curves);
  if (crossChecks) AddCrossCheckLines(chart, *crossChecks);
  if (MonteCarloCheck->isChecked()) DrawMonteCarlo(index, a, note, info);
  ApplyAxes(xAxis_, yAxis_,
            plot::FitAnalysis(curves, mcDrawn_ ? plot::MonteCarloContour(mc_->result)
                                               : plot::Polyline(),
                              CrossChecksForAxes()));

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
  // No warning: a property of the optimal average, said with its reason.
  const std::string outside = plot::OutsideBarometersText(a);
  if (!outside.empty()) info << QString::fromStdString(outside);
  SetNote(note, info);
}

// Draws the stored check if it belongs to this analysis, these details and this number of samples;
// otherwise sees to it that such a check gets run. One thread works at a time: a job for another
// choice is cancelled here, and when it ends, MonteCarloEnded() calls ShowChosen(), which comes
// back here and finds the thread free to start. Until then the note shows the progress.
void PtDiagram::DrawMonteCarlo(int index, const AnalysisSummary& a, QStringList& note,
                               QStringList& info) {
  const long samples = MonteCarloSamples->value();
  if (!details_) {
    note << QStringLiteral("Monte Carlo check: the run's inputs are not at hand");
    return;
  }
  if (!(mc_ && mc_->details == details_ && mc_->index == index && mc_->samples == samples)) {
    // True when the running job is the very one asked for and has not been cancelled; then it goes
    // on and its count is shown. Redrawing for another reason, such as ticking the cross-checks,
    // therefore does not start it again.
    const bool wanted = mcRunning_ && !mcRunning_->cancel.load() &&
                        mcRunning_->details == details_ && mcRunning_->index == index &&
                        mcRunning_->samples == samples;
    if (!mcThread_) {
      StartMonteCarlo(index, samples);
    } else if (!wanted && !mcRunning_->cancel.load()) {
      // Another analysis or number of samples: the check under way gives way
      // to it, which starts once its threads have ended.
      mcRunning_->cancel = true;
    }
    // The text is kept as well as shown, because ShowMonteCarloProgress() finds its line in the
    // note by it.
    mcUnderWay_ = MonteCarloUnderWay(wanted ? mcRunning_->done.load() : 0, samples);
    info << mcUnderWay_;
    return;
  }
  // Has to be tested before ok: a job that was stopped has ok false too, and would be reported as
  // failed.
  if (mc_->stopped) {
    info << QStringLiteral("Monte Carlo check stopped after %1 of %2 samples; it runs again "
                           "when ticked again or given another number of samples")
                .arg(GroupedCount(mc_->done.load()), GroupedCount(mc_->samples));
    return;
  }
  const MonteCarloResult& r = mc_->result;
  if (!mc_->ok) {
    note << QStringLiteral("Monte Carlo check: failed");
    return;
  }
  mcDrawn_ = true;
  plot::Polyline points = plot::CloudPoints(r);
  // Read before the points are moved away. The cloud holds at most kMonteCarloDrawn points, so
  // this can be fewer than the samples drawn, and AddMonteCarlo() is given both numbers.
  const std::size_t shown = points.size();
  mcCloud_->SetPoints(std::move(points));
  mcCloud_->show();
  mcCloud_->AreaChanged();
  AddMonteCarlo(Chart(), plot::MonteCarloContour(r), shown, r.samples);

  // Compared with the linear sds before the fit's scaling: the Monte Carlo
  // samples the inputs only.
  QString line = QStringLiteral("Monte Carlo check (%1 samples): ").arg(GroupedCount(r.samples));
  const bool agrees = LinearAgrees(r);
  line += agrees ? QStringLiteral("the linear ellipse agrees")
                 : QStringLiteral("the linear ellipse cannot be trusted here (") +
                       QString::fromStdString(plot::LinearCheckText(r)) + QLatin1Char(')');
  line += QStringLiteral(" — sd T %1 °C (linear %2), sd P %3 kbar (linear %4)")
              .arg(r.crossT.sd, 0, 'f', 0)
              .arg(r.crossSdTUnscaled, 0, 'f', 0)
              .arg(r.crossP.sd, 0, 'f', 2)
              .arg(r.crossSdPUnscaled, 0, 'f', 2);
  if (r.nonfinite > 0) {
    line += QStringLiteral("; %1 %2 no finite value")
                .arg(GroupedCount(r.nonfinite),
                     r.nonfinite == 1 ? QStringLiteral("sample gave") : QStringLiteral("samples gave"));
  }
  const plot::Flags flags = plot::AnalysisFlags(a);
  if (flags.fit > 1) {
    line += QStringLiteral("; the linear ellipse drawn is before the fit's scaling (%1 at the "
                           "intersection), as the Monte Carlo knows nothing of the fit")
                .arg(flags.fit, 0, 'f', 2);
  }
  // Agreement is no warning: said in the text's colour.
  (agrees ? info : note) << line;
}

// Starts a job in its own thread; the caller makes sure that none is running. The window and the
// thread share the job: while it runs they exchange only done and cancel, which are atomic. The
// window reads result and ok only after MonteCarloEnded() has waited for the thread.
void PtDiagram::StartMonteCarlo(int index, long samples) {
  auto job = std::make_shared<MonteCarloJob>();
  job->details = details_;
  job->index = index;
  job->samples = samples;
  mcRunning_ = job;
  MonteCarloStop->show();
  // The job owns what it reads: the window may take a new run meanwhile.
  // The count reaches the window through its event queue, at most every
  // 100 ms and when the last block is done (the window drops what is posted
  // to it once it is gone).
  mcThread_ = QThread::create([this, job] {
    try {
      // Inside the try as well, so that a failure to evaluate the analysis ends as a failed check
      // and does not leave the thread's function.
      const AnalysisResult base = EvaluateAgain(*job->details, std::size_t(job->index));
      MonteCarloOptions options;
      options.samples = job->samples;
      options.cloudSize = int(std::min<long>(job->samples, kMonteCarloDrawn));
      // A Stop or a newer choice that lands once every sample is drawn
      // leaves the result whole. The count is told under the sampling's own
      // lock, one call after another.
      options.cancel = &job->cancel;
      job->clock.start();
      options.progress = [this, job](long done, long total) {
        if (job->cancel.load()) return true;  // a block ending after the stop counts for nothing
        job->done = done;
        const qint64 now = job->clock.elapsed();
        // After a message at 250 ms, a block ending at 340 ms sends none and one ending at 350 ms
        // does. The last block is told whatever the time, so that the count can reach the total.
        if (done == total || now - job->toldMs >= 100) {
          job->toldMs = now;
          QMetaObject::invokeMethod(this, &PtDiagram::ShowMonteCarloProgress,
                                    Qt::QueuedConnection);
        }
        return true;
      };
      // The analysis' position in the run chooses its random streams, as in
      // the batch command's table.
      job->result = RunMonteCarlo(base, options, std::uint64_t(job->index));
      job->ok = true;
    } catch (...) {
      job->ok = false;  // failed, or stopped (MonteCarloCancelled)
    }
  });
  // Connected before start(), so that even a very short run is not missed. The signal comes from
  // the other thread, so the slot runs later, through the window's event queue.
  connect(mcThread_, &QThread::finished, this, &PtDiagram::MonteCarloEnded);
  mcThread_->start();
}

QString PtDiagram::MonteCarloUnderWay(long done, long total) {
  return QStringLiteral("Monte Carlo check: %1 of %2 samples drawn…")
      .arg(GroupedCount(done), GroupedCount(total));
}

// Runs from the event queue, so the job may have ended or been cancelled since the message was
// posted; the tests at the top drop such late calls. It exchanges one line inside InfoNote and
// keeps the others, such as those of the cross-checks, without redrawing the chart.
void PtDiagram::ShowMonteCarloProgress() {
  if (!mcRunning_ || mcUnderWay_.isEmpty() || mcRunning_->cancel.load()) return;
  const long done = mcRunning_->done.load();
  // Only while the note shows this check under way.
  const QString line = MonteCarloUnderWay(done, mcRunning_->samples);
  if (line == mcUnderWay_) return;  // told twice before the window came to it
  QString text = InfoNote->text();
  const auto at = text.indexOf(mcUnderWay_);
  if (at < 0) return;
  text.replace(at, mcUnderWay_.size(), line);
  InfoNote->setText(text);
  mcUnderWay_ = line;
  emit MonteCarloProgressShown(done, mcRunning_->samples);
}

// Sets stopped as well as cancel; the first is what separates the user's Stop from a job that
// gives way to another choice. The thread is still running when this returns, and the button goes
// once MonteCarloEnded() runs.
void PtDiagram::StopMonteCarlo() {
  if (!mcRunning_) return;
  mcRunning_->stopped = true;
  mcRunning_->cancel = true;
}

// Clears away the thread and decides what becomes of its job. finished() is emitted while the
// thread is still winding up, so it is waited for before the delete. mcThread_ and mcRunning_ have
// to be null before ShowChosen() at the end, because DrawMonteCarlo() starts the next check only
// when no thread is left.
void PtDiagram::MonteCarloEnded() {
  mcThread_->wait();
  delete mcThread_;
  mcThread_ = nullptr;
  MonteCarloStop->hide();
  mcUnderWay_.clear();
  std::shared_ptr<MonteCarloJob> job = std::move(mcRunning_);
  // One that gave way to a newer choice leaves nothing; one stopped by Stop
  // says how far it came, unless every sample was drawn before the Stop
  // landed: then its result is whole and shown.
  const bool keep = !job->cancel.load() || job->stopped;
  // A Stop that came too late leaves ok true; clearing stopped lets DrawMonteCarlo() draw the
  // whole result in place of the message about stopping.
  if (job->ok) job->stopped = false;
  if (keep) mc_ = std::move(job);
  // Drawn if still wanted; otherwise ShowChosen starts what is wanted now.
  // "Samples" keeps the list's row of the analysis left: it stays shown.
  if (MonteCarloCheck->isChecked() && !samplesShown_ && Analyses->currentRow() > kAllRow) {
    ShowChosen();
  }
}

// Shows the intersections of the whole run. The cloud paints the points itself; the series added
// here only make legend entries. Drawn() holds positions in the results, so its size counts the
// intersections shown and the rest of the results are named in the note as missing.
void PtDiagram::DrawAll() {
  QChart* chart = Chart();
  // ShowChosen() has done this already, but the ellipse box calls this method directly, and its
  // legend entries would pile up.
  chart->removeAllSeries();
  const std::size_t drawn = cloud_->Drawn().size();
  const bool ellipses = cloud_->EllipsesShown();
  chart->setTitle(QStringLiteral("<b>All analyses</b>: %1")
                      .arg(QString::fromStdString(Counted(static_cast<long long>(drawn),
                                                          "intersection", "intersections"))));

  // The legend says what the marks mean; the points themselves are painted.
  std::size_t warned = 0, flagged = 0;
  for (int i : cloud_->Drawn()) {
    const plot::Flags f = plot::AnalysisFlags((*results_)[std::size_t(i)]);
    warned += f.warned;
    // An intersection that is both extrapolated and poorly fitted counts once here, and it may
    // count among the warned as well.
    flagged += f.extrapolated || f.poorFit;
  }
  // With samples the colours tell them apart. Without them one entry stands for the filled points,
  // and it is left out when every point drawn is a warned one.
  if (!sampleNames_.empty()) {
    // One entry per sample; "other samples (N)" shares the last colour.
    for (std::size_t g = 0; g < sampleNames_.size(); ++g) {
      const QColor colour = SampleColour(int(g));
      AddLegendEntry(chart, LabelText(sampleNames_[g]), colour, colour);
    }
  } else if (drawn > warned) {
    AddLegendEntry(chart, QStringLiteral("Intersection"), kIntersectionColour, kIntersectionColour);
  }
  if (warned > 0) {
    AddLegendEntry(chart, QStringLiteral("Formula warned (masked)"), Qt::white, kWarnedColour);
  }
  if (ellipses && drawn > 0) {
    // With samples, each ellipse has its sample's colour.
    AddLegendEntry(chart, EllipseLegend(), Qt::transparent,
                   sampleNames_.empty() ? kIntersectionColour : QColor(Qt::darkGray), true);
  }
  ApplyAxes(xAxis_, yAxis_, plot::FitIntersections(*results_));
  cloud_->show();
  cloud_->AreaChanged();

  QStringList note, info;
  if (drawn == 0) {
    note << QStringLiteral("Nothing to draw");
  } else {
    QStringList missing;
    // Stops after 20 names so that the note stays short. With 25 analyses lacking an intersection,
    // 20 are named and the line ends with "and 5 more".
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
                  .arg(plot::FitLimit(), 0, 'f', 2)
                  .arg(flagged);
    }
    if (MonteCarloCheck->isChecked()) {
      info << QStringLiteral("Monte Carlo check: choose an analysis in the list");
    }
    if (!ellipses) {
      note << QStringLiteral("Ellipses not drawn for so many analyses; tick the box to draw them");
    }
  }
  SetNote(note, info);
}

// --- the cross-checks --------------------------------------------------------

const plot::CrossCheckPlot* PtDiagram::CrossChecksShown() const {
  // The stored cross-checks may belong to an analysis shown earlier; crossChecksDrawn_ says
  // whether they are on the chart now.
  return crossChecksDrawn_ && crossChecks_ ? &crossChecks_->plot : nullptr;
}

const CrossCheckResult* PtDiagram::CrossCheckResultShown() const {
  return crossChecksDrawn_ && crossChecks_ ? &crossChecks_->result : nullptr;
}

const plot::CrossCheckPlot& PtDiagram::CrossChecksForAxes() const {
  // The method returns a reference, so an empty plot that lives as long as the program stands for
  // nothing shown.
  static const plot::CrossCheckPlot none;
  const plot::CrossCheckPlot* shown = CrossChecksShown();
  return shown ? *shown : none;
}

// Returns the cross-checks of one analysis, or null when the box is unticked, the details are
// missing or the evaluation fails. The last one evaluated is kept and used again while the details
// and the index are the same, so a redraw does not repeat the work. The pointer returned is good
// until another analysis takes its place.
const plot::CrossCheckPlot* PtDiagram::CrossChecksFor(int index, QStringList& note,
                                                      QStringList& info) {
  crossChecksDrawn_ = false;
  if (!CrossChecksCheck->isChecked()) return nullptr;
  if (!details_) {
    note << QStringLiteral("Cross-checks: the run's inputs are not at hand");
    return nullptr;
  }
  if (!(crossChecks_ && crossChecks_->details == details_ && crossChecks_->index == index)) {
    // Built aside and moved in only when complete, so that a failure cannot leave a half-filled
    // entry that the test above would accept.
    auto shown = std::make_unique<CrossChecks>();
    shown->details = details_;
    shown->index = index;
    try {
      // As the results table's --cross-check columns: the same inputs, the
      // same calibration, the table's paired minerals.
      const std::size_t i = std::size_t(index);
      const AnalysisResult base = EvaluateAgain(*details_, i);
      shown->result = CrossCheckOf(details_->inputs[i], base,
                                   details_->fromTable ? &details_->origins[i] : nullptr);
    } catch (...) {
      note << QStringLiteral("Cross-checks: failed");
      crossChecks_.reset();
      return nullptr;
    }
    shown->plot = plot::BuildCrossChecks(shown->result);
    crossChecks_ = std::move(shown);
  }
  crossChecksDrawn_ = true;
  const plot::CrossCheckPlot& plot = crossChecks_->plot;
  QStringList outside, none;
  for (const plot::CrossCheckCurve& c : plot.curves) {
    if (!c.hasPoint) {
      none << QString::fromStdString(c.legend);
    } else if (!c.pointInRange) {
      const std::string& why = crossChecks_->result[c.key].rangeNote;
      outside << QString::fromStdString(c.legend) +
                     (why.empty() ? QString() : QStringLiteral(" (") +
                                                    QString::fromStdString(why) +
                                                    QLatin1Char(')'));
    }
  }
  info << QStringLiteral("Cross-checks: dashed outside their calibrated range; bands ±1 "
                         "calibration sd where one is quoted; marks where each was evaluated, "
                         "hollow outside its range");
  if (!outside.isEmpty()) {
    info << QStringLiteral("Cross-checks outside their range where evaluated: ") +
                outside.join(QStringLiteral("; "));
  }
  if (!none.isEmpty()) {
    info << QStringLiteral("Cross-checks without a value: ") + none.join(QStringLiteral(", "));
  }
  return &plot;
}

// Gives the tooltip of a cross-check's mark or line from the key kept as a property of the series.
// The key kCrossCheckCount, one past the curves, stands for the garnet-free text. A property that
// is not set would read as key 0, so the callers test isValid() first.
QString PtDiagram::CrossCheckHover(const QAbstractSeries* series, QPointF value,
                                   bool mark) const {
  const CrossCheckResult* r = CrossCheckResultShown();
  const plot::CrossCheckPlot* plot = CrossChecksShown();
  if (!r || !plot) return {};
  const int key =
      series->property(mark ? kCrossCheckMarkProperty : kCrossCheckLineProperty).toInt();
  if (key < 0 || key > kCrossCheckCount) return {};
  if (key == kCrossCheckCount) return QString::fromStdString(plot->garnetFreeText);
  if (mark) return QString::fromStdString(plot->curves[std::size_t(key)].text);
  return QString::fromStdString(plot::CrossCheckLineText(*r, static_cast<CrossCheckKey>(key),
                                                         {value.x(), value.y()}));
}

// Fits the axes again for the view shown, without redrawing it. samplesShown_ is asked first,
// because the list keeps its current row while the samples are on the chart.
void PtDiagram::ResetZoom() {
  const int row = Analyses->currentRow();
  if (samplesShown_) {
    ApplyAxes(xAxis_, yAxis_, plot::FitSamples(*results_, sampleMarks_));
  } else if (row > kAllRow && row <= int(results_->size())) {
    ApplyAxes(xAxis_, yAxis_,
              plot::FitAnalysis(plot::BuildAnalysis((*results_)[std::size_t(row - 1)]),
                                mcDrawn_ ? plot::MonteCarloContour(mc_->result)
                                         : plot::Polyline(),
                                CrossChecksForAxes()));
  } else {
    ApplyAxes(xAxis_, yAxis_, plot::FitIntersections(*results_));
  }
}

// An index outside the results, such as the -1 of a miss, gives an empty text, which ShowValues()
// takes as nothing to show.
QString PtDiagram::PointText(int index) const {
  if (index < 0 || std::size_t(index) >= results_->size()) return {};
  const AnalysisSummary& a = (*results_)[std::size_t(index)];
  QString text = AnalysisName(a, index) + QLatin1Char('\n') + IntersectionValues(a);
  const QString flags = FlagText(a);
  if (!flags.isEmpty()) text += QLatin1Char('\n') + flags;
  if (plot::Warned(a)) text += QLatin1Char('\n') + WarningNote(a);
  return text;
}

// The cloud is hidden in the other two views; its points must not be picked there, so the answer
// is then -1.
int PtDiagram::AnalysisAt(QPoint viewPosition) const {
  if (!cloud_->isVisible()) return -1;
  return cloud_->Nearest(Chart()->mapFromScene(ChartView->mapToScene(viewPosition)), kPickRadius);
}

// Gives the text for a view position in whichever view is shown, empty when nothing is near. The
// samples and the cloud have their own search; for one analysis the series of the chart are
// searched here, in pixels.
QString PtDiagram::HoverText(QPoint viewPosition) const {
  if (samplesShown_) return SampleTooltip(SampleAtView(viewPosition));
  if (cloud_->isVisible()) return PointText(AnalysisAt(viewPosition));
  const int row = Analyses->currentRow();
  if (row <= kAllRow || row > int(results_->size())) return {};
  const int index = row - 1;
  const AnalysisSummary& a = (*results_)[std::size_t(index)];
  QChart* chart = Chart();
  const QPointF at = chart->mapFromScene(ChartView->mapToScene(viewPosition));
  if (!chart->plotArea().contains(at)) return {};

  // The intersection first, then the nearest point of a line within reach
  // of the mouse (on the line between two points, the nearer of them).
  auto squared = [](QPointF d) { return d.x() * d.x() + d.y() * d.y(); };
  const double reach = kPickRadius * kPickRadius;
  double best = reach;
  const QXYSeries* bestSeries = nullptr;
  QPointF bestValue;
  for (QAbstractSeries* series : chart->series()) {
    const auto* xy = qobject_cast<const QXYSeries*>(series);
    if (!xy || xy->count() == 0) continue;
    // A point within reach returns at once, whatever line lies nearer and wherever it stands among
    // the series. Only the first point is tested, as such a series is taken to hold one mark.
    if (qobject_cast<const QScatterSeries*>(xy)) {
      // The intersection's point, or a cross-check's mark.
      if (squared(chart->mapToPosition(xy->at(0), series) - at) <= reach) {
        if (series->property(kCrossCheckMarkProperty).isValid()) {
          return CrossCheckHover(series, xy->at(0), true);
        }
        return PointText(index);
      }
      continue;
    }
    QPointF previous;
    for (int i = 0; i < xy->count(); ++i) {
      const QPointF p = chart->mapToPosition(xy->at(i), series);
      double distance = squared(p - at);
      QPointF value = xy->at(i);
      if (i > 0) {
        const QPointF d = p - previous;
        const double length = squared(d);
        // The nearest place on the segment, as a fraction of its length. From (0, 0) to (10, 0)
        // with the mouse at (4, 3), t is 40 / 100 = 0.4, the nearest place is (4, 0) and the
        // squared distance 9, within the reach of 36. Below 0.5, the value of the earlier point is
        // reported. Two equal points have length 0, where t = 0 avoids the division.
        const double t = length > 0 ? std::clamp(QPointF::dotProduct(at - previous, d) / length,
                                                 0.0, 1.0)
                                    : 0.0;
        const double toSegment = squared(previous + t * d - at);
        if (toSegment < distance) {
          distance = toSegment;
          value = t < 0.5 ? xy->at(i - 1) : xy->at(i);
        }
      }
      if (distance <= best) {
        best = distance;
        bestSeries = xy;
        bestValue = value;
      }
      previous = p;
    }
  }
  if (!bestSeries) return {};
  // A cross-check line is read at the mouse's own temperature and pressure, not at the nearest
  // stored point.
  if (bestSeries->property(kCrossCheckLineProperty).isValid()) {
    return CrossCheckHover(bestSeries, chart->mapToValue(at), false);
  }
  const QString name = bestSeries->name();
  // The contours are recognised by their legend names, so the series have to be named by these
  // same functions. For them the standard deviations are shown, since a single point of an outline
  // says little.
  if (name == EllipseLegend()) {
    return name + QStringLiteral(" of the intersection\nsd T %1 °C, sd P %2 kbar")
                      .arg(a.cross.crossSdT, 0, 'f', 0)
                      .arg(a.cross.crossSdP, 0, 'f', 2);
  }
  if (name == UnscaledEllipseLegend() && MonteCarloShown()) {
    return name + QStringLiteral("\nsd T %1 °C, sd P %2 kbar")
                      .arg(MonteCarloShown()->crossSdTUnscaled, 0, 'f', 0)
                      .arg(MonteCarloShown()->crossSdPUnscaled, 0, 'f', 2);
  }
  if (name == MonteCarloContourLegend() && MonteCarloShown()) {
    return name + QStringLiteral("\nsd T %1 °C, sd P %2 kbar")
                      .arg(MonteCarloShown()->crossT.sd, 0, 'f', 0)
                      .arg(MonteCarloShown()->crossP.sd, 0, 'f', 2);
  }
  return name + QLatin1Char('\n') + Degrees(bestValue.x()) + QStringLiteral(", ") +
         Kbar(bestValue.y());
}

// Marks an intersection in the cloud and selects its entry in the list. A click that hits nothing
// passes -1, which goes to the cloud and leaves the list's selection as it is.
void PtDiagram::Mark(int index) {
  marked_ = index;
  cloud_->SetMarked(index);
  if (index < 0) return;
  // Selected in the list without leaving "All analyses": the chart stays.
  QListWidgetItem* item = Analyses->item(index + 1);
  if (!item) return;
  const QSignalBlocker blocker(Analyses);
  // The current row stays on "All analyses" while the selection moves to the marked entry. With
  // NoUpdate and the signals blocked, currentRowChanged does not reach ShowChosen(), which would
  // switch to the single analysis.
  Analyses->setCurrentRow(kAllRow, QItemSelectionModel::NoUpdate);
  Analyses->clearSelection();
  item->setSelected(true);
  Analyses->scrollToItem(item);
}

// Warnings and plain remarks go to separate labels, and an empty one is hidden so that it takes no
// room above the chart.
void PtDiagram::SetNote(const QStringList& warnings, const QStringList& info) {
  Note->setText(warnings.join('\n'));
  Note->setVisible(!warnings.isEmpty());
  InfoNote->setText(info.join('\n'));
  InfoNote->setVisible(!info.isEmpty());
}

void PtDiagram::PlaceWithin(const QRect& available, const QRect& owner, const QMargins& frame) {
  // The window with its frame inside the area; move() places the frame.
  resize(std::min(width(), available.width() - frame.left() - frame.right()),
         std::min(height(), available.height() - frame.top() - frame.bottom()));
  const int frameWidth = width() + frame.left() + frame.right();
  const int frameHeight = height() + frame.top() + frame.bottom();
  QPoint at(owner.right() + 16, owner.top() - frame.top());
  // right() is the last pixel inside, hence the + 1. On an area from 0 to 1919, a window 1040 wide
  // beside an owner that ends at 1500 would start at 1516; the limit is 1920 - 1040 = 880, so it
  // starts there and covers part of the owner. The outer max() keeps the left edge in view if the
  // window is wider than the area.
  at.setX(std::max(available.left(), std::min(at.x(), available.right() + 1 - frameWidth)));
  at.setY(std::max(available.top(), std::min(at.y(), available.bottom() + 1 - frameHeight)));
  move(at);
}

}  // namespace pelorix
