// The P–T diagram window: the analyses of the latest run on the left, on the
// right the chart of the chosen analysis (thermometer, barometers, average
// pressure and their intersection) or of every analysis' intersection.
#pragma once

#include <QChartView>
#include <QElapsedTimer>
#include <QList>
#include <QPointF>
#include <QString>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/figure_dialog.h"
#include "app/session.h"
#include "calc/analysis.h"
#include "calc/crosscheck.h"
#include "calc/monte_carlo.h"
#include "plot/crosscheck_plot.h"
#include "plot/plot_model.h"
#include "report/origin.h"

class QChart;
class QCheckBox;
class QFileDialog;
class QLabel;
class QListWidget;
class QPainter;
class QProgressBar;
class QPushButton;
class QRubberBand;
class QSpinBox;
class QThread;
class QTreeWidget;
class QTreeWidgetItem;
class QValueAxis;
class QAbstractSeries;

namespace pelorix {

class IntersectionCloud;
class PointsItem;

// The Monte Carlo check's default number of samples, and how many of its
// intersections are drawn.
constexpr int kMonteCarloDefaultSamples = 2000;
constexpr int kMonteCarloDrawn = 3000;

// The k-sigma ellipse of a 2 x 2 covariance [[varX, covXY], [covXY, varY]]
// around `centre`, as a closed curve of `segments` + 1 points (the last is the
// first again). Empty when a value is not finite or the covariance is not
// positive definite.
QList<QPointF> CovarianceEllipse(QPointF centre, double varX, double covXY, double varY,
                                 double k = 2, int segments = 72);

// The image formats Save Image writes, by the file name's extension: "png",
// "svg" or "pdf" (a vector page of the figure's size), for a name filter such
// as "PDF document (*.pdf)" or a file name; "png" for any other.
QString ImageSuffix(const QString& filterOrName);

// How an analysis is named in the list and the chart: its label as text, or
// "(analysis N)" when the label is blank (`index` counts from 0).
QString AnalysisName(const AnalysisSummary& analysis, int index);

// The chart view of the diagram: a drag draws a rubber band and zooms to it,
// a click asks what lies there. The mouse over a value shows it in a tooltip
// that stays until the mouse leaves it; elsewhere a pause shows the view's
// own hint.
class PlotView : public QChartView {
  Q_OBJECT

 public:
  explicit PlotView(QChart* chart);
  // What lies at a position of the view, as its tooltip says it; empty for
  // nothing.
  void SetHoverText(std::function<QString(QPoint viewPosition)> hoverText);

 signals:
  void ZoomTo(QRectF valueRect);      // T and P of the band's corners
  void Clicked(QPointF chartPosition);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  bool viewportEvent(QEvent* event) override;

 private:
  // Shows the values at `at` (or, with `hint`, the view's hint where there
  // are none); false when there was nothing to show.
  bool ShowValues(QPoint at, QPoint global, bool hint);

  QRubberBand* band_;
  QPoint origin_;
  bool pressed_ = false;
  bool valuesShown_ = false;
  std::function<QString(QPoint)> hoverText_;
};

class PtDiagram : public QWidget {
  Q_OBJECT

 public:
  // A window of its own; the parent only owns it.
  explicit PtDiagram(QWidget* parent = nullptr);
  ~PtDiagram() override;

  QListWidget* Analyses;    // "All analyses", then one entry per analysis
  // A table's samples: "Samples", under it each sample with its analyses;
  // hidden for a run without samples.
  QTreeWidget* Samples;
  QLabel* Note;             // formula warnings, values left out; hidden when empty
  QLabel* InfoNote;         // what is no warning: the Monte Carlo check under way, its
                            // agreement; hidden when empty
  PlotView* ChartView;
  QCheckBox* ShowEllipses;  // the ellipses of "All analyses" (shown by default for few)
  QCheckBox* MonteCarloCheck;  // the Monte Carlo cloud of the analysis shown
  QSpinBox* MonteCarloSamples;
  // The cross-check calibrations on the chart of the analysis shown; disabled
  // in "All analyses" and "Samples".
  QCheckBox* CrossChecksCheck;
  QPushButton* MonteCarloStop;  // stops the check under way (Esc); shown while it runs
  QPushButton* ResetZoomButton;
  QPushButton* SaveTableButton;
  QPushButton* SaveImageButton;
  QPushButton* CopyFigureButton;
  FigureDialog* FigureOptions;  // asked by Save Image: size, type size, notes
  QFileDialog* ImageDialog;
  // The figure Save Image writes and Copy Figure copies: the latest choice
  // in FigureOptions.
  FigureSettings Figure;
  QFileDialog* TableDialog;
  // Below the buttons, while Save Table's Save goes on in the background
  // (after the owner's delay): its progress and Cancel; then the note of
  // what became of the file, until the next Run or Save.
  QProgressBar* SaveProgress;
  QPushButton* SaveCancelButton;
  QLabel* SaveNote;

  // Shows a run's analyses, keeping the chosen entry when the new list has it.
  // The run's input names it in the table and is never written; its details
  // give the samples (a colour each in "All analyses") and the inputs (the
  // Monte Carlo check).
  void SetResults(const RunResults& results);
  // Analyses without an input or details.
  void SetResults(const std::vector<AnalysisSummary>& results);
  const std::vector<AnalysisSummary>& Results() const { return *results_; }
  QChart* Chart() const;
  // The intersections "All analyses" paints, as indices of Results().
  const std::vector<int>& AllDrawn() const;
  bool AllEllipsesShown() const;
  // The samples' legend entries of "All analyses" (none for a text input).
  const std::vector<std::string>& SampleNames() const { return sampleNames_; }
  // The Monte Carlo check drawn for the analysis shown, or null; while it
  // runs, MonteCarloRunning() is true.
  const MonteCarloResult* MonteCarloShown() const;
  bool MonteCarloRunning() const { return mcThread_ != nullptr; }
  // The Monte Carlo intersections painted.
  const std::vector<plot::Point>& MonteCarloCloud() const;
  // Stops the Monte Carlo check under way: the note says how far it came,
  // and it runs again when its number of samples changes or it is ticked
  // again.
  void StopMonteCarlo();

  // The cross-checks drawn for the analysis shown (CrossChecksCheck), or
  // null: their plot and the values it was built from.
  const plot::CrossCheckPlot* CrossChecksShown() const;
  const CrossCheckResult* CrossCheckResultShown() const;

  // "Samples" is shown: every sample's point and ellipse, its analyses faint
  // behind; SampleChosen() the sample chosen in the tree (-1: none).
  bool SamplesShown() const { return samplesShown_; }
  int SampleChosen() const { return chosenSample_; }
  // The marks of the run's samples, in the order of RunDetails::samples.
  const std::vector<plot::SampleMark>& SampleMarks() const { return sampleMarks_; }
  // How each sample is drawn beside the chosen one (plot::EmphasisOf), in
  // the same order; empty when "Samples" is not shown.
  const std::vector<plot::SampleEmphasis>& SampleEmphases() const { return sampleEmphasis_; }
  // A sample's tooltip (plot::SampleText); the sample painted at a position
  // of the chart view, or -1.
  QString SampleTooltip(int sample) const;
  int SampleAtView(QPoint viewPosition) const;

  // The analysis marked by a click in "All analyses"; -1 for none.
  int Marked() const { return marked_; }
  // What a pause over an intersection shows: its name, values and flags.
  QString PointText(int index) const;
  // The analysis whose intersection is painted at a position of the chart
  // view, or -1.
  int AnalysisAt(QPoint viewPosition) const;
  // What the tooltip at a position of the chart view says: an intersection's
  // PointText, or the name and values of the point of a line nearest to it;
  // empty where nothing is drawn.
  QString HoverText(QPoint viewPosition) const;

  // Writes the figure (the chart as shown at the figure's width and height
  // in mm, the notes above it, lengthening the figure, unless left out) at
  // the figure's type size in points: SVG when
  // the name ends in ".svg" (any case), PDF for ".pdf", otherwise PNG at
  // kFigureDpi. Returns whether the file was written.
  bool SaveImage(const QString& path) const { return SaveImage(path, Figure); }
  bool SaveImage(const QString& path, const FigureSettings& figure) const;
  // The figure as its PNG holds it: FigurePixels of its size (the notes'
  // height included), kFigureDpi stated as dots per metre.
  QImage FigureImage(const FigureSettings& figure) const;
  QByteArray FigureSvg(const FigureSettings& figure) const;
  // Puts the figure on the clipboard as an image, and as SVG for programs
  // that take vector graphics.
  void CopyFigure(const FigureSettings& figure) const;
  // Saves the results table (the batch command's CSV), never over the run's
  // input; errors raise IoError. Without a table writer it is written here
  // and now. The window's table writer starts its Save in the background (its
  // run of the plan with the table), which shows here through the calls
  // below; the table has the Monte Carlo columns while the check is on, of
  // as many draws as the check takes.
  void SaveTable(const QString& path) const;
  using TableWriter = std::function<void(const std::string& path, long monteCarloSamples)>;
  void SetTableWriter(TableWriter writer) { tableWriter_ = std::move(writer); }
  // The owner's Run or Save is under way (busy) or has ended: Save Table is
  // refused meanwhile, as the owner's Run and Save… are; when one begins,
  // the note of the last Save Table goes.
  void SetBackground(bool busy);
  // Save Table's Save under way: its progress (per thousand; the text as
  // the owner's progress bar says it) with its Cancel.
  void ShowSaveProgress(const QString& text, int permille);
  // Save Table's Save has ended: its progress goes and the note says what
  // became of the file ("Saved rock_results.csv"; empty for none, as after
  // an error, which has its dialog).
  void SaveEnded(const QString& note);

  // Sizes and moves the window to lie, with its frame, within the screen's
  // available area, beside its owner where there is room.
  void PlaceWithin(const QRect& available, const QRect& owner,
                   const QMargins& frame = QMargins(4, 40, 4, 4));

 signals:
  // The note shows the samples of the Monte Carlo check drawn so far.
  void MonteCarloProgressShown(long done, long total);
  // Cancel of Save Table's Save was clicked: the owner stops its Save.
  void SaveCancelClicked();

 public slots:
  // Asks for the figure's size, type size and notes, then for a file name,
  // and saves the image there (or copies it).
  void SaveImageClick();
  void CopyFigureClick();
  // Asks for a file name and saves the results table there; nothing while
  // the owner's Run or Save is under way.
  void SaveTableClick();
  // The axes fitted to what is drawn, as before any zoom.
  void ResetZoom();

 private:
  void ShowChosen();
  // The tree's choice: "Samples" or a sample draws the samples, an analysis
  // is chosen in the list.
  void ShowChosenSample(QTreeWidgetItem* item);
  void FillSamples();
  void DrawSamples(int chosen);
  void DrawAnalysis(const AnalysisSummary& analysis, int index);
  void DrawAll();
  // The Monte Carlo check of the analysis shown: drawn when its result is
  // at hand, else started on a worker thread; its lines for the note.
  void DrawMonteCarlo(int index, const AnalysisSummary& a, QStringList& warnings,
                      QStringList& info);
  void StartMonteCarlo(int index, long samples);
  // No analysis is shown ("All analyses", "Samples"): the check under way
  // gives way, as it does to another analysis, and leaves nothing.
  void GiveUpMonteCarlo();
  // The cross-checks of the analysis shown, evaluated again from the run's
  // details as the results table has them (CrossCheckOf); null, with the
  // reason in the note, when they cannot be; their lines for the note.
  const plot::CrossCheckPlot* CrossChecksFor(int index, QStringList& warnings, QStringList& info);
  // The plot drawn, or an empty one (no marks) when none is.
  const plot::CrossCheckPlot& CrossChecksForAxes() const;
  QString CrossCheckHover(const QAbstractSeries* series, QPointF value, bool mark) const;
  void MonteCarloEnded();
  // The note's line of the check under way, "Monte Carlo check: 1,024 of
  // 2,000 samples drawn…", made current with the count its threads tell.
  static QString MonteCarloUnderWay(long done, long total);
  void ShowMonteCarloProgress();
  // Warnings in the note's colour, the rest in the text's.
  void SetNote(const QStringList& warnings, const QStringList& info = {});
  void Mark(int index);
  // The figure's size in the units the chart is laid out in: pixels of the
  // screen's resolution, LayoutDpi() to the inch.
  double LayoutDpi() const;
  QSizeF FigureSize(const FigureSettings& figure) const;
  // The notes' height above the chart in those units (0 without them), and
  // the figure's whole height in mm: the chart's and the notes'.
  double NotesHeight(const FigureSettings& figure) const;
  double FigureHeightMm(const FigureSettings& figure) const;
  // Paints the figure at FigureSize() on a device of LayoutDpi(): the chart
  // is laid out at the figure's size and type size meanwhile.
  void PaintFigure(QPainter& painter, const FigureSettings& figure) const;

  QValueAxis* xAxis_;
  QValueAxis* yAxis_;
  IntersectionCloud* cloud_;
  PointsItem* mcCloud_;
  RunResults run_;
  // The run's analyses and their details (null when they do not match).
  std::shared_ptr<const std::vector<AnalysisSummary>> results_;
  std::shared_ptr<const RunDetails> details_;
  std::vector<std::string> sampleNames_;
  int marked_ = -1;

  // The Monte Carlo run under way and the latest result: for which details,
  // analysis and number of samples.
  struct MonteCarloJob {
    std::shared_ptr<const RunDetails> details;
    int index = -1;
    long samples = 0;
    MonteCarloResult result;
    bool ok = false;
    // The samples drawn, told by the sampling threads; set to stop them,
    // stopped when Stop did (rather than a newer choice).
    std::atomic<long> done{0};
    std::atomic<bool> cancel{false};
    bool stopped = false;
    QElapsedTimer clock;  // started with the sampling
    qint64 toldMs = -1000;  // when the window was last told the count, by that clock
  };
  QString mcUnderWay_;  // the note's line of the check under way, as shown
  QThread* mcThread_ = nullptr;
  TableWriter tableWriter_;
  bool busy_ = false;  // SetBackground
  std::shared_ptr<MonteCarloJob> mcRunning_;
  std::shared_ptr<const MonteCarloJob> mc_;
  bool mcDrawn_ = false;

  // The cross-checks evaluated for which details and analysis, and whether
  // they are drawn.
  struct CrossChecks {
    std::shared_ptr<const RunDetails> details;
    int index = -1;
    CrossCheckResult result;
    plot::CrossCheckPlot plot;
  };
  std::unique_ptr<CrossChecks> crossChecks_;
  bool crossChecksDrawn_ = false;

  // "Samples": the analyses painted faint, each sample's mark and colour.
  PointsItem* faint_;
  std::vector<plot::SampleMark> sampleMarks_;
  std::vector<plot::SampleEmphasis> sampleEmphasis_;
  std::vector<int> sampleGroupOf_;
  std::vector<std::string> sampleGroupNames_;
  bool samplesShown_ = false;
  int chosenSample_ = -1;
};

}  // namespace pelorix
