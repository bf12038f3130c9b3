// The window driven as a user drives it: clicks and keys through the
// application object, the real file dialogs, the error dialog.
#include <QApplication>
#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineEdit>
#include <QLineSeries>
#include <QMenu>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QMimeData>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScatterSeries>
#include <QSpinBox>
#include <QUrl>
#include <QStandardPaths>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolTip>
#include <QTreeWidget>
#include <QValueAxis>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QXmlStreamReader>
#include <QtTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "app/application.h"
#include "app/chart_builder.h"
#include "app/figure_dialog.h"
#include "app/main_window.h"
#include "app/options_dialog.h"
#include "app/pt_diagram.h"
#include "app/report_view.h"
#include "run/run.h"
#include "run/state.h"

using pelorix::FigureDialog;
using pelorix::FigureSettings;
using pelorix::PtDiagram;
using pelorix::MainWindow;
using pelorix::OptionsDialog;
using pelorix::OptionValues;
using pelorix::SavedOutput;

namespace {

// True when a descriptor of this process refers to the file at path: a run
// that ended, well or not, leaves its input and report closed.
bool HoldsOpen(const QString& path) {
  const QString target = QFileInfo(path).canonicalFilePath();
  const QDir fds(QStringLiteral("/proc/self/fd"));
  for (const QString& fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
    const QString link = QFileInfo(fds.filePath(fd)).symLinkTarget();
    if (!target.isEmpty() && link == target) return true;
  }
  return false;
}

const QByteArray kBanner = "This program calculates Garnet-Hornblende-plagioclase pressures";
// What the error dialog shows for the "abc" that replaces 9.8 in "hbl core 1".
const QString kBadInputMessage =
    "bad.txt: Invalid input (code 106) at line 3, column 28, analysis \"hbl core 1\": \"abc\" "
    "is not a number";
const QByteArray kAnalysis =
    "42.1 1.3 13.2 0 0 16.4 0.3 9.8 11.5 1.7 0.8\n0.14 0.24 0.60 0.74\n";

// An input of the program: the oxide header, one analysis per label, the end line.
QByteArray Input(const QList<QByteArray>& labels) {
  QByteArray text = "SiO2 TiO2 Al2O3 Cr2O3 Fe2O3 FeO MnO MgO CaO Na2O K2O\n";
  for (const QByteArray& label : labels) text += label + "\n" + kAnalysis;
  return text + "*end of data\n";
}

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return "<missing>";
  return file.readAll();
}

// Types the path into the dialog's file-name field, which has the focus while
// the dialog is up, and accepts: the dialog's own checks then run.
void Choose(QFileDialog* dialog, const QString& path) {
  auto* name = qobject_cast<QLineEdit*>(dialog->focusWidget());
  if (!name) qFatal("the file dialog's name field has no focus");
  name->setText(path);
  static_cast<QDialog*>(dialog)->accept();
}

bool WriteAll(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QStringList ListTexts(const QListWidget* list) {
  QStringList texts;
  for (int i = 0; i < list->count(); ++i) texts << list->item(i)->text();
  return texts;
}

// Every point the chart was given, the bands' bounds included.
QList<QPointF> ChartPoints(const QChart* chart) {
  QList<QPointF> points;
  for (QAbstractSeries* series : chart->series()) {
    if (auto* xy = qobject_cast<QXYSeries*>(series)) points += xy->points();
    if (auto* area = qobject_cast<QAreaSeries*>(series)) {
      points += area->upperSeries()->points();
      if (area->lowerSeries()) points += area->lowerSeries()->points();
    }
  }
  return points;
}

// The chart's series of that name.
QList<QAbstractSeries*> Named(const QChart* chart, const QString& name) {
  QList<QAbstractSeries*> found;
  for (QAbstractSeries* series : chart->series()) {
    if (series->name() == name) found << series;
  }
  return found;
}

// The texts the legend shows, once the chart has been laid out.
QStringList LegendTexts(const QChart* chart) {
  QCoreApplication::processEvents();
  QStringList texts;
  for (QLegendMarker* marker : chart->legend()->markers()) {
    if (marker->isVisible()) texts << marker->label();
  }
  return texts;
}

QValueAxis* Axis(const QChart* chart, Qt::Orientation orientation) {
  return qobject_cast<QValueAxis*>(chart->axes(orientation).value(0));
}

// (T - T0, P - P0) C^-1 (T - T0, P - P0)^T for the 2 x 2 covariance C.
double QuadraticForm(QPointF d, double varX, double covXY, double varY) {
  const double det = varX * varY - covXY * covXY;
  return (varY * d.x() * d.x() - 2 * covXY * d.x() * d.y() + varX * d.y() * d.y()) / det;
}

// The heading and the list of the notice dialog.
QString NoticeHeading(const QDialog* notice) {
  const auto* heading = notice->findChild<QLabel*>("NoticeHeading");
  return heading ? heading->text() : QString("<no heading>");
}
QString NoticeText(const QDialog* notice) {
  const auto* text = notice->findChild<QPlainTextEdit*>("NoticeText");
  return text ? text->toPlainText() : QString("<no text>");
}

QString Describe(const QWidget* widget) {
  const QRect r = widget->geometry();
  return QString("%1 at %2,%3 %4x%5")
      .arg(widget->objectName())
      .arg(r.x())
      .arg(r.y())
      .arg(r.width())
      .arg(r.height());
}

// The window's layout at whatever size it has: the strip across the top at
// `stripHeight`, the memo filling everything below it, the buttons and labels
// inside the strip and the window, no button over another or over a label, the
// title above its subtitle and both between the left and the right buttons.
// Check QTest::currentTestFailed() after it.
void CheckLayout(const MainWindow& f, int stripHeight) {
  const QRect window = f.rect();
  const QRect strip = f.Strip->geometry();
  QCOMPARE(strip.topLeft(), window.topLeft());
  QCOMPARE(strip.width(), window.width());
  QCOMPARE(strip.height(), stripHeight);

  // The memo down to the bottom, or to the row of the progress or the note.
  const QRect memo = f.ReportMemo->geometry();
  QCOMPARE(memo.topLeft(), QPoint(window.left(), strip.bottom() + 1));
  QCOMPARE(memo.width(), window.width());
  const QList<const QWidget*> statusRow = {f.Progress, f.CancelButton, f.StatusNote};
  bool status = false;
  for (const QWidget* part : statusRow) {
    if (!part->isVisible()) continue;
    status = true;
    QVERIFY2(part->geometry().top() > memo.bottom() && window.contains(part->geometry()),
             qPrintable(Describe(part)));
  }
  if (!status) QCOMPARE(memo.bottom(), window.bottom());
  QVERIFY2(memo.height() > strip.height(), qPrintable(Describe(f.ReportMemo)));

  const QList<const QWidget*> buttons = {f.RunButton, f.CloseButton, f.PlotButton, f.SaveAsButton};
  const QList<const QWidget*> labels = {f.Title, f.Subtitle};
  for (const QWidget* part : buttons + labels) {
    QVERIFY2(strip.contains(part->geometry()), qPrintable(Describe(part)));
    QVERIFY2(window.contains(part->geometry()), qPrintable(Describe(part)));
  }
  for (const QWidget* button : buttons) {
    for (const QWidget* other : buttons + labels) {
      if (other == button) continue;
      QVERIFY2(!button->geometry().intersects(other->geometry()),
               qPrintable(Describe(button) + " overlaps " + Describe(other)));
    }
  }

  // Run and Close at the left, Plot and Save As at the right, in that order.
  QVERIFY(f.RunButton->geometry().right() < f.CloseButton->geometry().left());
  QVERIFY(f.CloseButton->geometry().right() < f.PlotButton->geometry().left());
  QVERIFY(f.PlotButton->geometry().right() < f.SaveAsButton->geometry().left());
  for (const QWidget* label : labels) {
    QVERIFY2(label->geometry().left() > f.CloseButton->geometry().right() &&
                 label->geometry().right() < f.PlotButton->geometry().left(),
             qPrintable(Describe(label)));
  }
  // The title stands above the subtitle, centred over it.
  QVERIFY(f.Title->geometry().top() < f.Subtitle->geometry().top());
  QVERIFY(f.Title->geometry().center().y() < f.Subtitle->geometry().center().y());
  QVERIFY2(f.Subtitle->geometry().left() <= f.Title->geometry().center().x() &&
               f.Title->geometry().center().x() <= f.Subtitle->geometry().right(),
           qPrintable(Describe(f.Title) + ", " + Describe(f.Subtitle)));
}

}  // namespace

class WindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void startState();
  void stripAndMemoFollowTheWindowSize();
  void enterRunsRunExceptInTheMemo();
  void enterAfterARunRunsAgain();
  void reportFitsTheDefaultSizeWithoutWrapping();
  void startScreenSaysWhatPelorixComputesAndOpensAnExample();
  void runShowsTheReport();
  void cancelChangesNothing();
  void runTwiceRecreatesTheReport();
  void saveAsBeforeRunWritesAnEmptyFile();
  void saveAsCopiesTheReportByteForByte_data();
  void saveAsCopiesTheReportByteForByte();
  void saveAsWritesTheEditedText_data();
  void saveAsWritesTheEditedText();
  void saveAsToAnUncreatableFileRaisesAnError();
  void saveAsRefusesTheLastInput();
  void headerProblemsShowInANoticeAfterTheReport();
  void runReadsATable();
  void invalidInputShowsTheErrorAndKeepsTheWindow();
  void reportThatCannotBeCreatedLeavesTheInputClosed();
  void errorDialogCanEndTheProgram();
  void closeEndsTheProgram();
  void reportNameRule_data();
  void reportNameRule();
  void runNamesTheReportBesideTheInput_data();
  void runNamesTheReportBesideTheInput();
  void plotIsEnabledBySuccessfulRuns();
  void plotOpensTheDiagramOfTheRun();
  void analysisChartDrawsTheLinesAndTheIntersection();
  void chartsHoldFinitePointsOnly_data();
  void chartsHoldFinitePointsOnly();
  void allAnalysesShowsEveryIntersection();
  void formulaWarningsShowAboveTheChart();
  void saveImageWritesPngAndSvg();
  void figurePngHasItsSizeInMmAt300Dpi_data();
  void figurePngHasItsSizeInMmAt300Dpi();
  void figureSvgAndPdfWithAndWithoutTheNote();
  void copyFigurePutsAnImageOnTheClipboard();
  void newRunUpdatesTheOpenDiagram();
  void closeEndsTheProgramWithTheDiagramOpen();
  void linesBreakWhereValuesAreNotFinite();
  void ellipseOfACovariance();
  void runInTheBackgroundShowsProgressAndCancelKeepsThePrevious();
  void largeReportIsShownReadOnlyFromItsFile();
  void closeDuringARunCancelsIt();
  void closeNeverWaitsForABlockedRead_data();
  void closeNeverWaitsForABlockedRead();
  void argumentAndDropRunTheFile();
  void shortcutsClickTheButtons();
  void saveAsAddsTxt();
  void minimumWidthKeepsEveryButton();
  void openDialogStartsInAFolderOfTheUser();
  void diagramOpensWithinTheScreen();
  void saveTableWritesTheBatchTable();
  void saveTableNeverReplacesATableInput();
  void saveTableRunsInTheBackgroundAndBothWindowsAgree();
  void saveTableCancelledAtOnceLeavesTheFileAsItWas();
  void saveTableOfAChangedInputShowsTheErrorDialog();
  void allAnalysesOfATableColoursEachSample();
  void monteCarloDrawsACloudAndItsContour();
  void monteCarloCountsItsSamplesAndStops();
  void monteCarloStoppedAfterItsLastSampleShowsTheResult();
  void monteCarloGivesWayWhenNoAnalysisIsShown_data();
  void monteCarloGivesWayWhenNoAnalysisIsShown();
  void monteCarloChoicesLeaveTheSamplesViewAlone();
  void noticesAreBoundedAndFitTheScreen();
  void diagramTooltipsShowTheValuesUntilTheMouseLeaves();
  void allAnalysesDrawsValidPointsAboveWarnedOnes();
  void twoWindowsStartFromTheSamePlace();
  void openDialogListsTextsAndTables();
  void samplesShowOnePointAndEllipsePerSample();
  void samplesNameTheMethodAndHighlightTheChosenOne();
  void crossChecksDrawTheTablesValuesAndLeaveNoTrace();
  void optionsChosenInTheDialogReachTheRun();
  void eachSaveWritesTheBatchCommandsFile_data();
  void eachSaveWritesTheBatchCommandsFile();
  void optionsSurviveARestartAndRestoreDefaults();
  void saveRunsInTheBackgroundAndRefusesASecond();
  void figureChoicesAreKeptBetweenSessions();
  void figureLegendPrintsEveryLabelWhole_data();
  void figureLegendPrintsEveryLabelWhole();
  void saveCancelledAtOnceLeavesTheFileAsItWas();
  void saveOfAChangedInputShowsTheErrorDialog();

 private:
  QString Path(const QString& relative) const { return dir_->filePath(relative); }
  QString WriteInput(const QString& relative, const QList<QByteArray>& labels);

  // Calls `act` with the modal widget of type T (and of that object name,
  // unless empty) as soon as one is shown and active, as for a user; the modal
  // dialog's own event loop runs the poll.
  template <typename T>
  void WhenShown(const QString& name, std::function<void(T*)> act);
  void StopPolling() { pollers_ = std::make_unique<QObject>(); }

  // Clicks Run and picks `input` in the open dialog (cancels it when empty).
  // Returns whether the window's open dialog was the one shown; `startDir`
  // receives the directory it showed first.
  // Waits until the run has ended unless `wait` is false.
  bool RunWith(const QString& input, QString* startDir = nullptr, bool wait = true);
  bool WaitForRunEnd() {
    return QTest::qWaitFor([this] { return !form_->Running(); }, 120000);
  }
  // Clicks Save As and picks `path`; `proposed` receives the name the dialog
  // proposed.
  bool SaveAsWith(const QString& path, QString* proposed = nullptr);
  // Answers the next error dialog with Continue, keeping its title and text.
  void ContinueAtError(QString* title, QString* message);
  // Runs a copy of a file of the source tree (the report goes beside the copy).
  bool RunCopyOf(const QString& source);
  // Picks `path` in the Save dialog of the Save… menu's `output`, replacing
  // a file that is there; the Save then goes on in the background.
  void SaveOutputTo(SavedOutput output, const QString& path);
  // The same through the diagram's Save Table.
  void SaveTableTo(PtDiagram* diagram, const QString& path);
  // Opens the Options dialog and lets `choose` set it before OK.
  void ChooseOptions(const std::function<void(OptionsDialog*)>& choose);
  // Runs the batch command, quiet, on args; false unless it ends well.
  bool RunBatch(const QStringList& args);
  // Clicks Plot and returns the diagram window.
  PtDiagram* OpenDiagram();

  std::unique_ptr<QTemporaryDir> dir_;
  QString appLocation_;
  std::unique_ptr<MainWindow> form_;
  std::unique_ptr<QObject> pollers_;

  // Closes a modal dialog that no scenario answers, so that a failure shows
  // as a failure rather than as a hang.
  QTimer watchdog_;
  QPointer<QWidget> lastModal_;
  int modalTicks_ = 0;
  QString stuck_;
};

template <typename T>
void WindowTest::WhenShown(const QString& name, std::function<void(T*)> act) {
  auto* timer = new QTimer(pollers_.get());
  timer->setInterval(5);
  connect(timer, &QTimer::timeout, timer, [timer, name, act] {
    auto* widget = qobject_cast<T*>(QApplication::activeModalWidget());
    if (!widget || !widget->isVisible() || !widget->isActiveWindow()) return;
    if (!name.isEmpty() && widget->objectName() != name) return;
    timer->stop();
    act(widget);
  });
  timer->start();
}

QString WindowTest::WriteInput(const QString& relative, const QList<QByteArray>& labels) {
  const QString path = Path(relative);
  if (!WriteAll(path, Input(labels))) qFatal("cannot write %s", qPrintable(path));
  return path;
}

bool WindowTest::RunWith(const QString& input, QString* startDir, bool wait) {
  QFileDialog* shown = nullptr;
  WhenShown<QFileDialog>("OpenDialog", [&](QFileDialog* dialog) {
    shown = dialog;
    if (startDir) *startDir = dialog->directory().absolutePath() + '/';
    if (input.isEmpty()) {
      dialog->reject();
    } else {
      Choose(dialog, input);
    }
  });
  QTest::mouseClick(form_->RunButton, Qt::LeftButton);
  if (wait && !WaitForRunEnd()) return false;
  StopPolling();
  return shown == form_->OpenDialog;
}

bool WindowTest::SaveAsWith(const QString& path, QString* proposed) {
  QFileDialog* shown = nullptr;
  WhenShown<QFileDialog>("SaveDialog", [&](QFileDialog* dialog) {
    shown = dialog;
    if (proposed) *proposed = dialog->selectedFiles().value(0);
    if (path.isEmpty()) {
      dialog->reject();
    } else {
      Choose(dialog, path);
    }
  });
  QTest::mouseClick(form_->SaveAsButton, Qt::LeftButton);
  StopPolling();
  return shown == form_->SaveDialog;
}

void WindowTest::ContinueAtError(QString* title, QString* message) {
  WhenShown<QMessageBox>("ErrorDialog", [=](QMessageBox* box) {
    *title = box->windowTitle();
    *message = box->text();
    box->button(QMessageBox::Ok)->click();
  });
}

bool WindowTest::RunCopyOf(const QString& source) {
  const QString copy = Path("copies/" + QFileInfo(source).fileName());
  QDir().mkpath(Path("copies"));
  QFile::remove(copy);
  return QFile::copy(source, copy) && RunWith(copy);
}

PtDiagram* WindowTest::OpenDiagram() {
  QTest::mouseClick(form_->PlotButton, Qt::LeftButton);
  PtDiagram* diagram = form_->Diagram();
  if (diagram && !QTest::qWaitForWindowExposed(diagram)) return nullptr;
  return diagram;
}

void WindowTest::SaveOutputTo(SavedOutput output, const QString& path) {
  WhenShown<QFileDialog>("SaveDialog", [path](QFileDialog* dialog) { Choose(dialog, path); });
  WhenShown<QMessageBox>("ReplaceDialog",
                         [](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
  form_->SaveButton->menu()->actions().at(int(output))->trigger();
  StopPolling();
}

void WindowTest::SaveTableTo(PtDiagram* diagram, const QString& path) {
  WhenShown<QFileDialog>("TableDialog", [path](QFileDialog* dialog) { Choose(dialog, path); });
  WhenShown<QMessageBox>("ReplaceDialog",
                         [](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
  QTest::mouseClick(diagram->SaveTableButton, Qt::LeftButton);
  StopPolling();
}

void WindowTest::ChooseOptions(const std::function<void(OptionsDialog*)>& choose) {
  WhenShown<OptionsDialog>("OptionsDialog", [choose](OptionsDialog* dialog) {
    choose(dialog);
    dialog->accept();
  });
  QTest::mouseClick(form_->OptionsButton, Qt::LeftButton);
  StopPolling();
}

bool WindowTest::RunBatch(const QStringList& args) {
  QProcess batch;
  batch.start(PELORIX_BATCH, QStringList{"--quiet"} + args);
  return batch.waitForFinished(60000) && batch.exitStatus() == QProcess::NormalExit &&
         batch.exitCode() == 0;
}

void WindowTest::init() {
  dir_ = std::make_unique<QTemporaryDir>();
  QVERIFY(dir_->isValid());
  appLocation_ = Path("bin") + '/';
  QVERIFY(QDir().mkpath(appLocation_));
  pollers_ = std::make_unique<QObject>();
  stuck_.clear();
  modalTicks_ = 0;
  watchdog_.disconnect();
  connect(&watchdog_, &QTimer::timeout, this, [this] {
    QWidget* modal = QApplication::activeModalWidget();
    modalTicks_ = modal && modal == lastModal_ ? modalTicks_ + 1 : 0;
    lastModal_ = modal;
    if (modalTicks_ < 20) return;
    auto* box = qobject_cast<QMessageBox*>(modal);
    stuck_ += QString("unanswered %1 %2 \"%3\"; ")
                  .arg(modal->metaObject()->className(), modal->objectName(),
                       box ? box->text() : QString());
    if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
  });
  watchdog_.start(250);
  form_ = std::make_unique<MainWindow>(appLocation_, nullptr, Path("settings.ini"));
  form_->show();
  form_->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(form_.get()));
}

void WindowTest::cleanup() {
  watchdog_.stop();
  QVERIFY2(stuck_.isEmpty(), qPrintable(stuck_));
  pollers_.reset();
  form_.reset();
  dir_.reset();
}

void WindowTest::startState() {
  MainWindow& f = *form_;
  QCOMPARE(f.windowTitle(), QString("Garnet-Hornblende-Plagioclase"));
  for (const QWidget* part : {(QWidget*)f.Strip, (QWidget*)f.Title, (QWidget*)f.Subtitle,
                              (QWidget*)f.RunButton, (QWidget*)f.CloseButton,
                              (QWidget*)f.ReportMemo, (QWidget*)f.SaveAsButton}) {
    QVERIFY2(part->isVisible(), qPrintable(Describe(part)));
  }
  // The strip across the top, the memo below it.
  CheckLayout(f, f.Strip->height());
  if (QTest::currentTestFailed()) return;
  // Both lines of the title cross the middle of the window as it opens.
  const int middle = f.rect().center().x();
  for (const QLabel* label : {f.Title, f.Subtitle}) {
    QVERIFY2(label->geometry().left() <= middle && middle <= label->geometry().right(),
             qPrintable(Describe(label)));
  }

  QCOMPARE(f.Title->text(), QString("Gt-Hb-Pl"));
  QCOMPARE(f.Subtitle->text(), QString("Garnet-Hornblende-Plagioclase PT calculation"));
  QCOMPARE(f.RunButton->text(), QString("Run"));
  QCOMPARE(f.CloseButton->text(), QString("Close"));
  QCOMPARE(f.SaveAsButton->text(), QString("Save As"));
  // Every caption fits its button.
  for (const QPushButton* button : {f.RunButton, f.CloseButton, f.SaveAsButton}) {
    QVERIFY2(button->fontMetrics().horizontalAdvance(button->text()) < button->width(),
             qPrintable(Describe(button)));
  }
  // The title larger than the subtitle; the report in a fixed-pitch face, so
  // that its columns line up.
  QVERIFY(QFontInfo(f.Title->font()).pixelSize() > QFontInfo(f.Subtitle->font()).pixelSize());
  const QFontMetrics memoMetrics(f.ReportMemo->font());
  QCOMPARE(memoMetrics.horizontalAdvance('i'), memoMetrics.horizontalAdvance('W'));
  QCOMPARE(memoMetrics.horizontalAdvance("iiiiiiiiii"), memoMetrics.horizontalAdvance("WWWWWWWWWW"));

  QVERIFY(f.ReportMemo->toPlainText().isEmpty());
  QVERIFY(!f.ReportMemo->isReadOnly());

  // Tab goes Run, the start screen's example, Close, memo, Save As, Options
  // and round again; Run has the focus first.
  QCOMPARE(QApplication::focusWidget(), f.RunButton);
  for (QWidget* next : {(QWidget*)f.ExampleButton, (QWidget*)f.CloseButton, (QWidget*)f.ReportMemo,
                        (QWidget*)f.SaveAsButton, (QWidget*)f.OptionsButton,
                        (QWidget*)f.RunButton}) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), next);
  }
  QVERIFY(f.ReportMemo->toPlainText().isEmpty());

  // Run offers every input it reads first, the example tables among them;
  // Save As writes a report.
  QCOMPARE(f.OpenDialog->nameFilters(),
           QStringList({"Inputs (*.txt *.csv *.tsv *.xlsx)", "Text Files (*.txt)",
                        "Tables (*.csv *.tsv *.xlsx)", "All Files (*)"}));
  QCOMPARE(f.OpenDialog->selectedNameFilter(), QString("Inputs (*.txt *.csv *.tsv *.xlsx)"));
  QCOMPARE(f.OpenDialog->fileMode(), QFileDialog::ExistingFile);
  QCOMPARE(f.SaveDialog->nameFilters(), QStringList({"Text Files (*.txt)", "All Files (*)"}));
  QCOMPARE(f.SaveDialog->selectedNameFilter(), QString("Text Files (*.txt)"));
  QCOMPARE(f.SaveDialog->acceptMode(), QFileDialog::AcceptSave);
}

void WindowTest::stripAndMemoFollowTheWindowSize() {
  MainWindow& f = *form_;
  const QSize start = f.size();
  const int stripHeight = f.Strip->height();
  const QList<const QWidget*> parts = {f.RunButton, f.CloseButton, f.PlotButton, f.SaveAsButton, f.Title, f.Subtitle};
  QList<QSize> sizes;
  for (const QWidget* part : parts) sizes << part->size();

  // Larger, then back: the strip and the memo take the window's width, the
  // memo its height; the buttons and labels keep their sizes and stay in the
  // strip.
  for (const QSize size : {start + QSize(185, 187), start + QSize(400, 0), start + QSize(0, 300),
                           start}) {
    f.resize(size);
    QCOMPARE(f.size(), size);
    CheckLayout(f, stripHeight);
    if (QTest::currentTestFailed()) return;
    QCOMPARE(f.ReportMemo->width(), size.width());
    QCOMPARE(f.ReportMemo->height(), size.height() - stripHeight);
    for (int i = 0; i < parts.size(); ++i) {
      QVERIFY2(parts[i]->size() == sizes[i], qPrintable(Describe(parts[i])));
    }
  }
}

void WindowTest::enterRunsRunExceptInTheMemo() {
  // Enter on a focused button clicks that button, on the keypad too.
  const struct {
    QWidget* focus;
    Qt::Key key;
    QFileDialog* opens;
  } presses[] = {{form_->RunButton, Qt::Key_Return, form_->OpenDialog},
                 {form_->SaveAsButton, Qt::Key_Enter, form_->SaveDialog}};
  for (const auto& press : presses) {
    press.focus->setFocus();
    QFileDialog* shown = nullptr;
    WhenShown<QFileDialog>(QString(), [&](QFileDialog* dialog) {
      shown = dialog;
      dialog->reject();
    });
    QTest::keyClick(press.focus, press.key,
                    press.key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    StopPolling();
    QCOMPARE(shown, press.opens);
    QVERIFY(form_->isVisible());
  }
  // Enter on the focused Close button runs, the window's default; Space
  // closes, as a click would.
  form_->CloseButton->setFocus();
  QFileDialog* shown = nullptr;
  WhenShown<QFileDialog>(QString(), [&](QFileDialog* dialog) {
    shown = dialog;
    dialog->reject();
  });
  QTest::keyClick(form_->CloseButton, Qt::Key_Return);
  StopPolling();
  QCOMPARE(shown, form_->OpenDialog);
  QVERIFY(form_->isVisible());
  QTest::keyClick(form_->CloseButton, Qt::Key_Space);
  QVERIFY(!form_->isVisible());
  form_->show();
  QVERIFY(QTest::qWaitForWindowActive(form_.get()));

  // In the memo Enter makes a new line and opens nothing.
  form_->ReportMemo->setFocus();
  bool dialogShown = false;
  WhenShown<QDialog>(QString(), [&](QDialog* dialog) {
    dialogShown = true;
    dialog->reject();
  });
  QTest::keyClicks(form_->ReportMemo, "ab");
  QTest::keyClick(form_->ReportMemo, Qt::Key_Return);
  QTest::keyClicks(form_->ReportMemo, "c");
  QTest::qWait(50);
  StopPolling();
  QVERIFY(!dialogShown);
  QCOMPARE(form_->ReportMemo->toPlainText(), QString("ab\nc"));
}

void WindowTest::enterAfterARunRunsAgain() {
  // Run is disabled while a run lasts, which once left the focus on Close:
  // Enter after the run then ended the program.
  const QString input = WriteInput("rock.txt", {"amphibole rim 3"});
  for (int run = 0; run < 3; ++run) {
    QVERIFY(RunWith(input));
    QWidget* focused = form_->focusWidget();
    QVERIFY(focused != nullptr);
    QFileDialog* shown = nullptr;
    WhenShown<QFileDialog>("OpenDialog", [&](QFileDialog* dialog) {
      shown = dialog;
      dialog->reject();
    });
    QTest::keyClick(focused, Qt::Key_Return);
    StopPolling();
    QCOMPARE(shown, form_->OpenDialog);
    QVERIFY(form_->isVisible());
    QCOMPARE(focused, static_cast<QWidget*>(form_->RunButton));
  }
}

void WindowTest::reportFitsTheDefaultSizeWithoutWrapping() {
  // At 615 x 413 the report wrapped, its sd column and "(limit 1.73)" on
  // lines of their own.
  QVERIFY(RunCopyOf(PELORIX_EXAMPLES "/amphibolite.txt"));
  const QFontMetrics metrics(form_->ReportMemo->font());
  int widest = 0;
  for (const QString& line : form_->ReportMemo->toPlainText().split('\n')) {
    widest = std::max(widest, metrics.horizontalAdvance(line));
  }
  QVERIFY2(widest > 0 && widest < form_->ReportMemo->viewport()->width() - 8,
           qPrintable(QString("%1 of %2").arg(widest).arg(form_->ReportMemo->viewport()->width())));
  QVERIFY(form_->screen()->availableGeometry().contains(form_->geometry()));
}

void WindowTest::startScreenSaysWhatPelorixComputesAndOpensAnExample() {
  // The window once opened blank, with no hint of what to do.
  QVERIFY(form_->StartPanel->isVisible());
  QVERIFY(form_->findChild<QLabel*>("StartText")->text().contains("thermometer"));
  QVERIFY(form_->ReportMemo->geometry().contains(form_->StartPanel->geometry()));
  QTest::mouseClick(form_->ExampleButton, Qt::LeftButton);
  QVERIFY(WaitForRunEnd());
  QVERIFY(!form_->StartPanel->isVisible());
  QCOMPARE(form_->windowTitle(), QString("Gt-Hb-Pl - amphibolite_o.txt"));
  QVERIFY(form_->ReportMemo->toPlainText().contains("hbl 1 core, garnet core"));
}

void WindowTest::runShowsTheReport() {
  const QString input = WriteInput("rocks/rock.txt", {"amphibole rim 3", "hbl core 4"});
  const QString report = Path("rocks/rock_o.txt");
  QString startDir;
  QVERIFY(RunWith(input, &startDir));
  QCOMPARE(startDir, appLocation_);

  const QByteArray bytes = ReadAll(report);
  QVERIFY2(bytes.startsWith(kBanner + "\n"), bytes.left(200).constData());
  QVERIFY(bytes.contains("amphibole rim 3"));
  QVERIFY(bytes.contains("hbl core 4"));
  QCOMPARE(form_->windowTitle(), QString("Gt-Hb-Pl - rock_o.txt"));
  QCOMPARE(form_->ReportMemo->toPlainText(), QString::fromUtf8(bytes));

  QString proposed;
  QVERIFY(SaveAsWith(QString(), &proposed));
  QCOMPARE(proposed, report);
}

void WindowTest::cancelChangesNothing() {
  // At the first Run.
  QVERIFY(RunWith(QString()));
  QCOMPARE(form_->windowTitle(), QString("Garnet-Hornblende-Plagioclase"));
  QVERIFY(form_->ReportMemo->toPlainText().isEmpty());

  // After a Run: neither a cancelled Run nor a cancelled Save As changes anything.
  const QString input = WriteInput("rock.txt", {"amphibole rim 3"});
  QVERIFY(RunWith(input));
  const QString title = form_->windowTitle();
  const QString memo = form_->ReportMemo->toPlainText();
  QVERIFY(!memo.isEmpty());
  const QStringList filesBefore = QDir(dir_->path()).entryList(QDir::Files);

  QVERIFY(RunWith(QString()));
  QVERIFY(SaveAsWith(QString()));
  QCOMPARE(form_->windowTitle(), title);
  QCOMPARE(form_->ReportMemo->toPlainText(), memo);
  QCOMPARE(QDir(dir_->path()).entryList(QDir::Files), filesBefore);
  QString proposed;
  QVERIFY(SaveAsWith(QString(), &proposed));
  QCOMPARE(proposed, Path("rock_o.txt"));
}

void WindowTest::runTwiceRecreatesTheReport() {
  const QString input = WriteInput("rocks/rock.txt", {"amphibole rim 3", "hbl core 4"});
  const QString report = Path("rocks/rock_o.txt");
  QVERIFY(RunWith(input));
  const QByteArray first = ReadAll(report);
  const QString title = form_->windowTitle();
  QVERIFY(WriteAll(report, "stale report that the next Run replaces\n"));

  QString startDir;
  QVERIFY(RunWith(input, &startDir));
  QCOMPARE(startDir, Path("rocks") + '/');  // then in the folder of the last input
  QCOMPARE(form_->windowTitle(), title);
  QCOMPARE(ReadAll(report), first);
  QCOMPARE(form_->ReportMemo->toPlainText(), QString::fromUtf8(first));
}

void WindowTest::saveAsBeforeRunWritesAnEmptyFile() {
  const QString target = Path("empty.txt");
  QVERIFY(SaveAsWith(target));
  QVERIFY(QFile::exists(target));
  QCOMPARE(ReadAll(target), QByteArray());
  QCOMPARE(form_->windowTitle(), QString("Gt-Hb - empty.txt"));
}

void WindowTest::saveAsCopiesTheReportByteForByte_data() {
  QTest::addColumn<QList<QByteArray>>("labels");
  QTest::addColumn<QString>("shown");  // a label as the memo shows it
  QTest::newRow("ascii") << QList<QByteArray>{"amphibole rim 3"} << QString("amphibole rim 3");
  QTest::newRow("latin-1") << QList<QByteArray>{"granat \xE9 rim", "no-break\xA0space", "Fe\xB2"}
                           << QString("granat \u00E9 rim");
  QTest::newRow("utf-8") << QList<QByteArray>{"gran\xC3\xA1t \xC3\xA9 rim", "no-break\xC2\xA0space",
                                              "line\xE2\x80\xA8separator",
                                              "paragraph\xE2\x80\xA9separator"}
                         << QString("gran\u00E1t \u00E9 rim");
}

void WindowTest::saveAsCopiesTheReportByteForByte() {
  QFETCH(QList<QByteArray>, labels);
  QFETCH(QString, shown);
  const QString input = WriteInput("rock.txt", labels);
  const QString report = Path("rock_o.txt");
  QVERIFY(RunWith(input));
  const QByteArray bytes = ReadAll(report);
  for (const QByteArray& label : labels) QVERIFY2(bytes.contains(label), label.constData());
  QVERIFY(form_->ReportMemo->toPlainText().contains(shown));

  const QString copy = Path("copy.txt");
  QString proposed;
  QVERIFY(SaveAsWith(copy, &proposed));
  QCOMPARE(proposed, report);
  QCOMPARE(ReadAll(copy), bytes);
  QCOMPARE(form_->windowTitle(), QString("Gt-Hb - copy.txt"));

  // The next Save As proposes the name chosen last.
  QVERIFY(SaveAsWith(Path("again.txt"), &proposed));
  QCOMPARE(proposed, copy);
  QCOMPARE(ReadAll(Path("again.txt")), bytes);
}

void WindowTest::saveAsWritesTheEditedText_data() {
  QTest::addColumn<QByteArray>("label");
  QTest::newRow("latin-1") << QByteArray("granat \xE9 no-break\xA0space");
  QTest::newRow("utf-8") << QByteArray("granat \xC3\xA9 no-break\xC2\xA0space");
}

void WindowTest::saveAsWritesTheEditedText() {
  QFETCH(QByteArray, label);
  const QString input = WriteInput("rock.txt", {label});
  const QString report = Path("rock_o.txt");
  QVERIFY(RunWith(input));
  const QByteArray bytes = ReadAll(report);
  QVERIFY(bytes.contains(label));

  form_->ReportMemo->setFocus();
  form_->ReportMemo->moveCursor(QTextCursor::Start);
  QTest::keyClicks(form_->ReportMemo, "Edited");
  QTest::keyClick(form_->ReportMemo, Qt::Key_Return);
  form_->ReportMemo->moveCursor(QTextCursor::End);
  QTest::keyClicks(form_->ReportMemo, "tail");

  const QString copy = Path("edited.txt");
  QVERIFY(SaveAsWith(copy));
  // The edits as typed, the rest in the report's own encoding.
  QCOMPARE(ReadAll(copy), "Edited\n" + bytes + "tail");
  QCOMPARE(ReadAll(report), bytes);
  QCOMPARE(form_->windowTitle(), QString("Gt-Hb - edited.txt"));
}

void WindowTest::saveAsToAnUncreatableFileRaisesAnError() {
  QVERIFY(RunWith(WriteInput("rock.txt", {"amphibole rim 3"})));
  const QString memo = form_->ReportMemo->toPlainText();
  QString title, message;
  ContinueAtError(&title, &message);
  QVERIFY(SaveAsWith(Path("missing/out.txt")));
  QCOMPARE(title, QString("Pelorix"));
  QVERIFY2(message.endsWith("File not found (code 2)") && message.contains("out.txt"), qPrintable(message));
  QCOMPARE(form_->windowTitle(), QString("Gt-Hb-Pl - rock_o.txt"));
  QCOMPARE(form_->ReportMemo->toPlainText(), memo);
  QVERIFY(!QFile::exists(Path("missing/out.txt")));
}

void WindowTest::saveAsRefusesTheLastInput() {
  const QString input = WriteInput("rock.txt", {"amphibole rim 3"});
  const QByteArray analyses = ReadAll(input);
  QVERIFY(RunWith(input));
  QVERIFY(WriteAll(Path("notes.txt"), "the user's notes\n"));

  // The user picks the input: a message says why not at once (the dialog
  // once asked first whether to replace it, only to refuse after a yes), and
  // the save dialog comes back. Another existing file is replaced only after
  // the question; "No" brings the dialog back too.
  QString refusal, question;
  int replaceAsked = 0;
  WhenShown<QFileDialog>("SaveDialog", [&](QFileDialog* dialog) {
    WhenShown<QMessageBox>(QString(), [&](QMessageBox* box) {
      refusal = box->objectName() + ": " + box->text();
      WhenShown<QFileDialog>("SaveDialog", [&](QFileDialog* again) {
        WhenShown<QMessageBox>("ReplaceDialog", [&](QMessageBox* replace) {
          ++replaceAsked;
          question = replace->text();
          WhenShown<QFileDialog>("SaveDialog", [&](QFileDialog* third) {
            Choose(third, Path("copy.txt"));
          });
          replace->button(QMessageBox::No)->click();
        });
        Choose(again, Path("notes.txt"));
      });
      box->button(QMessageBox::Ok)->click();
    });
    Choose(dialog, input);
  });
  QTest::mouseClick(form_->SaveAsButton, Qt::LeftButton);
  StopPolling();
  QCOMPARE(refusal, "RefusalDialog: " + input + " is the input of the last Run. Choose another name.");
  QCOMPARE(replaceAsked, 1);
  QCOMPARE(question, QString("notes.txt already exists.\nDo you want to replace it?"));
  QCOMPARE(ReadAll(input), analyses);
  QCOMPARE(ReadAll(Path("notes.txt")), QByteArray("the user's notes\n"));
  QCOMPARE(ReadAll(Path("copy.txt")), ReadAll(Path("rock_o.txt")));
  QCOMPARE(form_->windowTitle(), QString("Gt-Hb - copy.txt"));

  // Confirmed, an existing file is replaced.
  WhenShown<QFileDialog>("SaveDialog", [&](QFileDialog* dialog) {
    WhenShown<QMessageBox>("ReplaceDialog", [&](QMessageBox* replace) {
      replace->button(QMessageBox::Yes)->click();
    });
    Choose(dialog, Path("notes.txt"));
  });
  QTest::mouseClick(form_->SaveAsButton, Qt::LeftButton);
  StopPolling();
  QCOMPARE(ReadAll(Path("notes.txt")), ReadAll(Path("rock_o.txt")));
}

void WindowTest::headerProblemsShowInANoticeAfterTheReport() {
  QByteArray text = Input({"amphibole rim 3"});
  text.replace(text.indexOf("K2O"), 3, "K20");
  QVERIFY(WriteAll(Path("k.txt"), text));
  QVERIFY(RunWith(Path("k.txt")));
  QCOMPARE(form_->windowTitle(), QString("Gt-Hb-Pl - k_o.txt"));
  auto* notice = form_->findChild<QDialog*>("NoticeDialog");
  QVERIFY(notice != nullptr);
  QVERIFY(notice->isVisible());
  QVERIFY(!notice->isModal());
  QCOMPARE(NoticeHeading(notice), QString("The run finished; check these points of k.txt:"));
  QVERIFY2(NoticeText(notice).contains("\"K20\" matches no oxide"), qPrintable(NoticeText(notice)));
  QVERIFY(NoticeText(notice).contains("leaves out K2O"));
  notice->close();
}

void WindowTest::runReadsATable() {
  QVERIFY(RunCopyOf(PELORIX_EXAMPLES "/probe_export.csv"));
  const QByteArray bytes = ReadAll(Path("copies/probe_export_o.txt"));
  QVERIFY2(bytes.startsWith(kBanner + "\n"), bytes.left(200).constData());
  QVERIFY(bytes.contains("GH-31: amp row 10, gt mean of 2, pl mean of 2\n"));
  QCOMPARE(form_->windowTitle(), QString("Gt-Hb-Pl - probe_export_o.txt"));
  // The columns used and ignored are told after the run.
  auto* notice = form_->findChild<QDialog*>("NoticeDialog");
  QVERIFY(notice != nullptr);
  QVERIFY2(NoticeText(notice).contains("columns used: Comment, Phase, SiO2(Mass%)"),
           qPrintable(NoticeText(notice)));
  notice->close();
}

void WindowTest::invalidInputShowsTheErrorAndKeepsTheWindow() {
  const QString good = WriteInput("rock.txt", {"amphibole rim 3"});
  QVERIFY(RunWith(good));
  const QString memo = form_->ReportMemo->toPlainText();

  QByteArray text = Input({"hbl core 1", "hbl core 2"});
  text.replace(text.lastIndexOf("16.4"), 4, "abc");
  QVERIFY(WriteAll(Path("bad.txt"), text));

  QString title, message;
  ContinueAtError(&title, &message);
  QVERIFY(RunWith(Path("bad.txt")));
  QCOMPARE(title, QString("Pelorix"));
  // The message names the file, the line and column, the analysis and the text.
  QCOMPARE(message, QString("bad.txt: Invalid input (code 106) at line 6, column 19, analysis "
                            "\"hbl core 2\": \"abc\" is not a number"));
  // The report up to the error, as the batch command writes it, and a word
  // that the run stopped.
  QCOMPARE(form_->windowTitle(), QString("Gt-Hb-Pl - bad_o.txt"));
  QVERIFY(form_->ReportMemo->toPlainText() != memo);
  QVERIFY(form_->ReportMemo->toPlainText().contains("Run stopped: "));
  QVERIFY(form_->StatusNote->isVisible());
  QVERIFY2(form_->StatusNote->text().startsWith("Run stopped at an error"),
           qPrintable(form_->StatusNote->text()));
  QVERIFY(ReadAll(Path("bad_o.txt")).startsWith(kBanner + "\n"));
  QVERIFY(!HoldsOpen(Path("bad.txt")) && !HoldsOpen(Path("bad_o.txt")));
  QVERIFY(!form_->RunButton->isDown());
  QString proposed;
  QVERIFY(SaveAsWith(QString(), &proposed));
  QCOMPARE(proposed, Path("bad_o.txt"));

  // The window goes on working.
  QVERIFY(RunWith(WriteInput("next.txt", {"hbl rim 9"})));
  QCOMPARE(form_->windowTitle(), QString("Gt-Hb-Pl - next_o.txt"));
  QVERIFY(form_->ReportMemo->toPlainText().contains("hbl rim 9"));
  QVERIFY(!form_->StatusNote->isVisible());
}

void WindowTest::reportThatCannotBeCreatedLeavesTheInputClosed() {
  QVERIFY(RunWith(WriteInput("rock.txt", {"amphibole rim 3"})));
  const QString memo = form_->ReportMemo->toPlainText();
  const QString input = WriteInput("blocked.txt", {"amphibole rim 3"});
  QVERIFY(QDir().mkpath(Path("blocked_o.txt")));  // a directory where the report would go

  QString title, message;
  ContinueAtError(&title, &message);
  QVERIFY(RunWith(input));
  QCOMPARE(message, QString("blocked_o.txt: Access denied (code 5)"));
  QVERIFY(!HoldsOpen(input));
  QCOMPARE(form_->windowTitle(), QString("Gt-Hb-Pl - rock_o.txt"));
  QCOMPARE(form_->ReportMemo->toPlainText(), memo);
}

void WindowTest::errorDialogCanEndTheProgram() {
  QByteArray text = Input({"hbl core 1"});
  text.replace(text.indexOf("9.8"), 3, "abc");
  QVERIFY(WriteAll(Path("bad.txt"), text));

  QString message;
  WhenShown<QFileDialog>("OpenDialog", [&](QFileDialog* dialog) {
    Choose(dialog, Path("bad.txt"));
  });
  WhenShown<QMessageBox>("ErrorDialog", [&](QMessageBox* box) {
    message = box->text();
    box->button(QMessageBox::Abort)->click();
  });
  QTimer::singleShot(0, form_.get(), [this] { QTest::mouseClick(form_->RunButton, Qt::LeftButton); });
  QTimer::singleShot(20000, pollers_.get(), [] { QCoreApplication::exit(99); });
  QCOMPARE(QCoreApplication::exec(), 1);
  StopPolling();
  QCOMPARE(message, kBadInputMessage);
}

void WindowTest::closeEndsTheProgram() {
  QTimer::singleShot(0, form_.get(), [this] { QTest::mouseClick(form_->CloseButton, Qt::LeftButton); });
  QTimer::singleShot(20000, pollers_.get(), [] { QCoreApplication::exit(99); });
  QCOMPARE(QCoreApplication::exec(), 0);
  StopPolling();
  QVERIFY(!form_->isVisible());
}

void WindowTest::reportNameRule_data() {
  QTest::addColumn<QString>("input");
  QTest::addColumn<QString>("report");
  QTest::newRow("extension") << "/data/rock.txt" << "/data/rock_o.txt";
  QTest::newRow("dot in directory") << "/data/set.2/rock.txt" << "/data/set.2/rock_o.txt";
  QTest::newRow("no extension") << "/data/rock" << "/data/rock_o.txt";
  QTest::newRow("two dots") << "/data/a.b.txt" << "/data/a.b_o.txt";
}

void WindowTest::reportNameRule() {
  QFETCH(QString, input);
  QFETCH(QString, report);
  QCOMPARE(QString::fromStdString(pelorix::DeriveReportFileName(input.toStdString())), report);
}

void WindowTest::runNamesTheReportBesideTheInput_data() {
  QTest::addColumn<QString>("input");
  QTest::addColumn<QString>("report");
  QTest::newRow("dot in directory") << "set.2/rock.txt" << "set.2/rock_o.txt";
  QTest::newRow("no extension") << "rock" << "rock_o.txt";
  QTest::newRow("two dots") << "a.b.txt" << "a.b_o.txt";
}

void WindowTest::runNamesTheReportBesideTheInput() {
  QFETCH(QString, input);
  QFETCH(QString, report);
  QVERIFY(RunWith(WriteInput(input, {"amphibole rim 3"})));
  QVERIFY(ReadAll(Path(report)).startsWith(kBanner));
  QCOMPARE(form_->windowTitle(), "Gt-Hb-Pl - " + QFileInfo(report).fileName());
}

void WindowTest::plotIsEnabledBySuccessfulRuns() {
  MainWindow& f = *form_;
  QCOMPARE(f.PlotButton->text(), QString("Plot"));
  QVERIFY(f.PlotButton->isVisible());
  // In the strip beside Save As, level and as tall as the other buttons, with
  // room for its caption.
  CheckLayout(f, f.Strip->height());
  if (QTest::currentTestFailed()) return;
  QVERIFY(f.PlotButton->geometry().right() < f.SaveAsButton->geometry().left());
  for (const QPushButton* other : {f.RunButton, f.CloseButton, f.SaveAsButton}) {
    QCOMPARE(f.PlotButton->y(), other->y());
    QCOMPARE(f.PlotButton->height(), other->height());
  }
  QVERIFY(f.PlotButton->fontMetrics().horizontalAdvance(f.PlotButton->text()) < f.PlotButton->width());
  QVERIFY(!f.PlotButton->isEnabled());

  // Neither a cancelled nor a failed Run enables it.
  QVERIFY(RunWith(QString()));
  QVERIFY(!f.PlotButton->isEnabled());
  QByteArray text = Input({"hbl core 1"});
  text.replace(text.indexOf("9.8"), 3, "abc");
  QVERIFY(WriteAll(Path("bad.txt"), text));
  QString title, message;
  ContinueAtError(&title, &message);
  QVERIFY(RunWith(Path("bad.txt")));
  QCOMPARE(message, kBadInputMessage);
  QVERIFY(!f.PlotButton->isEnabled());

  QVERIFY(RunWith(WriteInput("rock.txt", {"amphibole rim 3"})));
  QVERIFY(f.PlotButton->isEnabled());

  // A failed Run after a good one leaves it enabled.
  ContinueAtError(&title, &message);
  QVERIFY(RunWith(Path("bad.txt")));
  QCOMPARE(message, kBadInputMessage);
  QVERIFY(f.PlotButton->isEnabled());

  // Enabled, it comes after Save As in the tab order, and Save… after Options.
  f.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&f));
  f.RunButton->setFocus();
  for (QWidget* next : {(QWidget*)f.CloseButton, (QWidget*)f.ReportMemo, (QWidget*)f.SaveAsButton, (QWidget*)f.PlotButton,
                        (QWidget*)f.OptionsButton, (QWidget*)f.SaveButton, (QWidget*)f.RunButton}) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), next);
  }
}

void WindowTest::plotOpensTheDiagramOfTheRun() {
  QVERIFY(RunCopyOf(PELORIX_EXAMPLES "/amphibolite.txt"));
  const QString memo = form_->ReportMemo->toPlainText();
  QVERIFY(!form_->Diagram());
  PtDiagram* diagram = OpenDiagram();
  QVERIFY(diagram);
  QVERIFY(diagram->isWindow());
  QVERIFY(!diagram->isModal());
  QCOMPARE(diagram->windowTitle(), QString("P–T diagram"));
  QCOMPARE(ListTexts(diagram->Analyses),
           QStringList({"All analyses", "hbl 1 core, garnet core, plagioclase An30",
                        "hbl 2 rim, garnet rim, plagioclase An35", "hbl 3 matrix, Fe2O3 analysed",
                        "hbl 4 formula in cations per 23 oxygens"}));
  QCOMPARE(diagram->Analyses->currentRow(), 1);  // the first analysis
  QCOMPARE(form_->ReportMemo->toPlainText(), memo);

  // Plot again raises the same window, also after it was closed.
  diagram->close();
  QCOMPARE(OpenDiagram(), diagram);
  QVERIFY(diagram->isVisible());
  QCOMPARE(diagram->Analyses->count(), 5);
}

void WindowTest::analysisChartDrawsTheLinesAndTheIntersection() {
  QVERIFY(RunCopyOf(PELORIX_EXAMPLES "/amphibolite.txt"));
  PtDiagram* diagram = OpenDiagram();
  QVERIFY(diagram);
  diagram->Analyses->setCurrentRow(1);
  const QChart* chart = diagram->Chart();
  QVERIFY(chart->title().contains("hbl 1 core, garnet core, plagioclase An30"));
  // The average pressure's fit at 741 °C lies between 3.18 and 3.66: flagged.
  QVERIFY(diagram->Note->isVisible());
  QVERIFY2(diagram->Note->text().startsWith("Intersection fit 3.") &&
               diagram->Note->text().endsWith(" above its limit 1.73"),
           qPrintable(diagram->Note->text()));

  // The thermometer through its grid pressures, the barometers and the
  // average through the grid temperatures, each once in the legend.
  const QStringList legend = LegendTexts(chart);
  // The band says which sd it uses, the ellipse what it covers.
  for (const char* name : {"T (gt-hb)", "T (gt-hb) ± 2 sd (sd at 5 kbar)", "P (tr-ts)",
                           "P (tr-pa)", "P (tr-gl)", "Average P", "Average P ± 2 sd",
                           "95 % ellipse"}) {
    QVERIFY2(legend.count(name) == 1, name);
    QCOMPARE(Named(chart, name).size(), 1);
  }
  // The intersection with its sds, as the tooltip gives it (it once had no ±).
  const pelorix::AnalysisSummary& first = form_->State().Results().summaries->at(0);
  const QString sdT = QString::number(first.cross.crossSdT, 'f', 0);
  const QString sdP = QString::number(first.cross.crossSdP, 'f', 1);
  const QString intersection = "Intersection 741±" + sdT + " °C, 8.9±" + sdP + " kbar";
  QVERIFY2(legend.count(intersection) == 1, qPrintable(legend.join(" | ")));
  QVERIFY2(diagram->PointText(0).contains("741 ± " + sdT + " °C, 8.9 ± " + sdP + " kbar (± 1 sd)"),
           qPrintable(diagram->PointText(0)));
  // Its fit above the limit by a mark of its own shape, in a colour no sample
  // has (an orange border once said it, the second sample's colour).
  QCOMPARE(legend.count("Fit above its limit"), 1);
  const auto* ring = qobject_cast<QScatterSeries*>(Named(chart, "Fit above its limit").value(0));
  QVERIFY(ring);
  QCOMPARE(ring->pen().style(), Qt::DashLine);
  for (int g = 0; g < 7; ++g) QVERIFY(ring->pen().color() != pelorix::SampleColour(g));
  const auto* thermometer = qobject_cast<QXYSeries*>(Named(chart, "T (gt-hb)").value(0));
  QVERIFY(thermometer);
  QCOMPARE(thermometer->count(), 9);
  for (int i = 0; i < 9; ++i) {
    QCOMPARE(thermometer->at(i).y(), 2.5 * i);
    QVERIFY2(thermometer->at(i).x() > 650 && thermometer->at(i).x() < 850,
             qPrintable(QString::number(thermometer->at(i).x())));
  }
  for (const char* name : {"P (tr-ts)", "P (tr-pa)", "P (tr-gl)", "Average P"}) {
    const auto* line = qobject_cast<QXYSeries*>(Named(chart, name).value(0));
    QVERIFY(line);
    QCOMPARE(line->count(), 9);
    for (int i = 0; i < 9; ++i) {
      QCOMPARE(line->at(i).x(), 400.0 + 50 * i);
      QVERIFY2(line->at(i).y() > 4 && line->at(i).y() < 13, name);
    }
  }
  const auto* band =
      qobject_cast<QAreaSeries*>(Named(chart, "T (gt-hb) ± 2 sd (sd at 5 kbar)").value(0));
  QVERIFY(band);
  QCOMPARE(band->upperSeries()->count(), 9);
  for (int i = 0; i < 9; ++i) {
    const double halfWidth = (band->upperSeries()->at(i).x() - band->lowerSeries()->at(i).x()) / 2;
    QVERIFY(std::fabs(halfWidth - 2 * 25.87) < 0.1);  // 2 sd of the thermometer
    QCOMPARE(band->upperSeries()->at(i).x() - halfWidth, thermometer->at(i).x());
  }

  // The intersection, named with its values, inside its ellipse.
  const auto* cross =
      qobject_cast<QScatterSeries*>(Named(chart, intersection).value(0));
  QVERIFY(cross);
  QCOMPARE(cross->count(), 1);
  const QPointF centre = cross->at(0);
  QVERIFY(std::fabs(centre.x() - 741) < 0.5 && std::fabs(centre.y() - 8.9) < 0.05);
  const auto* ellipse = qobject_cast<QXYSeries*>(Named(chart, "95 % ellipse").value(0));
  QVERIFY(ellipse);
  QVERIFY(ellipse->count() > 36);
  QCOMPARE(ellipse->at(0), ellipse->at(ellipse->count() - 1));
  double left = 1e9, right = -1e9;
  for (QPointF p : ellipse->points()) {
    left = std::min(left, p.x());
    right = std::max(right, p.x());
  }
  QVERIFY(left < centre.x() && centre.x() < right);
  // 2.448 sd of the intersection's temperature either side: 95 % in two
  // dimensions; the sd 31.1 °C, its average's part scaled by the fit at the
  // intersection's 741 °C (3.58).
  QVERIFY2(std::fabs((right - left) / 2 - 2.4477 * 31.1) < 1,
           qPrintable(QString::number(right - left)));
  // The average at 600 °C lies below the three barometers: said, with why
  // that can be right, as no warning.
  QVERIFY2(diagram->InfoNote->text().contains("The average pressure at 600 °C, 7.6 kbar, lies "
                                              "below the three barometers (8.0 to 8.9 kbar)"),
           qPrintable(diagram->InfoNote->text()));
  QVERIFY(!diagram->Note->text().contains("average pressure at 600"));

  // The axes hold every point.
  const QValueAxis* x = Axis(chart, Qt::Horizontal);
  const QValueAxis* y = Axis(chart, Qt::Vertical);
  QCOMPARE(x->titleText(), QString("Temperature (°C)"));
  QCOMPARE(y->titleText(), QString("Pressure (kbar)"));
  for (QPointF p : ChartPoints(chart)) {
    QVERIFY(p.x() >= x->min() && p.x() <= x->max());
    QVERIFY(p.y() >= y->min() && p.y() <= y->max());
  }
}

void WindowTest::chartsHoldFinitePointsOnly_data() {
  QTest::addColumn<QString>("input");
  QTest::newRow("amphibolite") << PELORIX_EXAMPLES "/amphibolite.txt";
  QTest::newRow("worked") << PELORIX_EXAMPLES "/worked.txt";
  QTest::newRow("edge") << PELORIX_TEST_DATA "/edge.txt";
}

void WindowTest::chartsHoldFinitePointsOnly() {
  QFETCH(QString, input);
  QVERIFY(RunCopyOf(input));
  PtDiagram* diagram = OpenDiagram();
  QVERIFY(diagram);
  for (int row = 0; row < diagram->Analyses->count(); ++row) {
    diagram->Analyses->setCurrentRow(row);
    const QChart* chart = diagram->Chart();
    QList<QPointF> points = ChartPoints(chart);
    if (row == 0) {
      for (int i : diagram->AllDrawn()) {
        const pelorix::AnalysisSummary& a = diagram->Results()[i];
        points << QPointF(a.crossT, a.crossP);
      }
    }
    for (QPointF p : points) {
      QVERIFY2(std::isfinite(p.x()) && std::isfinite(p.y()), qPrintable(QString::number(row)));
    }
    const QValueAxis* x = Axis(chart, Qt::Horizontal);
    const QValueAxis* y = Axis(chart, Qt::Vertical);
    QVERIFY(std::isfinite(x->min()) && std::isfinite(x->max()) && x->min() < x->max());
    QVERIFY(std::isfinite(y->min()) && std::isfinite(y->max()) && y->min() < y->max());
    if (points.isEmpty()) {
      QVERIFY(!diagram->Note->isHidden());
      QVERIFY(diagram->Note->text().contains("Nothing to draw"));
    }
  }
}

void WindowTest::allAnalysesShowsEveryIntersection() {
  QVERIFY(RunCopyOf(PELORIX_EXAMPLES "/amphibolite.txt"));
  PtDiagram* diagram = OpenDiagram();
  QVERIFY(diagram);
  diagram->Analyses->setCurrentRow(0);
  const QChart* chart = diagram->Chart();
  // Every intersection painted together, with its ellipse for so few; the
  // series only name what the marks mean.
  QCOMPARE(diagram->AllDrawn(), std::vector<int>({0, 1, 2, 3}));
  QVERIFY(diagram->AllEllipsesShown());
  for (int i : diagram->AllDrawn()) {
    const pelorix::AnalysisSummary& a = diagram->Results()[i];
    QVERIFY(a.crossT > 650 && a.crossT < 800 && a.crossP > 7 && a.crossP < 11);
  }
  QVERIFY(ChartPoints(chart).isEmpty());
  const QStringList legend = LegendTexts(chart);
  QVERIFY2(legend.size() <= 4 && legend.contains("95 % ellipse"), qPrintable(legend.join("; ")));
  QVERIFY(chart->title().contains("4 intersections"));
  QVERIFY2(diagram->Note->text().startsWith("Extrapolated beyond the grid or with a fit above "
                                            "1.73: "),
           qPrintable(diagram->Note->text()));

  // A click on a point marks its analysis in the list and keeps the chart;
  // its tooltip text names it with its values.
  const pelorix::AnalysisSummary& second = diagram->Results()[1];
  const QPointF inChart = diagram->Chart()->mapToPosition(QPointF(second.crossT, second.crossP),
                                               chart->series().value(0));
  const QPoint inView = diagram->ChartView->mapFromScene(chart->mapToScene(inChart));
  QCOMPARE(diagram->AnalysisAt(inView), 1);
  QTest::mouseClick(diagram->ChartView->viewport(), Qt::LeftButton, Qt::NoModifier, inView);
  QCOMPARE(diagram->Marked(), 1);
  QVERIFY(diagram->Analyses->item(2)->isSelected());
  QVERIFY(chart->title().contains("All analyses"));
  QVERIFY2(diagram->PointText(1).startsWith("hbl 2 rim, garnet rim, plagioclase An35\n"),
           qPrintable(diagram->PointText(1)));

  // A drag zooms to its rubber band; Reset Zoom fits the axes again.
  const QValueAxis* x = Axis(chart, Qt::Horizontal);
  const double fullWidth = x->max() - x->min();
  QTest::mousePress(diagram->ChartView->viewport(), Qt::LeftButton, Qt::NoModifier,
                    inView - QPoint(30, 30));
  QTest::mouseMove(diagram->ChartView->viewport(), inView + QPoint(30, 30));
  QTest::mouseRelease(diagram->ChartView->viewport(), Qt::LeftButton, Qt::NoModifier,
                      inView + QPoint(30, 30));
  QVERIFY2(x->max() - x->min() < fullWidth / 2, qPrintable(QString::number(x->max() - x->min())));
  QVERIFY(x->min() < second.crossT && second.crossT < x->max());
  QTest::mouseClick(diagram->ResetZoomButton, Qt::LeftButton);
  QCOMPARE(x->max() - x->min(), fullWidth);

  // An analysis without a finite intersection is named in the note.
  QVERIFY(WriteAll(Path("mixed.txt"), Input({"amphibole rim 3"}).replace(
                                          "*end", "\n0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n*end")));
  QVERIFY(RunWith(Path("mixed.txt")));
  QCOMPARE(ListTexts(diagram->Analyses),
           QStringList({"All analyses", "amphibole rim 3", "(analysis 2)"}));
  // The fit at its intersection is above its limit: marked in the list and
  // said in the tooltips.
  QCOMPARE(diagram->Analyses->item(1)->data(Qt::DecorationRole).value<QColor>(),
           pelorix::kFlaggedColour);
  QVERIFY2(diagram->Analyses->item(1)->toolTip().endsWith("fit 2.34 above its limit 1.73"),
           qPrintable(diagram->Analyses->item(1)->toolTip()));
  QVERIFY(diagram->PointText(0).contains("fit 2.34 above its limit 1.73"));
  diagram->Analyses->setCurrentRow(0);
  QCOMPARE(diagram->AllDrawn(), std::vector<int>({0}));
  QVERIFY(!diagram->Note->isHidden());
  QCOMPARE(diagram->Note->text(),
           QString("No finite intersection: (analysis 2)\nExtrapolated beyond the grid or with a "
                   "fit above 1.73: 1 of the intersections, marked in the list"));

  // With none at all there is nothing to draw.
  QVERIFY(RunCopyOf(PELORIX_TEST_DATA "/edge.txt"));
  diagram->Analyses->setCurrentRow(0);
  QVERIFY(ChartPoints(chart).isEmpty() && diagram->AllDrawn().empty());
  QCOMPARE(diagram->Note->text(), QString("Nothing to draw"));
  QVERIFY(!diagram->Note->isHidden());
}

void WindowTest::formulaWarningsShowAboveTheChart() {
  QVERIFY(RunCopyOf(PELORIX_TEST_DATA "/edge.txt"));
  PtDiagram* diagram = OpenDiagram();
  QVERIFY(diagram);
  diagram->Analyses->setCurrentRow(1);
  QCOMPARE(diagram->Analyses->currentItem()->text(), QString("all iron ferric, A site short of sodium"));
  QVERIFY(diagram->Note->isVisible());
  QVERIFY2(diagram->Note->text().contains("Formula warnings: xNaA — grid values are unreliable"),
           qPrintable(diagram->Note->text()));
  // The grid values the report masks are named and not drawn; what is not
  // finite is named too.
  QVERIFY2(diagram->Note->text().contains(
               "Masked in the report, not drawn: T (gt-hb), P (tr-ts), P (tr-pa), P (tr-gl)") &&
               diagram->Note->text().contains("Not finite, left out: ") &&
               diagram->Note->text().contains("Intersection"),
           qPrintable(diagram->Note->text()));
  for (const char* name : {"T (gt-hb)", "P (tr-ts)", "P (tr-pa)", "P (tr-gl)"}) {
    QVERIFY2(Named(diagram->Chart(), name).isEmpty(), name);
  }
  QVERIFY(diagram->Note->y() < diagram->ChartView->y());

  QVERIFY(RunCopyOf(PELORIX_EXAMPLES "/amphibolite.txt"));
  diagram->Analyses->setCurrentRow(1);
  QVERIFY(!diagram->Note->text().contains("Formula warnings"));
}

void WindowTest::saveImageWritesPngAndSvg() {
  QVERIFY(RunCopyOf(PELORIX_EXAMPLES "/amphibolite.txt"));
  PtDiagram* diagram = OpenDiagram();
  QVERIFY(diagram);
  diagram->Analyses->setCurrentRow(1);

  QVERIFY(diagram->SaveImage(Path("pt.png")));
  const QImage image(Path("pt.png"));
  QVERIFY(!image.isNull());
  QVERIFY(image.width() >= diagram->ChartView->width() && image.height() > 100);

  QVERIFY(diagram->SaveImage(Path("pt.SVG")));
  const QByteArray svg = ReadAll(Path("pt.SVG"));
  QVERIFY(svg.contains("<svg"));
  QVERIFY(svg.contains("Temperature"));

  // PDF: one page of vector graphics.
  QVERIFY(diagram->SaveImage(Path("pt.pdf")));
  const QByteArray pdf = ReadAll(Path("pt.pdf"));
  QVERIFY(pdf.startsWith("%PDF-"));
  QVERIFY2(pdf.contains("/Count 1"), pdf.left(400).constData());

  QVERIFY(!diagram->SaveImage(Path("missing/pt.png")));
  QVERIFY(!QFile::exists(Path("missing/pt.png")));

  // Through the button, first the figure's dialog, then the file dialog
  // beside the run's input: the filter chosen gives a bare name its extension.
  QString folder;
  WhenShown<FigureDialog>("FigureDialog", [](FigureDialog* dialog) { dialog->SaveButton->click(); });
  WhenShown<QFileDialog>("ImageDialog", [&](QFileDialog* dialog) {
    folder = dialog->directory().absolutePath();
    auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    if (!types || !name) qFatal("the image dialog has no file type or name field");
    types->setFocus();
    QTest::keyClick(types, Qt::Key_Down);  // PNG to SVG
    name->setFocus();
    Choose(dialog, Path("chosen"));
  });
  QTest::mouseClick(diagram->SaveImageButton, Qt::LeftButton);
  StopPolling();
  QCOMPARE(folder, Path("copies"));
  QVERIFY(ReadAll(Path("chosen.svg")).contains("<svg"));
}

namespace {

// The texts of an SVG file and the printed size of each in points: its
// font-size in viewBox units scaled by the width it states in mm. Empty when
// the file does not parse.
struct SvgTexts {
  QString widthMm, heightMm;
  QStringList texts;
  QList<double> points;
};

SvgTexts ReadSvg(const QByteArray& svg) {
  SvgTexts read;
  QXmlStreamReader xml(svg);
  double unitsPerMm = 0;
  QList<double> sizes;  // the font-size of each open element (0: none)
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement()) {
      const QXmlStreamAttributes a = xml.attributes();
      if (xml.name() == QLatin1String("svg")) {
        read.widthMm = a.value("width").toString();
        read.heightMm = a.value("height").toString();
        const QStringList box = a.value("viewBox").toString().split(' ');
        unitsPerMm = box.value(2).toDouble() / read.widthMm.chopped(2).toDouble();
      }
      const double size = a.hasAttribute("font-size") ? a.value("font-size").toDouble()
                                                        : (sizes.isEmpty() ? 0 : sizes.last());
      sizes << size;
      if (xml.name() == QLatin1String("text")) {
        const QString text = xml.readElementText(QXmlStreamReader::IncludeChildElements);
        sizes.removeLast();
        if (text.trimmed().isEmpty()) continue;
        read.texts << text;
        read.points << size / unitsPerMm / 25.4 * 72;
      }
    } else if (xml.isEndElement() && !sizes.isEmpty()) {
      sizes.removeLast();
    }
  }
  if (xml.hasError()) return {};
  return read;
}

}  // namespace

void WindowTest::figurePngHasItsSizeInMmAt300Dpi_data() {
  QTest::addColumn<double>("widthMm");
  QTest::addColumn<double>("heightMm");
  QTest::addColumn<QSize>("pixels");
  // A journal's single column and its full width, at 300 dpi.
  QTest::newRow("85 mm") << 85.0 << 60.0 << QSize(1004, 709);
  QTest::newRow("175 mm") << 175.0 << 120.0 << QSize(2067, 1417);
  QTest::newRow("any width") << 120.5 << 80.0 << QSize(1423, 945);
}

void WindowTest::figurePngHasItsSizeInMmAt300Dpi() {
  QFETCH(double, widthMm);
  QFETCH(double, heightMm);
  QFETCH(QSize, pixels);
  QVERIFY(RunCopyOf(PELORIX_EXAMPLES "/amphibolite.txt"));
  PtDiagram* diagram = OpenDiagram();
  QVERIFY(diagram);
  diagram->Analyses->setCurrentRow(1);
  // Without a legend the figure is its chart's size (the legend's room below
  // it: figureLegendPrintsEveryLabelWhole).
  diagram->Chart()->legend()->hide();
  QCoreApplication::processEvents();
  const QSizeF chartSize = diagram->Chart()->size();
  const double tickInterval = Axis(diagram->Chart(), Qt::Horizontal)->tickInterval();

  FigureSettings figure;
  figure.widthMm = widthMm;
  figure.heightMm = heightMm;
  figure.note = false;
  QVERIFY(diagram->SaveImage(Path("figure.png"), figure));
  const QImage image(Path("figure.png"));
  QCOMPARE(image.size(), pixels);
  // The notes above the chart lengthen the figure, the chart keeping its size.
  QVERIFY(!diagram->InfoNote->text().isEmpty());
  figure.note = true;
  const QImage noted = diagram->FigureImage(figure);
  QCOMPARE(noted.width(), pixels.width());
  QVERIFY2(noted.height() > pixels.height() + 100, qPrintable(QString::number(noted.height())));
  // The dots per metre a program reads the printed size from: 300 dpi.
  QCOMPARE(image.dotsPerMeterX(), 11811);
  QCOMPARE(image.dotsPerMeterY(), 11811);
  // Painted to the edges: the chart's frame is drawn, not a white page.
  int dark = 0;
  for (int x = 0; x < image.width(); x += 4) {
    for (int y = 0; y < image.height(); y += 4) dark += qGray(image.pixel(x, y)) < 128;
  }
  QVERIFY2(dark > 100, qPrintable(QString::number(dark)));
  // The window's chart as it was: its size and its ticks (a narrow figure
  // spaces them wider).
  QCOMPARE(diagram->Chart()->size(), chartSize);
  QCOMPARE(Axis(diagram->Chart(), Qt::Horizontal)->tickInterval(), tickInterval);
}

void WindowTest::figureSvgAndPdfWithAndWithoutTheNote() {
  QVERIFY(RunCopyOf(PELORIX_TEST_DATA "/edge.txt"));
  PtDiagram* diagram = OpenDiagram();
  QVERIFY(diagram);
  diagram->Analyses->setCurrentRow(1);
  QVERIFY(diagram->Note->text().startsWith("Formula warnings"));
  const QFont labels = Axis(diagram->Chart(), Qt::Horizontal)->labelsFont();

  FigureSettings figure;
  figure.widthMm = 85;
  figure.heightMm = 100;
  for (const double pt : {8.0, 10.0}) {
    figure.fontPt = pt;
    for (const bool note : {true, false}) {
      figure.note = note;
      const QString name = QString("figure_%1_%2.svg").arg(pt).arg(note);
      QVERIFY(diagram->SaveImage(Path(name), figure));
      const SvgTexts svg = ReadSvg(ReadAll(Path(name)));
      QCOMPARE(svg.widthMm, QString("85.00mm"));
      // The chart's 100 mm, and the notes' height above it.
      if (note) {
        QVERIFY2(svg.heightMm.chopped(2).toDouble() > 110, qPrintable(svg.heightMm));
      } else {
        QCOMPARE(svg.heightMm, QString("100.00mm"));
      }
      // The axes' titles and numbers whole, however narrow the figure.
      QVERIFY2(svg.texts.contains("Temperature (°C)") && svg.texts.contains("400") &&
                   !svg.texts.join('|').contains("..."),
               qPrintable(svg.texts.join('|')));
      const bool noted = svg.texts.join(' ').contains("Formula warnings");
      QVERIFY2(noted == note, qPrintable(name + ": " + svg.texts.join('|')));
      // Every text at the type size chosen, as printed.
      for (double printed : svg.points) QVERIFY2(std::abs(printed - pt) < 0.01, qPrintable(name));
    }
  }
  QCOMPARE(Axis(diagram->Chart(), Qt::Horizontal)->labelsFont(), labels);

  // PDF: one page of the figure's size in points.
  figure.widthMm = 175;
  figure.note = false;
  QVERIFY(diagram->SaveImage(Path("figure.pdf"), figure));
  const QByteArray pdf = ReadAll(Path("figure.pdf"));
  QVERIFY(pdf.startsWith("%PDF-"));
  QVERIFY(pdf.trimmed().endsWith("%%EOF"));
  QVERIFY(pdf.contains("/Count 1"));
  const qsizetype box = pdf.indexOf("/MediaBox [");
  QVERIFY(box >= 0);
  const QList<QByteArray> corners =
      pdf.mid(box + 11, pdf.indexOf(']', box) - box - 11).simplified().split(' ');
  QCOMPARE(corners.size(), 4);
  QVERIFY2(std::abs(corners[2].toDouble() - 175 / 25.4 * 72) < 0.5, corners[2].constData());
  QVERIFY2(std::abs(corners[3].toDouble() - 100 / 25.4 * 72) < 0.5, corners[3].constData());

  // "All analyses" as a figure: each intersection a circle of the SVG (the
  // window paints them as dots of a round pen, which SVG would drop).
  QVERIFY(RunCopyOf(PELORIX_EXAMPLES "/amphibolite.txt"));
  diagram->Analyses->setCurrentRow(0);
  QCOMPARE(diagram->AllDrawn().size(), std::size_t(4));
  QVERIFY(diagram->SaveImage(Path("all.svg"), figure));
  const QByteArray all = ReadAll(Path("all.svg"));
  const qsizetype circles = all.count("<circle") + all.count("<ellipse");
  QVERIFY2(circles >= 4, qPrintable(QString::number(circles)));

  // The Samples view as a figure: its samples in the legend.
  QVERIFY(RunCopyOf(PELORIX_EXAMPLES "/probe_export.csv"));
  if (auto* notice = form_->findChild<QDialog*>("NoticeDialog")) notice->close();
  diagram->Samples->setCurrentItem(diagram->Samples->topLevelItem(0));
  QVERIFY(diagram->SamplesShown());
  QVERIFY(diagram->SaveImage(Path("samples.svg"), figure));
  const SvgTexts samples = ReadSvg(ReadAll(Path("samples.svg")));
  QVERIFY2(samples.texts.join('|').contains("GH-31"), qPrintable(samples.texts.join('|')));
}

void WindowTest::copyFigurePutsAnImageOnTheClipboard() {
  QVERIFY(RunCopyOf(PELORIX_EXAMPLES "/amphibolite.txt"));
  PtDiagram* diagram = OpenDiagram();
  QVERIFY(diagram);
  diagram->Analyses->setCurrentRow(1);
  QGuiApplication::clipboard()->clear();

  // The figure as Save Image writes it, as an image and as SVG.
  QTest::mouseClick(diagram->CopyFigureButton, Qt::LeftButton);
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  QVERIFY(data && data->hasImage());
  QCOMPARE(qvariant_cast<QImage>(data->imageData()).width(), 1004);
  QVERIFY(data->data("image/svg+xml").contains("<svg"));

  // From the figure's dialog: 175 mm chosen, copied and kept for the next.
  WhenShown<FigureDialog>("FigureDialog", [](FigureDialog* dialog) {
    dialog->findChild<QPushButton*>("FigureWidth175")->click();
    dialog->Note->setChecked(false);
    dialog->CopyButton->click();
  });
  QTest::mouseClick(diagram->SaveImageButton, Qt::LeftButton);
  StopPolling();
  QCOMPARE(diagram->Figure.widthMm, 175.0);
  QVERIFY(!diagram->Figure.note);
  // The height follows the width, keeping the figure's proportions.
  QVERIFY2(std::abs(diagram->Figure.heightMm - FigureSettings().heightMm * 175 / 85) < 0.05,
           qPrintable(QString::number(diagram->Figure.heightMm)));
  const QImage copied = QGuiApplication::clipboard()->image();
  QCOMPARE(copied.width(), 2067);
  // The chart's height and the legend's below it, as Save Image writes it.
  QCOMPARE(copied.size(), diagram->FigureImage(diagram->Figure).size());
  QVERIFY(copied.height() > pelorix::FigurePixels(diagram->Figure.heightMm));
}

void WindowTest::newRunUpdatesTheOpenDiagram() {
  QVERIFY(RunCopyOf(PELORIX_EXAMPLES "/amphibolite.txt"));
  PtDiagram* diagram = OpenDiagram();
  QVERIFY(diagram);
  QCOMPARE(diagram->Analyses->count(), 5);

  QVERIFY(RunWith(WriteInput("rock.txt", {"amphibole rim 3", "", "hbl core 4"})));
  QCOMPARE(ListTexts(diagram->Analyses),
           QStringList({"All analyses", "amphibole rim 3", "(analysis 2)", "hbl core 4"}));
  QCOMPARE(form_->Diagram(), diagram);

  // A run stopped at an error shows the analyses before it, as its report does.
  QByteArray text = Input({"hbl rim 1", "hbl core 2"});
  text.replace(text.lastIndexOf("9.8"), 3, "abc");
  QVERIFY(WriteAll(Path("bad.txt"), text));
  QString title, message;
  ContinueAtError(&title, &message);
  QVERIFY(RunWith(Path("bad.txt")));
  QVERIFY2(message.startsWith("bad.txt: Invalid input"), qPrintable(message));
  QCOMPARE(ListTexts(diagram->Analyses), QStringList({"All analyses", "hbl rim 1"}));
}

void WindowTest::closeEndsTheProgramWithTheDiagramOpen() {
  QVERIFY(RunWith(WriteInput("rock.txt", {"amphibole rim 3"})));
  PtDiagram* diagram = OpenDiagram();
  QVERIFY(diagram);
  QTimer::singleShot(0, form_.get(), [this] { QTest::mouseClick(form_->CloseButton, Qt::LeftButton); });
  QTimer::singleShot(20000, pollers_.get(), [] { QCoreApplication::exit(99); });
  QCOMPARE(QCoreApplication::exec(), 0);
  StopPolling();
  QVERIFY(!form_->isVisible());
}

void WindowTest::linesBreakWhereValuesAreNotFinite() {
  const double nan = std::nan("");
  pelorix::AnalysisSummary a;
  a.label = "made up";
  for (int i = 0; i < 9; ++i) {
    a.thermometer[i] = 700 + 10 * i;
    for (auto& b : a.barometers) b[i] = 5 + 0.5 * i;
    a.avP[i] = 5 + 0.5 * i;
    a.avPSd[i] = 0.5;
  }
  a.barometers[0][4] = nan;
  a.avP[2] = INFINITY;
  a.outputSd = {0.5, 0.4, 0.3, nan};  // no band about the thermometer
  a.crossT = 740;
  a.crossP = 9;
  a.cross.crossSdT = 30;
  a.cross.crossSdP = 1;
  a.cross.crossCovTP = 40;  // more than 30 * 1: no ellipse

  PtDiagram diagram;
  diagram.SetResults({a});
  diagram.show();
  QVERIFY(QTest::qWaitForWindowExposed(&diagram));
  QCOMPARE(diagram.Analyses->currentRow(), 1);
  const QChart* chart = diagram.Chart();

  // Two pieces of four points each side of the gap, one legend entry.
  const QList<QAbstractSeries*> pieces = Named(chart, "P (tr-ts)");
  QCOMPARE(pieces.size(), 2);
  QCOMPARE(qobject_cast<QXYSeries*>(pieces[0])->points(),
           QList<QPointF>({{400, 5}, {450, 5.5}, {500, 6}, {550, 6.5}}));
  QCOMPARE(qobject_cast<QXYSeries*>(pieces[1])->count(), 4);
  QCOMPARE(LegendTexts(chart).count("P (tr-ts)"), 1);
  // The average and its band break at the infinite value.
  QCOMPARE(Named(chart, "Average P").size(), 2);
  QCOMPARE(Named(chart, "Average P ± 2 sd").size(), 2);
  QCOMPARE(LegendTexts(chart).count("Average P ± 2 sd"), 1);
  QVERIFY(Named(chart, "T (gt-hb) ± 2 sd (sd at 5 kbar)").isEmpty());
  QVERIFY(Named(chart, "95 % ellipse").isEmpty());
  QCOMPARE(LegendTexts(chart).filter(QRegularExpression("^Intersection 740±\\d+ °C, 9.0±[0-9.]+ kbar$")).size(), 1);
  QVERIFY(diagram.Note->isHidden());
}

void WindowTest::ellipseOfACovariance() {
  // Axis-parallel: 2 sigma is 2 * 2 in x and 2 * 1 in y.
  const QList<QPointF> plain = pelorix::CovarianceEllipse(QPointF(10, 5), 4, 0, 1);
  QVERIFY(plain.size() >= 72);
  QCOMPARE(plain.first(), plain.last());
  double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
  for (QPointF p : plain) {
    minX = std::min(minX, p.x() - 10);
    maxX = std::max(maxX, p.x() - 10);
    minY = std::min(minY, p.y() - 5);
    maxY = std::max(maxY, p.y() - 5);
  }
  QVERIFY(std::fabs(minX + 4) < 1e-9 && std::fabs(maxX - 4) < 1e-9);
  QVERIFY(std::fabs(minY + 2) < 1e-9 && std::fabs(maxY - 2) < 1e-9);

  // Correlated, as an intersection's: every point lies where the quadratic
  // form is 4, and the curve reaches 2 sd in each direction.
  const double varT = 29.6 * 29.6, varP = 0.79 * 0.79, cov = 0.79 * 29.6 * 0.79;
  const QPointF centre(741, 8.9);
  const QList<QPointF> tilted = pelorix::CovarianceEllipse(centre, varT, cov, varP);
  QVERIFY(tilted.size() >= 72);
  double reachT = 0, reachP = 0;
  for (QPointF p : tilted) {
    const QPointF d = p - centre;
    QVERIFY2(std::fabs(QuadraticForm(d, varT, cov, varP) - 4) < 1e-9,
             qPrintable(QString::number(QuadraticForm(d, varT, cov, varP), 'g', 17)));
    reachT = std::max(reachT, std::fabs(d.x()));
    reachP = std::max(reachP, std::fabs(d.y()));
  }
  QVERIFY(reachT <= 2 * 29.6 + 1e-9 && reachT > 0.99 * 2 * 29.6);
  QVERIFY(reachP <= 2 * 0.79 + 1e-9 && reachP > 0.99 * 2 * 0.79);

  // Nothing for what is no covariance of an uncertain point.
  const double nan = std::nan("");
  QVERIFY(pelorix::CovarianceEllipse(centre, 1, 2, 1).isEmpty());  // not positive definite
  QVERIFY(pelorix::CovarianceEllipse(centre, 1, 1, 1).isEmpty());  // singular
  QVERIFY(pelorix::CovarianceEllipse(centre, 0, 0, 1).isEmpty());
  QVERIFY(pelorix::CovarianceEllipse(centre, nan, 0, 1).isEmpty());
  QVERIFY(pelorix::CovarianceEllipse(centre, INFINITY, 0, 1).isEmpty());
  QVERIFY(pelorix::CovarianceEllipse(QPointF(nan, 8.9), 4, 0, 1).isEmpty());
}

// An input of n analyses, "hbl 1" to "hbl n".
QByteArray ManyAnalyses(int n) {
  QList<QByteArray> labels;
  labels.reserve(n);
  for (int i = 1; i <= n; ++i) labels << "hbl " + QByteArray::number(i);
  return Input(labels);
}

namespace {
void WriteRest(int writer, const QByteArray& bytes);
}  // namespace

void WindowTest::runInTheBackgroundShowsProgressAndCancelKeepsThePrevious() {
  QVERIFY(RunWith(WriteInput("rock.txt", {"amphibole rim 3"})));
  const QString title = form_->windowTitle();
  const QString memo = form_->ReportMemo->toPlainText();
  // The input comes through a pipe, so the run lasts until the test ends it.
  const QString pipe = Path("slow.txt");
  QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
  QVERIFY(WriteAll(Path("slow_o.txt"), "the previous report\n"));

  // The event loop turns while the run lasts: a timer keeps firing, the
  // progress shows the analyses done, Run waits.
  int turns = 0;
  QTimer ticker;
  connect(&ticker, &QTimer::timeout, [&] { ++turns; });
  ticker.start(10);
  form_->RunFile(pipe);
  const int writer = ::open(QFile::encodeName(pipe).constData(), O_WRONLY);
  QVERIFY(writer >= 0);
  QByteArray first = ManyAnalyses(100);
  first.chop(QByteArray("*end of data\n").size());
  QCOMPARE(::write(writer, first.constData(), size_t(first.size())), ssize_t(first.size()));
  QVERIFY(form_->Running());
  QVERIFY(!form_->RunButton->isEnabled());
  QTRY_VERIFY_WITH_TIMEOUT(form_->Progress->isVisible() &&
                               form_->Progress->text().startsWith("100 analyses"),
                           60000);
  QVERIFY2(form_->Progress->text() == "100 analyses", qPrintable(form_->Progress->text()));
  QVERIFY(form_->CancelButton->isVisible());
  const int before = turns;
  QTest::qWait(100);
  QVERIFY2(turns > before, qPrintable(QString::number(turns)));
  QVERIFY(form_->Running());

  // Cancel ends the run at once, while its worker still waits for the pipe:
  // the window says so, and nothing else changes.
  QTest::mouseClick(form_->CancelButton, Qt::LeftButton);
  QVERIFY(!form_->Running());
  QVERIFY(form_->RunButton->isEnabled());
  QVERIFY(!form_->Progress->isVisible() && !form_->CancelButton->isVisible());
  QVERIFY(form_->StatusNote->isVisible());
  QCOMPARE(form_->StatusNote->text(), QString("Run cancelled; the previous report is kept"));
  QCOMPARE(form_->windowTitle(), title);
  QCOMPARE(form_->ReportMemo->toPlainText(), memo);
  CheckLayout(*form_, form_->Strip->height());

  // The stalled writer goes on and ends the input: the cancelled run keeps
  // no report (it once kept the report of an input that ended after the
  // cancel).
  WriteRest(writer, "*end of data\n");
  ::close(writer);
  QTRY_VERIFY_WITH_TIMEOUT(form_->State().WorkersLeft() == 0, 60000);
  QCOMPARE(ReadAll(Path("slow_o.txt")), QByteArray("the previous report\n"));
  QVERIFY(!HoldsOpen(Path("slow.txt")) && !HoldsOpen(Path("slow_o.txt")));
  QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::System | QDir::Hidden),
           QStringList({"rock.txt", "rock_o.txt", "slow.txt", "slow_o.txt"}));

  // The next run that ends well takes the note away.
  QVERIFY(RunWith(WriteInput("next.txt", {"hbl rim 9"})));
  QVERIFY(!form_->StatusNote->isVisible());
  CheckLayout(*form_, form_->Strip->height());
}

namespace {

// Closes the writing end of a pipe after a minute unless released first, so
// that a window that waits for its worker's read fails the test instead of
// hanging it for good.
class PipeWatchdog {
 public:
  explicit PipeWatchdog(int writer)
      : thread_([this, writer] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!released_.wait_for(lock, std::chrono::minutes(1), [this] { return done_; })) {
            fired_ = true;
            ::close(writer);
          }
        }) {}
  ~PipeWatchdog() { Release(); }
  // True when the watchdog had to close the pipe.
  bool Release() {
    if (thread_.joinable()) {
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
      }
      released_.notify_all();
      thread_.join();
    }
    return fired_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  bool done_ = false;
  bool fired_ = false;
  std::thread thread_;
};

// Writes what a writer sends after the run was given up: its worker may have
// stopped at an analysis already and closed the pipe (the write then fails
// with EPIPE; SIGPIPE is ignored).
void WriteRest(int writer, const QByteArray& bytes) {
  const ssize_t written = ::write(writer, bytes.constData(), size_t(bytes.size()));
  if (written != ssize_t(bytes.size()) && !(written < 0 && errno == EPIPE)) {
    qWarning("write to the pipe: %zd of %lld bytes", written, (long long)bytes.size());
  }
}

// Opens the writing end of a pipe once a reader has opened it.
int OpenWriter(const QString& pipe) {
  int writer = -1;
  const bool opened = QTest::qWaitFor([&] {
    writer = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
    return writer >= 0;
  }, 60000);
  if (!opened) return -1;
  if (writer >= 0) ::fcntl(writer, F_SETFL, ::fcntl(writer, F_GETFL) & ~O_NONBLOCK);
  return writer;
}

}  // namespace

void WindowTest::closeNeverWaitsForABlockedRead_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QByteArray>("start");  // written before the window closes
  QTest::addColumn<QByteArray>("end");    // written after
  QTest::addColumn<long>("analyses");  // run before the read waits
  QByteArray analyses = ManyAnalyses(3);
  analyses.chop(QByteArray("*end of data\n").size());
  // A text input through a pipe that never ends, and a table that takes
  // long to read (a large .xlsx): both block the worker in a read.
  QTest::newRow("text input") << "pipe.txt" << analyses << QByteArray("*end of data\n") << 3L;
  QTest::newRow("table") << "pipe.csv" << QByteArray("Comment,Phase,SiO2\n")
                         << QByteArray("rim 1,Amp,42.1\n") << 0L;
}

void WindowTest::closeNeverWaitsForABlockedRead() {
  QFETCH(QString, name);
  QFETCH(QByteArray, start);
  QFETCH(QByteArray, end);
  QFETCH(long, analyses);
  const QString pipe = Path(name);
  const QString report = Path(QFileInfo(name).completeBaseName() + "_o.txt");
  QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
  QVERIFY(WriteAll(report, "the previous report\n"));

  // Close while the worker waits in a read: the window closes at once and
  // leaves the worker to end on its own.
  form_->RunFile(pipe);
  int writer = OpenWriter(pipe);
  QVERIFY(writer >= 0);
  QCOMPARE(::write(writer, start.constData(), size_t(start.size())), ssize_t(start.size()));
  QTRY_VERIFY_WITH_TIMEOUT(form_->State().Progress().analyses == analyses, 60000);
  {
    PipeWatchdog watchdog(writer);
    QVERIFY(form_->close());
    QVERIFY(!watchdog.Release());
  }
  QVERIFY(!form_->isVisible());
  QVERIFY(!form_->Running());
  // A read that waits for the pipe's writer looks at the cancel every tenth
  // of a second: the worker ends on its own before any more input comes.
  QTRY_VERIFY_WITH_TIMEOUT(form_->State().WorkersLeft() == 0, 10000);
  WriteRest(writer, end);
  ::close(writer);
  QTRY_VERIFY_WITH_TIMEOUT(form_->State().WorkersLeft() == 0, 60000);
  QCOMPARE(ReadAll(report), QByteArray("the previous report\n"));
  QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::System | QDir::Hidden),
           QStringList({name, QFileInfo(report).fileName()}));

  // A window destroyed while its worker waits: the same.
  auto window = std::make_unique<MainWindow>(appLocation_);
  window->RunFile(pipe);
  writer = OpenWriter(pipe);
  QVERIFY(writer >= 0);
  QCOMPARE(::write(writer, start.constData(), size_t(start.size())), ssize_t(start.size()));
  {
    PipeWatchdog watchdog(writer);
    window.reset();
    QVERIFY(!watchdog.Release());
  }
  WriteRest(writer, end);
  ::close(writer);
  // Its worker keeps no report and removes its temporary file.
  QTRY_VERIFY_WITH_TIMEOUT(!HoldsOpen(pipe), 60000);
  QTRY_COMPARE_WITH_TIMEOUT(QDir(dir_->path()).entryList(QDir::Files | QDir::System | QDir::Hidden),
                            QStringList({name, QFileInfo(report).fileName()}), 60000);
  QCOMPARE(ReadAll(report), QByteArray("the previous report\n"));
}

void WindowTest::largeReportIsShownReadOnlyFromItsFile() {
  // 20,000 analyses give a report of about 26 MB: too many lines for the memo.
  // The progress, shown at once, counts the bytes of the input read.
  QVERIFY(WriteAll(Path("many.txt"), ManyAnalyses(20000)));
  form_->SetProgressDelay(0);
  QStringList progress;
  QTimer watch;
  connect(&watch, &QTimer::timeout, [&] {
    if (form_->Progress->isVisible()) progress << form_->Progress->text();
  });
  watch.start(1);
  QVERIFY(RunWith(Path("many.txt")));
  watch.stop();
  QVERIFY2(!progress.isEmpty() && progress.last().contains(" analyses, ") &&
               progress.last().contains(" MB read"),
           qPrintable(progress.join("; ")));
  QCOMPARE(form_->windowTitle(), QString("Gt-Hb-Pl - many_o.txt"));
  const QByteArray report = ReadAll(Path("many_o.txt"));
  QVERIFY(report.size() > pelorix::kLargeReportBytes);
  QVERIFY(form_->LargeReport->isVisible());
  QVERIFY(!form_->ReportMemo->isVisible());
  QVERIFY(form_->StatusNote->isVisible());
  QVERIFY2(form_->StatusNote->text().contains("read-only"), qPrintable(form_->StatusNote->text()));
  const pelorix::MappedReport* shown = form_->LargeReport->Report();
  QVERIFY(shown);
  QCOMPARE(QByteArray(shown->Bytes().data(), qsizetype(shown->Bytes().size())), report);
  QCOMPARE(form_->LargeReport->LineText(0), QString::fromUtf8(kBanner));
  QCOMPARE(qsizetype(shown->LineCount()), report.count('\n'));

  // Ctrl+End shows the last lines; a resize keeps the layout.
  form_->LargeReport->setFocus();
  QTest::keyClick(form_->LargeReport, Qt::Key_End, Qt::ControlModifier);
  QVERIFY(form_->LargeReport->FirstVisibleLine() + 100 > shown->LineCount());
  form_->resize(form_->size() + QSize(200, 100));
  QCOMPARE(form_->LargeReport->geometry().width(), form_->width());

  // Save As copies the report.
  QVERIFY(SaveAsWith(Path("copy.txt")));
  QCOMPARE(ReadAll(Path("copy.txt")), report);

  // A small report brings the memo back.
  QVERIFY(RunWith(WriteInput("rock.txt", {"amphibole rim 3"})));
  QVERIFY(form_->ReportMemo->isVisible());
  QVERIFY(!form_->LargeReport->isVisible() && !form_->StatusNote->isVisible());
  CheckLayout(*form_, form_->Strip->height());
}

void WindowTest::closeDuringARunCancelsIt() {
  QVERIFY(WriteAll(Path("many.txt"), ManyAnalyses(20000)));
  QVERIFY(RunWith(Path("many.txt"), nullptr, false));
  QVERIFY(form_->Running());
  QTimer::singleShot(0, form_.get(), [this] { QTest::mouseClick(form_->CloseButton, Qt::LeftButton); });
  QTimer::singleShot(20000, pollers_.get(), [] { QCoreApplication::exit(99); });
  QCOMPARE(QCoreApplication::exec(), 0);
  StopPolling();
  QVERIFY(!form_->Running());
  QVERIFY(!form_->isVisible());
  // Its worker stops after its current analysis and removes its temporary file.
  QTRY_VERIFY_WITH_TIMEOUT(form_->State().WorkersLeft() == 0, 60000);
  QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden), QStringList({"many.txt"}));
}

void WindowTest::argumentAndDropRunTheFile() {
  // pelorix FILE
  const QString first = WriteInput("first.txt", {"amphibole rim 3"});
  pelorix::RunArguments(*form_, {"pelorix", first});
  QTRY_VERIFY(form_->Running() || form_->windowTitle() == "Gt-Hb-Pl - first_o.txt");
  QVERIFY(WaitForRunEnd());
  QCOMPARE(form_->windowTitle(), QString("Gt-Hb-Pl - first_o.txt"));

  // A file dropped on the window, the memo included.
  const QString second = WriteInput("second.txt", {"hbl core 4"});
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(second)});
  const QPoint onMemo = form_->ReportMemo->geometry().center();
  QDragEnterEvent enter(onMemo, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(form_.get(), &enter);
  QVERIFY(enter.isAccepted());
  QVERIFY(!form_->ReportMemo->acceptDrops());
  QDropEvent drop(QPointF(onMemo), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(form_.get(), &drop);
  QVERIFY(WaitForRunEnd());
  QCOMPARE(form_->windowTitle(), QString("Gt-Hb-Pl - second_o.txt"));
  QVERIFY(form_->ReportMemo->toPlainText().contains("hbl core 4"));

  // A folder is not taken.
  QMimeData folder;
  folder.setUrls({QUrl::fromLocalFile(dir_->path())});
  QDragEnterEvent refused(onMemo, Qt::CopyAction, &folder, Qt::LeftButton, Qt::NoModifier);
  refused.setAccepted(false);
  QApplication::sendEvent(form_.get(), &refused);
  QVERIFY(!refused.isAccepted());
}

void WindowTest::shortcutsClickTheButtons() {
  const struct {
    QPushButton* button;
    Qt::Key key;
    const char* text;
  } keys[] = {{form_->RunButton, Qt::Key_O, "Ctrl+O"}, {form_->SaveAsButton, Qt::Key_S, "Ctrl+S"},
              {form_->PlotButton, Qt::Key_P, "Ctrl+P"}, {form_->CloseButton, Qt::Key_Q, "Ctrl+Q"}};
  for (const auto& k : keys) {
    QVERIFY2(k.button->toolTip().contains(k.text), qPrintable(k.button->toolTip()));
  }

  QFileDialog* shown = nullptr;
  WhenShown<QFileDialog>(QString(), [&](QFileDialog* dialog) {
    shown = dialog;
    Choose(dialog, WriteInput("rock.txt", {"amphibole rim 3"}));
  });
  QTest::keyClick(form_.get(), Qt::Key_O, Qt::ControlModifier);
  QVERIFY(WaitForRunEnd());
  StopPolling();
  QCOMPARE(shown, form_->OpenDialog);
  QCOMPARE(form_->windowTitle(), QString("Gt-Hb-Pl - rock_o.txt"));

  form_->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(form_.get()));
  shown = nullptr;
  WhenShown<QFileDialog>(QString(), [&](QFileDialog* dialog) {
    shown = dialog;
    dialog->reject();
  });
  QTest::keyClick(form_.get(), Qt::Key_S, Qt::ControlModifier);
  StopPolling();
  QCOMPARE(shown, form_->SaveDialog);

  form_->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(form_.get()));
  QTest::keyClick(form_.get(), Qt::Key_P, Qt::ControlModifier);
  QVERIFY(form_->Diagram() && form_->Diagram()->isVisible());
  form_->Diagram()->close();
  form_->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(form_.get()));

  QTest::keyClick(form_.get(), Qt::Key_Q, Qt::ControlModifier);
  QVERIFY(!form_->isVisible());
}

void WindowTest::saveAsAddsTxt() {
  QVERIFY(RunWith(WriteInput("rock.txt", {"amphibole rim 3"})));
  QVERIFY(SaveAsWith(Path("plain")));
  QCOMPARE(ReadAll(Path("plain.txt")), ReadAll(Path("rock_o.txt")));
  QVERIFY(!QFile::exists(Path("plain")));
  QCOMPARE(form_->windowTitle(), QString("Gt-Hb - plain.txt"));
  // A name with an extension keeps it.
  QVERIFY(SaveAsWith(Path("report.out")));
  QCOMPARE(ReadAll(Path("report.out")), ReadAll(Path("rock_o.txt")));
}

void WindowTest::minimumWidthKeepsEveryButton() {
  form_->resize(200, 150);
  QVERIFY(form_->width() >= form_->minimumWidth());
  QCOMPARE(form_->width(), form_->minimumWidth());
  CheckLayout(*form_, form_->Strip->height());
}

void WindowTest::openDialogStartsInAFolderOfTheUser() {
  // Which folder that is: session_test.
  QString startDir;
  QVERIFY(RunWith(WriteInput("rocks/rock.txt", {"amphibole rim 3"}), &startDir));
  QCOMPARE(startDir, appLocation_);
  QVERIFY(RunWith(QString(), &startDir));
  QCOMPARE(startDir, Path("rocks") + '/');
  // The completer's list closes with the dialog.
  for (QCompleter* completer : form_->OpenDialog->findChildren<QCompleter*>()) {
    QVERIFY(!completer->popup() || !completer->popup()->isVisible());
  }
}

void WindowTest::diagramOpensWithinTheScreen() {
  // The window with a frame of 4 px and a 40 px title bar, as move() places it.
  PtDiagram diagram;
  const QMargins frame(4, 40, 4, 4);
  const struct {
    QRect screen, owner;
  } cases[] = {{QRect(0, 0, 1280, 900), QRect(265, 251, 615, 413)},
               {QRect(0, 0, 800, 600), QRect(100, 100, 615, 413)},
               {QRect(0, 24, 1920, 1056), QRect(10, 64, 615, 413)}};
  for (const auto& c : cases) {
    diagram.PlaceWithin(c.screen, c.owner, frame);
    const QRect framed(diagram.pos(), diagram.size().grownBy(frame));
    QVERIFY2(c.screen.contains(framed), qPrintable(QString("%1,%2 %3x%4")
                                                        .arg(framed.x())
                                                        .arg(framed.y())
                                                        .arg(framed.width())
                                                        .arg(framed.height())));
  }
  // Where there is room, beside its owner.
  QVERIFY(diagram.x() > 10 + 615);
}

void WindowTest::saveTableWritesTheBatchTable() {
  const QString input = Path("copies/amphibolite.txt");
  QVERIFY(RunCopyOf(PELORIX_EXAMPLES "/amphibolite.txt"));
  PtDiagram* diagram = OpenDiagram();
  QVERIFY(diagram);
  // In the background, as Save… goes: written once the Save has ended.
  diagram->SaveTable(Path("window.csv"));
  QVERIFY(WaitForRunEnd());

  QProcess batch;
  batch.start(PELORIX_BATCH, {"--quiet", "--csv", Path("batch.csv"), "-o", Path("batch_o.txt"),
                              input});
  QVERIFY(batch.waitForFinished(60000));
  QCOMPARE(batch.exitCode(), 0);
  const QByteArray table = ReadAll(Path("window.csv"));
  QVERIFY(table.count("\r\n") == 5);
  QCOMPARE(table, ReadAll(Path("batch.csv")));

  // Through the button, proposing the input's name with "_results.csv".
  QString proposed;
  WhenShown<QFileDialog>("TableDialog", [&](QFileDialog* dialog) {
    proposed = dialog->selectedFiles().value(0);
    Choose(dialog, Path("chosen"));
  });
  QTest::mouseClick(diagram->SaveTableButton, Qt::LeftButton);
  StopPolling();
  QVERIFY(WaitForRunEnd());
  QCOMPARE(proposed, Path("copies/amphibolite_results.csv"));
  QCOMPARE(ReadAll(Path("chosen.csv")), table);

  // While the Monte Carlo check is on, with its columns for its draws (the
  // table once had none).
  diagram->MonteCarloCheck->setChecked(true);
  diagram->SaveTable(Path("window_mc.csv"));
  QVERIFY(WaitForRunEnd());
  QVERIFY(RunBatch({"--csv", Path("batch_mc.csv"), "--monte-carlo",
                    QString::number(diagram->MonteCarloSamples->value()), "-o",
                    Path("batch_o.txt"), input}));
  QCOMPARE(ReadAll(Path("window_mc.csv")), ReadAll(Path("batch_mc.csv")));
  QVERIFY(ReadAll(Path("window_mc.csv")).size() > table.size());
}

void WindowTest::saveTableNeverReplacesATableInput() {
  // A .csv input once gave "<input>.csv" as the proposed name, and one click
  // on Save replaced the user's microprobe table with the results.
  const QString input = Path("copies/probe_export.csv");
  QVERIFY(RunCopyOf(PELORIX_EXAMPLES "/probe_export.csv"));
  if (auto* notice = form_->findChild<QDialog*>("NoticeDialog")) notice->close();
  const QByteArray analyses = ReadAll(input);
  PtDiagram* diagram = OpenDiagram();
  QVERIFY(diagram);

  // The input is refused before any question whether to replace it.
  QString proposed, refusal;
  WhenShown<QFileDialog>("TableDialog", [&](QFileDialog* dialog) {
    proposed = dialog->selectedFiles().value(0);
    WhenShown<QMessageBox>(QString(), [&](QMessageBox* box) {
      refusal = box->objectName() + ": " + box->text();
      WhenShown<QFileDialog>("TableDialog",
                             [&](QFileDialog* again) { Choose(again, Path("results.csv")); });
      box->button(QMessageBox::Ok)->click();
    });
    Choose(dialog, input);
  });
  QTest::mouseClick(diagram->SaveTableButton, Qt::LeftButton);
  StopPolling();
  QVERIFY(WaitForRunEnd());
  QCOMPARE(proposed, Path("copies/probe_export_results.csv"));
  QCOMPARE(refusal, "RefusalDialog: " + input + " is the input of the run. Choose another name.");
  QCOMPARE(ReadAll(input), analyses);
  // The table of a table's analyses carries their origin, as the batch
  // command's does: the two are equal byte for byte.
  QProcess batch;
  batch.start(PELORIX_BATCH, {"--quiet", "--csv", Path("batch.csv"), "-o", Path("batch_o.txt"),
                              input});
  QVERIFY(batch.waitForFinished(60000));
  QCOMPARE(batch.exitCode(), 0);
  const QByteArray table = ReadAll(Path("results.csv"));
  QVERIFY(table.contains(",GH-31,"));
  QCOMPARE(table, ReadAll(Path("batch.csv")));

  // Called directly, the save refuses the input as well.
  QVERIFY_THROWS_EXCEPTION(pelorix::IoError, diagram->SaveTable(input));
  QCOMPARE(ReadAll(input), analyses);
}

void WindowTest::saveTableRunsInTheBackgroundAndBothWindowsAgree() {
  // Save Table once wrote the table with a wait cursor, the windows frozen
  // meanwhile (2 s at 100,000 analyses).
  const QString input = Path("many.txt");
  QVERIFY(WriteAll(input, ManyAnalyses(5000)));
  QVERIFY(RunWith(input));
  PtDiagram* diagram = OpenDiagram();
  QVERIFY(diagram);
  form_->SetProgressDelay(0);

  int turns = 0;
  QTimer ticker;
  connect(&ticker, &QTimer::timeout, [&] { ++turns; });
  ticker.start(5);
  SaveTableTo(diagram, Path("many_results.csv"));
  // Back in the event loop while the table is written: Run and Save… of the
  // window and Save Table of the diagram are refused until it ends.
  QVERIFY(form_->State().Saving());
  QVERIFY(!form_->RunButton->isEnabled() && !form_->SaveButton->isEnabled());
  QVERIFY(!diagram->SaveTableButton->isEnabled());
  diagram->SaveTableClick();  // no dialog: the watchdog would say
  form_->SaveOutputClick(SavedOutput::kMethodsText);
  form_->RunFile(WriteInput("other.txt", {"hbl rim 9"}));
  // Its progress and Cancel in the diagram, where it was asked for, as in
  // the window.
  QCoreApplication::processEvents();
  QVERIFY(diagram->SaveProgress->isVisible() && diagram->SaveCancelButton->isVisible());
  QVERIFY(form_->Progress->isVisible() && form_->CancelButton->isVisible());
  QVERIFY2(diagram->SaveProgress->format().startsWith("Saving"),
           qPrintable(diagram->SaveProgress->format()));
  QVERIFY(WaitForRunEnd());
  QVERIFY2(turns > 0, "the event loop did not run during the Save");

  // The batch command's bytes; both windows say so and are free again.
  QVERIFY(RunBatch({"--csv", Path("batch.csv"), "-o", Path("batch_o.txt"), input}));
  QCOMPARE(ReadAll(Path("many_results.csv")), ReadAll(Path("batch.csv")));
  QVERIFY(!diagram->SaveProgress->isVisible() && !diagram->SaveCancelButton->isVisible());
  QVERIFY(diagram->SaveNote->isVisible());
  QCOMPARE(diagram->SaveNote->text(), QString("Saved many_results.csv"));
  QCOMPARE(form_->StatusNote->text(), QString("Saved many_results.csv"));
  QVERIFY(diagram->SaveTableButton->isEnabled());
  QVERIFY(form_->RunButton->isEnabled() && form_->SaveButton->isEnabled());
  QVERIFY(!QFileInfo::exists(Path("other_o.txt")));

  // A Save of the window's Save… disables Save Table as well; its progress
  // is the window's, and the diagram's note goes.
  SaveOutputTo(SavedOutput::kFormulasTable, Path("many_formulas.csv"));
  QVERIFY(form_->State().Saving());
  QVERIFY(!diagram->SaveTableButton->isEnabled());
  QVERIFY(!diagram->SaveNote->isVisible());
  QVERIFY(WaitForRunEnd());
  QVERIFY(diagram->SaveTableButton->isEnabled());
  QVERIFY(!diagram->SaveProgress->isVisible() && !diagram->SaveNote->isVisible());
  QCOMPARE(form_->StatusNote->text(), QString("Saved many_formulas.csv"));

  // So does a Run.
  QVERIFY(RunWith(input, nullptr, false));
  QVERIFY(form_->Running() && !diagram->SaveTableButton->isEnabled());
  QVERIFY(WaitForRunEnd());
  QVERIFY(diagram->SaveTableButton->isEnabled());
}

void WindowTest::saveTableCancelledAtOnceLeavesTheFileAsItWas() {
  QVERIFY(WriteAll(Path("many.txt"), ManyAnalyses(20000)));
  QVERIFY(RunWith(Path("many.txt")));
  PtDiagram* diagram = OpenDiagram();
  QVERIFY(diagram);
  form_->SetProgressDelay(0);
  const QString chosen = Path("many_results.csv");
  QVERIFY(WriteAll(chosen, "an earlier table\n"));

  SaveTableTo(diagram, chosen);
  QVERIFY(form_->State().Saving());
  QCoreApplication::processEvents();
  QVERIFY(diagram->SaveCancelButton->isVisible());
  QTest::mouseClick(diagram->SaveCancelButton, Qt::LeftButton);
  // At once: both windows are free again and say what became of the file.
  QVERIFY(!form_->Running());
  QVERIFY(diagram->SaveTableButton->isEnabled());
  QVERIFY(form_->RunButton->isEnabled() && form_->SaveButton->isEnabled());
  QVERIFY(!diagram->SaveProgress->isVisible() && !diagram->SaveCancelButton->isVisible());
  QCOMPARE(diagram->SaveNote->text(), QString("Save cancelled; many_results.csv is as it was"));
  // The window's note goes on with its large report's.
  QVERIFY2(form_->StatusNote->text().startsWith("Save cancelled; many_results.csv is as it was"),
           qPrintable(form_->StatusNote->text()));
  QTRY_VERIFY_WITH_TIMEOUT(form_->State().WorkersLeft() == 0, 60000);
  QCOMPARE(ReadAll(chosen), QByteArray("an earlier table\n"));
  // Nothing half-written left beside it.
  QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::System | QDir::Hidden),
           QStringList({"many.txt", "many_o.txt", "many_results.csv"}));
}

void WindowTest::saveTableOfAChangedInputShowsTheErrorDialog() {
  const QString input = WriteInput("rock.txt", {"hbl rim 1"});
  QVERIFY(RunWith(input));
  PtDiagram* diagram = OpenDiagram();
  QVERIFY(diagram);
  QVERIFY(WriteAll(input, Input({"hbl rim 1", "hbl rim 2"})));
  QString title, message;
  SaveTableTo(diagram, Path("rock_results.csv"));
  ContinueAtError(&title, &message);  // the one error dialog, when the Save has ended
  QVERIFY(WaitForRunEnd());
  QTRY_VERIFY_WITH_TIMEOUT(!message.isEmpty(), 10000);
  StopPolling();
  QVERIFY2(message.contains("has changed since the run"), qPrintable(message));
  QVERIFY(!QFileInfo::exists(Path("rock_results.csv")));
  QVERIFY(!diagram->SaveNote->isVisible() && !diagram->SaveProgress->isVisible());
  QVERIFY(diagram->SaveTableButton->isEnabled() && form_->SaveButton->isEnabled());
}

void WindowTest::allAnalysesOfATableColoursEachSample() {
  // The example table holds two samples: one legend entry each, none per
  // analysis.
  QVERIFY(RunCopyOf(PELORIX_EXAMPLES "/probe_export.csv"));
  if (auto* notice = form_->findChild<QDialog*>("NoticeDialog")) notice->close();
  PtDiagram* diagram = OpenDiagram();
  QVERIFY(diagram);
  diagram->Analyses->setCurrentRow(0);
  QCOMPARE(diagram->SampleNames(), std::vector<std::string>({"GH-12", "GH-31"}));
  QStringList legend = LegendTexts(diagram->Chart());
  QVERIFY2(legend.contains("GH-12") && legend.contains("GH-31") && !legend.contains("Intersection"),
           qPrintable(legend.join("; ")));
  QVERIFY2(legend.size() == 3 && legend.contains("95 % ellipse"), qPrintable(legend.join("; ")));

  // A text input has no samples: one series.
  QVERIFY(RunCopyOf(PELORIX_EXAMPLES "/amphibolite.txt"));
  diagram->Analyses->setCurrentRow(0);
  QVERIFY(diagram->SampleNames().empty());
  legend = LegendTexts(diagram->Chart());
  QVERIFY2(legend.contains("Intersection") && !legend.contains("GH-12"),
           qPrintable(legend.join("; ")));
}

void WindowTest::monteCarloDrawsACloudAndItsContour() {
  // The worked analysis, near-linear, and the same with plagioclase An5,
  // whose barometers bend (ln xAn) so that the linear sds are too small.
  const QByteArray oxides = "43.5 1.2 12.5 0 0 15.5 0.25 10.5 11.2 1.6 0.5\n";
  QVERIFY(WriteAll(Path("mc.txt"), "SiO2 TiO2 Al2O3 Cr2O3 Fe2O3 FeO MnO MgO CaO Na2O K2O\n"
                                   "worked\n" + oxides + "0.2 0.2 0.58 0.7\n"
                                   "An5\n" + oxides + "0.2 0.2 0.58 0.95\n*end of data\n"));
  QVERIFY(RunWith(Path("mc.txt")));
  PtDiagram* diagram = OpenDiagram();
  QVERIFY(diagram);
  diagram->Analyses->setCurrentRow(1);
  QCOMPARE(diagram->MonteCarloSamples->value(), 2000);
  QVERIFY(!diagram->MonteCarloShown());
  diagram->MonteCarloCheck->setChecked(true);
  // Run on a worker thread, then drawn.
  QTRY_VERIFY_WITH_TIMEOUT(diagram->MonteCarloShown() != nullptr, 60000);
  const pelorix::MonteCarloResult* mc = diagram->MonteCarloShown();
  const pelorix::AnalysisSummary& worked = diagram->Results()[0];
  QCOMPARE(mc->samples, 2000L);
  QCOMPARE(diagram->MonteCarloCloud().size(), std::size_t(2000));
  QVERIFY(std::fabs(mc->crossT.mean - worked.crossT) < mc->crossT.sd);
  const QStringList legend = LegendTexts(diagram->Chart());
  QVERIFY2(legend.contains("Monte Carlo 95 % contour (k = 2.448)") &&
               legend.contains("95 % ellipse, linear before the fit's scaling") &&
               !legend.contains("95 % ellipse") &&
               legend.contains("Monte Carlo intersections (2,000)"),
           qPrintable(legend.join("; ")));
  // Like with like: the linear ellipse beside the contour is the one before
  // the fit's scaling, 2.448 of the unscaled sd (28.4 °C) either side.
  {
    const auto* ellipse = qobject_cast<QXYSeries*>(
        Named(diagram->Chart(), "95 % ellipse, linear before the fit's scaling").value(0));
    QVERIFY(ellipse);
    double left = 1e9, right = -1e9;
    for (QPointF p : ellipse->points()) {
      left = std::min(left, p.x());
      right = std::max(right, p.x());
    }
    QVERIFY2(std::fabs((right - left) / 2 - 2.4477 * mc->crossSdTUnscaled) < 0.5,
             qPrintable(QString::number(right - left)));
    QVERIFY(std::fabs(mc->crossSdTUnscaled - 28.4) < 0.1);
  }
  bool contour = false;
  for (QAbstractSeries* series : diagram->Chart()->series()) {
    auto* line = qobject_cast<QLineSeries*>(series);
    if (line && line->name().startsWith("Monte Carlo 95 %")) contour = line->count() == 73;
  }
  QVERIFY(contour);
  // Agreement is no warning: said apart from the note, not in its colour.
  QVERIFY2(diagram->InfoNote->isVisible() &&
               diagram->InfoNote->text().contains("Monte Carlo check (2,000 samples): the "
                                                  "linear ellipse agrees"),
           qPrintable(diagram->InfoNote->text()));
  QVERIFY(!diagram->Note->text().contains("Monte Carlo"));
  QVERIFY(diagram->InfoNote->palette().color(QPalette::WindowText) !=
          diagram->Note->palette().color(QPalette::WindowText));
  // The intersection's marker lies above the cloud of samples around it (the
  // cloud once hid it): its black centre shows.
  {
    QChart* chart = diagram->Chart();
    const QPoint centre = diagram->ChartView->mapFromScene(chart->mapToScene(
        chart->mapToPosition(QPointF(worked.crossT, worked.crossP), chart->series().value(0))));
    const QColor pixel = diagram->ChartView->grab().toImage().pixelColor(centre);
    QVERIFY2(pixel.red() < 40 && pixel.green() < 40 && pixel.blue() < 40,
             qPrintable(pixel.name()));
  }

  // The other analysis: its own run, and a note that the linear ellipse
  // cannot be trusted.
  diagram->Analyses->setCurrentRow(2);
  QVERIFY(!diagram->MonteCarloShown());
  QTRY_VERIFY_WITH_TIMEOUT(diagram->MonteCarloShown() != nullptr, 60000);
  QVERIFY2(diagram->Note->text().contains("Monte Carlo check (2,000 samples): the linear ellipse "
                                          "cannot be trusted here (P (tr-ts) at 600 °C: Monte "
                                          "Carlo sd "),
           qPrintable(diagram->Note->text()));

  // Fewer samples: a new run with a smaller cloud; unticked, nothing of it.
  diagram->MonteCarloSamples->setValue(500);
  QTRY_VERIFY_WITH_TIMEOUT(diagram->MonteCarloShown() != nullptr &&
                               diagram->MonteCarloShown()->samples == 500,
                           60000);
  QCOMPARE(diagram->MonteCarloCloud().size(), std::size_t(500));
  diagram->MonteCarloCheck->setChecked(false);
  QVERIFY(!diagram->MonteCarloShown() && diagram->MonteCarloCloud().empty());
  QVERIFY(!LegendTexts(diagram->Chart()).join("; ").contains("Monte Carlo"));
}

void WindowTest::monteCarloCountsItsSamplesAndStops() {
  QVERIFY(WriteAll(Path("mc.txt"), "SiO2 TiO2 Al2O3 Cr2O3 Fe2O3 FeO MnO MgO CaO Na2O K2O\n"
                                   "worked\n43.5 1.2 12.5 0 0 15.5 0.25 10.5 11.2 1.6 0.5\n"
                                   "0.2 0.2 0.58 0.7\n*end of data\n"));
  QVERIFY(RunWith(Path("mc.txt")));
  PtDiagram* diagram = OpenDiagram();
  QVERIFY(diagram);
  diagram->Analyses->setCurrentRow(1);
  // Each count the note shows, with the note as it reads then.
  QList<std::pair<long, long>> told;
  QStringList notes;
  connect(diagram, &PtDiagram::MonteCarloProgressShown, this, [&](long done, long total) {
    told << std::pair<long, long>(done, total);
    notes << diagram->InfoNote->text();
  });
  diagram->MonteCarloSamples->setValue(5000);
  QVERIFY(diagram->MonteCarloStop->isHidden());
  diagram->MonteCarloCheck->setChecked(true);
  QVERIFY(!diagram->MonteCarloStop->isHidden());
  QCOMPARE(diagram->MonteCarloStop->shortcut(), QKeySequence(Qt::Key_Escape));
  QVERIFY2(diagram->InfoNote->text().contains("Monte Carlo check: 0 of 5,000 samples drawn…"),
           qPrintable(diagram->InfoNote->text()));
  QTRY_VERIFY_WITH_TIMEOUT(diagram->MonteCarloShown() != nullptr, 60000);
  // Counted up to all of them, never backwards; then the result's line.
  QVERIFY(!told.isEmpty());
  QVERIFY(told.last() == std::make_pair(5000L, 5000L));
  QVERIFY2(notes.last().contains("Monte Carlo check: 5,000 of 5,000 samples drawn…"),
           qPrintable(notes.last()));
  for (qsizetype k = 1; k < told.size(); ++k) QVERIFY(told[k].first > told[k - 1].first);
  QVERIFY(diagram->InfoNote->text().contains("Monte Carlo check (5,000 samples)"));
  QVERIFY(!diagram->InfoNote->text().contains("drawn…"));
  QVERIFY(diagram->MonteCarloStop->isHidden());

  // Stopped at once: the note says how far it came and nothing is drawn;
  // it does not start again by itself, but when ticked again.
  diagram->MonteCarloSamples->setValue(200000);
  QVERIFY(diagram->MonteCarloRunning() && !diagram->MonteCarloStop->isHidden());
  diagram->MonteCarloStop->click();
  QTRY_VERIFY_WITH_TIMEOUT(!diagram->MonteCarloRunning(), 60000);
  QVERIFY(!diagram->MonteCarloShown() && diagram->MonteCarloCloud().empty());
  const QRegularExpression stopped(
      "Monte Carlo check stopped after ([0-9,]+) of 200,000 samples; it runs again");
  const QRegularExpressionMatch match = stopped.match(diagram->InfoNote->text());
  QVERIFY2(match.hasMatch(), qPrintable(diagram->InfoNote->text()));
  QVERIFY(QString(match.captured(1)).remove(',').toLong() < 200000);
  QVERIFY(diagram->MonteCarloStop->isHidden());
  QTest::qWait(50);
  QVERIFY(!diagram->MonteCarloRunning());
  // Ticked again it runs again, and Esc clicks Stop. The button's shortcut
  // clicks after its press is drawn (100 ms), and 200,000 samples may all be
  // drawn by then on many cores: then the result is shown, as after any Stop
  // that lands after the last sample; else the note says how far it came.
  diagram->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(diagram));
  diagram->MonteCarloCheck->setChecked(false);
  diagram->MonteCarloCheck->setChecked(true);
  QVERIFY(diagram->MonteCarloRunning());
  QSignalSpy stopClicks(diagram->MonteCarloStop, &QPushButton::clicked);
  QTest::keyClick(diagram->Analyses, Qt::Key_Escape);
  QTRY_COMPARE_WITH_TIMEOUT(stopClicks.count(), 1, 10000);
  QTRY_VERIFY_WITH_TIMEOUT(!diagram->MonteCarloRunning(), 60000);
  {
    QString note = diagram->InfoNote->text();
    const QRegularExpressionMatch escaped = stopped.match(note);
    QVERIFY2(escaped.hasMatch() ? QString(escaped.captured(1)).remove(',').toLong() < 200000
                                : diagram->MonteCarloShown() != nullptr &&
                                      note.contains("Monte Carlo check (200,000 samples)"),
             qPrintable(note));
  }
  // Unticked while it runs: it ends without being drawn. Another number of
  // samples, so that it runs whatever Esc left.
  diagram->MonteCarloCheck->setChecked(false);
  diagram->MonteCarloSamples->setValue(150000);
  diagram->MonteCarloCheck->setChecked(true);
  QVERIFY(diagram->MonteCarloRunning());
  diagram->MonteCarloCheck->setChecked(false);
  QTRY_VERIFY_WITH_TIMEOUT(!diagram->MonteCarloRunning(), 60000);
  QVERIFY(!diagram->MonteCarloShown());
  QVERIFY(!diagram->InfoNote->text().contains("Monte Carlo"));
}

void WindowTest::monteCarloStoppedAfterItsLastSampleShowsTheResult() {
  // A Stop that landed once every sample was drawn, before the check had
  // ended, once said "stopped after 5,000 of 5,000 samples" and drew nothing.
  QVERIFY(WriteAll(Path("mc.txt"), "SiO2 TiO2 Al2O3 Cr2O3 Fe2O3 FeO MnO MgO CaO Na2O K2O\n"
                                   "worked\n43.5 1.2 12.5 0 0 15.5 0.25 10.5 11.2 1.6 0.5\n"
                                   "0.2 0.2 0.58 0.7\n*end of data\n"));
  QVERIFY(RunWith(Path("mc.txt")));
  PtDiagram* diagram = OpenDiagram();
  QVERIFY(diagram);
  diagram->Analyses->setCurrentRow(1);
  diagram->MonteCarloSamples->setValue(5000);
  // The count of the last block is told before the check ends: Stop then.
  bool stoppedAtTheEnd = false;
  connect(diagram, &PtDiagram::MonteCarloProgressShown, this, [&](long done, long total) {
    if (done != total || !diagram->MonteCarloRunning()) return;
    stoppedAtTheEnd = true;
    diagram->MonteCarloStop->click();
  });
  diagram->MonteCarloCheck->setChecked(true);
  QTRY_VERIFY_WITH_TIMEOUT(!diagram->MonteCarloRunning(), 60000);
  QVERIFY(stoppedAtTheEnd);
  QVERIFY(diagram->MonteCarloShown() != nullptr);
  QCOMPARE(diagram->MonteCarloShown()->samples, 5000L);
  QCOMPARE(diagram->MonteCarloCloud().size(), std::size_t(3000));
  QVERIFY2(diagram->InfoNote->text().contains("Monte Carlo check (5,000 samples): the linear "
                                              "ellipse agrees") &&
               !diagram->InfoNote->text().contains("stopped"),
           qPrintable(diagram->InfoNote->text()));
}

void WindowTest::monteCarloChoicesLeaveTheSamplesViewAlone() {
  // Ticking the check or changing its number of samples in "Samples" once
  // left the view for the analysis of the list's row and ran its check.
  QVERIFY(RunCopyOf(PELORIX_EXAMPLES "/probe_export.csv"));
  if (auto* notice = form_->findChild<QDialog*>("NoticeDialog")) notice->close();
  PtDiagram* diagram = OpenDiagram();
  QVERIFY(diagram);
  diagram->Analyses->setCurrentRow(1);
  QVERIFY(diagram->Samples->isVisible());
  diagram->Samples->setCurrentItem(diagram->Samples->topLevelItem(0));
  QVERIFY(diagram->SamplesShown());
  diagram->MonteCarloCheck->setChecked(true);
  QVERIFY(diagram->SamplesShown());
  QVERIFY(!diagram->MonteCarloRunning());
  diagram->MonteCarloSamples->setValue(3000);
  QVERIFY(diagram->SamplesShown());
  QVERIFY(!diagram->MonteCarloRunning());
  // Back on the analysis, its check runs with the number chosen.
  QTest::mouseClick(diagram->Analyses->viewport(), Qt::LeftButton, {},
                    diagram->Analyses->visualItemRect(diagram->Analyses->item(1)).center());
  QVERIFY(!diagram->SamplesShown());
  QTRY_VERIFY_WITH_TIMEOUT(diagram->MonteCarloShown() != nullptr, 60000);
  QCOMPARE(diagram->MonteCarloShown()->samples, 3000L);
}

void WindowTest::monteCarloGivesWayWhenNoAnalysisIsShown_data() {
  QTest::addColumn<bool>("samples");
  QTest::newRow("All analyses") << false;
  QTest::newRow("Samples") << true;
}

void WindowTest::monteCarloGivesWayWhenNoAnalysisIsShown() {
  // "All analyses" and "Samples" once left the check of the analysis shown
  // before running to its end; another analysis stopped it.
  QFETCH(bool, samples);
  QVERIFY(RunCopyOf(PELORIX_EXAMPLES "/probe_export.csv"));
  if (auto* notice = form_->findChild<QDialog*>("NoticeDialog")) notice->close();
  PtDiagram* diagram = OpenDiagram();
  QVERIFY(diagram);
  diagram->Analyses->setCurrentRow(1);
  diagram->MonteCarloSamples->setValue(200000);
  long told = 0;
  connect(diagram, &PtDiagram::MonteCarloProgressShown, this,
          [&told](long done, long) { told = done; });
  diagram->MonteCarloCheck->setChecked(true);
  QVERIFY(diagram->MonteCarloRunning());
  if (samples) {
    QVERIFY(diagram->Samples->isVisible());
    diagram->Samples->setCurrentItem(diagram->Samples->topLevelItem(0));
    QVERIFY(diagram->SamplesShown());
  } else {
    diagram->Analyses->setCurrentRow(0);
  }
  QTRY_VERIFY_WITH_TIMEOUT(!diagram->MonteCarloRunning(), 60000);
  QVERIFY(told < 200000);
  QVERIFY(diagram->MonteCarloStop->isHidden());
  QVERIFY(!diagram->InfoNote->text().contains("stopped"));
  // Nothing of it is kept: back on the analysis (clicked in the list, which
  // "Samples" left on it), the check starts afresh.
  QTest::mouseClick(diagram->Analyses->viewport(), Qt::LeftButton, {},
                    diagram->Analyses->visualItemRect(diagram->Analyses->item(1)).center());
  QVERIFY(!diagram->SamplesShown() && diagram->Analyses->currentRow() == 1);
  QVERIFY(diagram->MonteCarloRunning());
  QVERIFY(!diagram->MonteCarloShown());
  QVERIFY2(diagram->InfoNote->text().contains("Monte Carlo check: 0 of 200,000 samples drawn…"),
           qPrintable(diagram->InfoNote->text()));
  diagram->MonteCarloStop->click();
  QTRY_VERIFY_WITH_TIMEOUT(!diagram->MonteCarloRunning(), 60000);
}

void WindowTest::noticesAreBoundedAndFitTheScreen() {
  // 200 analyses, 163 of them with garnet fractions summing to 1.03 (a notice
  // each), some with a control character in their label. All 163 were once
  // listed in a dialog far taller than the screen, its OK out of reach.
  QByteArray text = "SiO2 TiO2 Al2O3 Cr2O3 Fe2O3 FeO MnO MgO CaO Na2O K2O\n";
  for (int i = 1; i <= 200; ++i) {
    text += "hbl" + QByteArray(i % 2 ? "\x01" : " ") + QByteArray::number(i) + "\n" +
            "42.1 1.3 13.2 0 0 16.4 0.3 9.8 11.5 1.7 0.8\n" +
            (i <= 163 ? "0.2 0.2 0.63 0.74\n" : "0.14 0.24 0.60 0.74\n");
  }
  QVERIFY(WriteAll(Path("sums.txt"), text + "*end of data\n"));
  QVERIFY(RunWith(Path("sums.txt")));
  auto* notice = form_->findChild<QDialog*>("NoticeDialog");
  QVERIFY(notice != nullptr);
  QVERIFY(QTest::qWaitForWindowExposed(notice));
  const QStringList lines = NoticeText(notice).split('\n');
  QCOMPARE(lines.size(), 21);
  QCOMPARE(lines.first(), QString("Line 2: analysis \"hbl\\x011\": xMgGt + xCaGt + xFeGt = 1.03 "
                                  "exceeds 1 (a column too many, such as a Total, or too few?)"));
  QVERIFY2(lines[1].startsWith("Line 5: analysis \"hbl 2\": "), qPrintable(lines[1]));
  QCOMPARE(lines.last(), QString("… and 143 more"));
  // Within the screen, its OK button too.
  const QRect screen = notice->screen()->availableGeometry();
  QVERIFY2(screen.contains(notice->frameGeometry()),
           qPrintable(QString("%1,%2 %3x%4").arg(notice->x()).arg(notice->y())
                          .arg(notice->width()).arg(notice->height())));
  auto* ok = notice->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
  QVERIFY(ok && ok->isVisible());
  QVERIFY(screen.contains(QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size())));
  // Every notice in the same box and on the clipboard, the dialog no larger.
  const QSize size = notice->size();
  auto* showAll = notice->findChild<QPushButton*>("ShowAllNotices");
  QVERIFY(showAll && showAll->isVisible());
  showAll->click();
  const QStringList all = NoticeText(notice).split('\n');
  QCOMPARE(all.size(), 163);
  QCOMPARE(all.first(), lines.first());
  QVERIFY2(all.last().startsWith("Line 488: analysis \"hbl\\x01163\": "), qPrintable(all.last()));
  QCOMPARE(notice->size(), size);
  notice->findChild<QPushButton*>("CopyNotices")->click();
  QCOMPARE(QGuiApplication::clipboard()->text(), all.join('\n'));
  ok->click();
  QTRY_VERIFY(!form_->findChild<QDialog*>("NoticeDialog"));
  // The diagram's list writes a label as the notices do (a control character
  // once showed as a glyph of the font there).
  PtDiagram* diagram = OpenDiagram();
  QVERIFY(diagram);
  QCOMPARE(ListTexts(diagram->Analyses).value(1), QString("hbl\\x011"));
}

void WindowTest::diagramTooltipsShowTheValuesUntilTheMouseLeaves() {
  QVERIFY(RunCopyOf(PELORIX_EXAMPLES "/amphibolite.txt"));
  PtDiagram* diagram = OpenDiagram();
  QVERIFY(diagram);
  QWidget* viewport = diagram->ChartView->viewport();
  auto inView = [&](QPointF value) {
    QChart* chart = diagram->Chart();
    return diagram->ChartView->mapFromScene(
        chart->mapToScene(chart->mapToPosition(value, chart->series().value(0))));
  };
  // The mouse pausing there: Qt's tooltip event.
  auto pauseAt = [&](QPoint at) {
    QHelpEvent help(QEvent::ToolTip, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
  };
  // The mouse moving there without a button (QTest::mouseMove only moves the
  // cursor then, which the offscreen platform does not turn into an event).
  auto hover = [&](QPoint at) {
    QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
  };
  const QString hint("Drag to zoom; click a point to find it in the list");

  // "All analyses": a pause over a point keeps its values (the view's hint
  // once replaced them a moment after the mouse stopped).
  diagram->Analyses->setCurrentRow(0);
  const pelorix::AnalysisSummary& second = diagram->Results()[1];
  const QPoint point = inView(QPointF(second.crossT, second.crossP));
  hover(point);
  QTRY_COMPARE(QToolTip::text(), diagram->PointText(1));
  QCOMPARE(pauseAt(point), diagram->PointText(1));
  QCOMPARE(pauseAt(QPoint(2, 2)), hint);

  // One analysis: its intersection and the points of its lines show values
  // too (none did).
  diagram->Analyses->setCurrentRow(1);
  const pelorix::AnalysisSummary& first = diagram->Results()[0];
  const QPoint cross = inView(QPointF(first.crossT, first.crossP));
  QCOMPARE(diagram->HoverText(cross), diagram->PointText(0));
  hover(cross);
  QTRY_VERIFY(QToolTip::isVisible());
  QCOMPARE(QToolTip::text(), diagram->PointText(0));
  QCOMPARE(pauseAt(cross), diagram->PointText(0));
  const QPoint barometer = inView(QPointF(600, first.barometers[0][4]));
  QCOMPARE(diagram->HoverText(barometer),
           "P (tr-ts)\n600 °C, " + QString::number(first.barometers[0][4], 'f', 1) + " kbar");
  hover(barometer);
  QTRY_VERIFY(QToolTip::text().startsWith("P (tr-ts)\n"));
  // Away from every value the tooltip goes; a pause there shows the hint.
  QVERIFY(diagram->HoverText(QPoint(2, 2)).isEmpty());
  hover(QPoint(2, 2));
  QTRY_VERIFY(!QToolTip::isVisible());
  QCOMPARE(pauseAt(QPoint(2, 2)), hint);
  QToolTip::hideText();
}

void WindowTest::allAnalysesDrawsValidPointsAboveWarnedOnes() {
  // Two analyses at one intersection, the first with a formula warning: its
  // hollow grey ring was once painted over the valid point.
  pelorix::AnalysisSummary valid;
  valid.label = "valid";
  valid.crossT = 700;
  valid.crossP = 8;
  valid.cross.crossSdT = 20;
  valid.cross.crossSdP = 0.5;
  pelorix::AnalysisSummary warned = valid;
  warned.label = "warned";
  warned.warningFlag = true;
  warned.warningList = "xNaA";

  PtDiagram diagram;
  diagram.SetResults({warned, valid});
  diagram.show();
  QVERIFY(QTest::qWaitForWindowExposed(&diagram));
  diagram.Analyses->setCurrentRow(0);
  QCOMPARE(diagram.AllDrawn(), std::vector<int>({0, 1}));
  QChart* chart = diagram.Chart();
  const QPointF centre = diagram.ChartView->mapFromScene(
      chart->mapToScene(chart->mapToPosition(QPointF(700, 8), chart->series().value(0))));
  const QImage image = diagram.ChartView->grab().toImage();
  // Inside the filled point (radius 4.5 px), where the ring (3.75 to 5.25 px)
  // would lie over it: the point's colour.
  int blue = 0, grey = 0;
  for (int y = int(centre.y()) - 6; y <= int(centre.y()) + 6; ++y) {
    for (int x = int(centre.x()) - 6; x <= int(centre.x()) + 6; ++x) {
      const double r = std::hypot(x + 0.5 - centre.x(), y + 0.5 - centre.y());
      if (r < 3.8 || r > 4.2) continue;
      const QColor c = image.pixelColor(x, y);
      const auto distance = [&c](const QColor& to) {
        return std::abs(c.red() - to.red()) + std::abs(c.green() - to.green()) +
               std::abs(c.blue() - to.blue());
      };
      (distance(pelorix::kIntersectionColour) < distance(pelorix::kWarnedColour) ? blue : grey)++;
    }
  }
  QVERIFY2(blue > 0 && grey == 0, qPrintable(QString("%1 blue, %2 grey").arg(blue).arg(grey)));
}

void WindowTest::twoWindowsStartFromTheSamePlace() {
  // A run in one window changes nothing of another, before or after it.
  MainWindow before(appLocation_);
  QVERIFY(RunWith(WriteInput("rocks/rock.txt", {"amphibole rim 3"})));
  MainWindow after(appLocation_);
  for (MainWindow* window : {&before, &after}) {
    QCOMPARE(window->StartFolder(), appLocation_);
    QCOMPARE(window->windowTitle(), QString("Garnet-Hornblende-Plagioclase"));
    QVERIFY(window->State().LastInput().empty());
    QVERIFY(window->State().SaveAsRefusal(QFile::encodeName(Path("rocks/rock.txt")).toStdString())
                .empty());
    QVERIFY(!window->PlotButton->isEnabled());
    QVERIFY(window->ReportMemo->toPlainText().isEmpty());
  }
  QCOMPARE(form_->StartFolder(), Path("rocks"));

  // Nor does a Save As: a window opened later offers its own start folder,
  // not the folder another window saved in (Qt's file dialogs share the
  // last folder they were accepted in).
  QVERIFY(QDir().mkpath(Path("saved")));
  QVERIFY(SaveAsWith(Path("saved/copy.txt")));
  MainWindow later(appLocation_);
  later.show();
  QVERIFY(QTest::qWaitForWindowExposed(&later));
  for (MainWindow* window : {&before, &later}) {
    QString shown;
    WhenShown<QFileDialog>("SaveDialog", [&](QFileDialog* dialog) {
      shown = dialog->directory().absolutePath() + '/';
      dialog->reject();
    });
    QTest::mouseClick(window->SaveAsButton, Qt::LeftButton);
    StopPolling();
    QCOMPARE(shown, appLocation_);
  }
}

void WindowTest::openDialogListsTextsAndTables() {
  // The first filter shows the example table beside the text inputs.
  QVERIFY(WriteAll(Path("in/rock.txt"), Input({"amphibole rim 3"})));
  QVERIFY(QFile::copy(PELORIX_EXAMPLES "/probe_export.csv", Path("in/probe_export.csv")));
  QVERIFY(WriteAll(Path("in/notes.doc"), "not an input\n"));
  QStringList listed;
  WhenShown<QFileDialog>("OpenDialog", [&](QFileDialog* dialog) {
    dialog->setDirectory(Path("in"));
    auto* view = dialog->findChild<QAbstractItemView*>("treeView");
    if (!view) qFatal("the open dialog has no list of files");
    (void)QTest::qWaitFor([&] {
      listed.clear();
      const QAbstractItemModel* model = view->model();
      for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
        listed << model->index(row, 0, view->rootIndex()).data().toString();
      }
      return listed.size() >= 2;
    }, 10000);
    dialog->reject();
  });
  QTest::mouseClick(form_->RunButton, Qt::LeftButton);
  StopPolling();
  listed.sort();
  QCOMPARE(listed, QStringList({"probe_export.csv", "rock.txt"}));
}

void WindowTest::samplesShowOnePointAndEllipsePerSample() {
  // The example table's two samples, two analyses each: "Samples" in a tree
  // of its own, each sample with its analyses.
  QVERIFY(RunCopyOf(PELORIX_EXAMPLES "/probe_export.csv"));
  if (auto* notice = form_->findChild<QDialog*>("NoticeDialog")) notice->close();
  PtDiagram* diagram = OpenDiagram();
  QVERIFY(diagram);
  QVERIFY(!diagram->Samples->isHidden());
  QCOMPARE(diagram->Samples->topLevelItemCount(), 1);
  QTreeWidgetItem* all = diagram->Samples->topLevelItem(0);
  QCOMPARE(all->text(0), QString("Samples"));
  QCOMPARE(all->childCount(), 2);
  QVERIFY2(all->child(1)->text(0).startsWith("GH-31: "), qPrintable(all->child(1)->text(0)));
  QCOMPARE(all->child(1)->childCount(), 2);
  QCOMPARE(all->child(1)->child(0)->text(0), diagram->Analyses->item(3)->text());

  diagram->Samples->setCurrentItem(all);
  QVERIFY(diagram->SamplesShown());
  QCOMPARE(diagram->SampleChosen(), -1);
  const QStringList legend = LegendTexts(diagram->Chart());
  QVERIFY2(legend.contains("GH-12") && legend.contains("GH-31") &&
               legend.contains("Analyses of the samples") && legend.contains("95 % ellipse"),
           qPrintable(legend.join("; ")));
  int ellipses = 0;
  for (QAbstractSeries* series : diagram->Chart()->series()) {
    auto* line = qobject_cast<QLineSeries*>(series);
    if (line && line->name() == "95 % ellipse") ellipses += line->count() == 73;
  }
  QCOMPARE(ellipses, 2);
  // The sample's tooltip where its point is painted, with its numbers.
  const pelorix::plot::SampleMark& mark = diagram->SampleMarks()[1];
  QChart* chart = diagram->Chart();
  const QPoint at = diagram->ChartView->mapFromScene(
      chart->mapToScene(chart->mapToPosition(QPointF(mark.point.x, mark.point.y))));
  QCOMPARE(diagram->SampleAtView(at), 1);
  const QString tip = diagram->HoverText(at);
  QVERIFY2(tip.startsWith("GH-31\n2 analyses") && tip.contains("shared errors"),
           qPrintable(tip));

  // A sample chosen: drawn larger, its numbers above the chart.
  diagram->Samples->setCurrentItem(all->child(1));
  QCOMPARE(diagram->SampleChosen(), 1);
  QVERIFY2(diagram->InfoNote->text().startsWith("GH-31; 2 analyses"),
           qPrintable(diagram->InfoNote->text()));
  QVERIFY(LegendTexts(diagram->Chart()).contains("Chosen sample"));
  QVERIFY(diagram->SaveImage(Path("samples.png")));

  // An analysis of the tree is shown as the list shows it; the list leads
  // back from "Samples".
  diagram->Samples->setCurrentItem(all->child(1)->child(1));
  QVERIFY(!diagram->SamplesShown());
  QCOMPARE(diagram->Analyses->currentRow(), 4);
  diagram->Samples->setCurrentItem(all);
  QVERIFY(diagram->SamplesShown());
  diagram->Analyses->setCurrentRow(0);
  QVERIFY(!diagram->SamplesShown());

  // A text input has no samples.
  QVERIFY(RunCopyOf(PELORIX_EXAMPLES "/amphibolite.txt"));
  QVERIFY(diagram->Samples->isHidden());
  QVERIFY(diagram->SampleMarks().empty());
}

void WindowTest::samplesNameTheMethodAndHighlightTheChosenOne() {
  // The example table's Samples view: each sample's ferric-iron bracket
  // through its point, the method in the note, and the sample chosen in
  // the tree drawn above the others, which are dimmed.
  QVERIFY(RunCopyOf(PELORIX_EXAMPLES "/probe_export.csv"));
  if (auto* notice = form_->findChild<QDialog*>("NoticeDialog")) notice->close();
  PtDiagram* diagram = OpenDiagram();
  QVERIFY(diagram);
  QTreeWidgetItem* all = diagram->Samples->topLevelItem(0);
  QVERIFY(all);
  QCOMPARE(all->childCount(), 2);
  diagram->Samples->setCurrentItem(all);
  QVERIFY2(diagram->InfoNote->text().contains("Each sample: the mean assemblage"),
           qPrintable(diagram->InfoNote->text()));
  QCOMPARE(diagram->SampleEmphases().size(), std::size_t(2));
  for (const pelorix::plot::SampleEmphasis& e : diagram->SampleEmphases()) {
    QVERIFY(!e.chosen && !e.dimmed);
  }
  // Each sample's bracket runs from its least to its most ferric iron
  // through its point, and is drawn as such.
  int segments = 0;
  for (QAbstractSeries* series : diagram->Chart()->series()) {
    auto* line = qobject_cast<QLineSeries*>(series);
    if (line && line->name() == pelorix::FerricLegend()) segments += line->count() == 3;
  }
  QCOMPARE(segments, 2);
  QVERIFY(LegendTexts(diagram->Chart()).contains(pelorix::FerricLegend()));
  for (const pelorix::plot::SampleMark& m : diagram->SampleMarks()) {
    QVERIFY(m.hasFerric);
    QCOMPARE(m.ferric.size(), std::size_t(3));
    QCOMPARE(m.ferric[1].x, m.point.x);
    QVERIFY(m.ferric[0].x != m.ferric[2].x);
  }

  // GH-12 chosen: its note names the method and its spots; it drawn opaque
  // and thicker, GH-31 dimmed.
  diagram->Samples->setCurrentItem(all->child(0));
  QCOMPARE(diagram->SampleChosen(), 0);
  const QString info = diagram->InfoNote->text();
  QVERIFY2(info.startsWith("GH-12; 2 analyses; mean assemblage; spots: 2 hornblende, 3 garnet, 2 plagioclase"),
           qPrintable(info));
  QVERIFY2(info.contains("(2 sd)") && info.contains("ferric iron least to most"),
           qPrintable(info));
  const auto& emphasis = diagram->SampleEmphases();
  QCOMPARE(emphasis.size(), std::size_t(2));
  QVERIFY(emphasis[0].chosen && !emphasis[0].dimmed);
  QVERIFY(emphasis[1].dimmed && !emphasis[1].chosen);
  QVERIFY(emphasis[0].alpha > emphasis[1].alpha);
  // The ellipses as drawn: the chosen one's pen opaque and wider.
  QList<QPen> pens;
  for (QAbstractSeries* series : diagram->Chart()->series()) {
    auto* line = qobject_cast<QLineSeries*>(series);
    if (line && line->name() == pelorix::EllipseLegend() && line->count() == 73) {
      pens << line->pen();
    }
  }
  QCOMPARE(pens.size(), 2);
  // The chosen sample's lines are drawn last, above the other's.
  QCOMPARE(pens[1].widthF(), emphasis[0].lineWidth);
  QCOMPARE(pens[1].color().alpha(), 255);
  QCOMPARE(pens[0].widthF(), emphasis[1].lineWidth);
  QVERIFY(pens[0].color().alpha() < 255);
  QVERIFY(LegendTexts(diagram->Chart()).contains("Chosen sample"));

  // Back to the analyses: nothing is emphasised.
  diagram->Analyses->setCurrentRow(0);
  QVERIFY(diagram->SampleEmphases().empty());
}

// The fields of one CSV line, quotes undone (a label may hold commas).
QStringList CsvFields(const QString& line) {
  QStringList fields;
  QString field;
  bool quoted = false;
  for (qsizetype i = 0; i < line.size(); ++i) {
    const QChar c = line[i];
    if (quoted) {
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields << field;
      field.clear();
    } else {
      field += c;
    }
  }
  fields << field;
  return fields;
}

void WindowTest::crossChecksDrawTheTablesValuesAndLeaveNoTrace() {
  // A text input (its ideal plagioclase) and a table (its paired garnet and
  // plagioclase): the marks sit at the batch table's xc_ values.
  for (const QString& name :
       {QStringLiteral("amphibolite.txt"), QStringLiteral("probe_export.csv")}) {
    QVERIFY(RunCopyOf(PELORIX_EXAMPLES "/" + name));
    if (auto* notice = form_->findChild<QDialog*>("NoticeDialog")) notice->close();
    const QString input = Path("copies/" + name);
    QVERIFY(RunBatch({"--cross-check", "--csv", Path("xc.csv"), "-o", Path("xc_o.txt"), input}));
    const QStringList rows = QString::fromUtf8(ReadAll(Path("xc.csv"))).split('\n');
    const QStringList header = CsvFields(rows.value(0));
    const QStringList first = CsvFields(rows.value(1));
    auto column = [&](const QString& c) {
      const qsizetype j = header.indexOf(c);
      return j >= 0 ? first.value(j) : QString();
    };
    PtDiagram* diagram = OpenDiagram();
    QVERIFY(diagram);
    QCheckBox* box = diagram->CrossChecksCheck;
    box->setChecked(false);
    diagram->Analyses->setCurrentRow(1);
    QVERIFY(box->isEnabled());
    QChart* chart = diagram->Chart();
    const QStringList before = LegendTexts(chart);
    const qsizetype seriesBefore = chart->series().size();

    box->setChecked(true);
    const pelorix::plot::CrossCheckPlot* plot = diagram->CrossChecksShown();
    QVERIFY(plot);
    const QStringList legend = LegendTexts(chart);
    for (const QString& entry : before) QVERIFY2(legend.contains(entry), qPrintable(entry));
    for (const char* entry :
         {"GrtHbl84 (1984)", "GrtHbl85a (1985)", "GrtHbl85b (1985)", "HblPl94A (1994)",
          "HblPl94B (1994)", "HblPl15 (2015)", "HblPl94B × HblPl15 (garnet-free)"}) {
      QVERIFY2(legend.contains(entry), qPrintable(name + ": " + legend.join("; ")));
    }
    // Each mark where the table has its value.
    int marks = 0;
    for (QAbstractSeries* series : chart->series()) {
      const QVariant key = series->property(pelorix::kCrossCheckMarkProperty);
      if (!key.isValid()) continue;
      const auto* mark = qobject_cast<QScatterSeries*>(series);
      QVERIFY(mark && mark->count() == 1);
      const QPointF at = mark->at(0);
      ++marks;
      if (key.toInt() == pelorix::kCrossCheckCount) {
        QCOMPARE(at.x(), column("xc_T_HblPl94B_HblPl15_C").toDouble());
        QCOMPARE(at.y(), column("xc_P_HblPl94B_HblPl15_kbar").toDouble());
        continue;
      }
      const auto k = static_cast<pelorix::CrossCheckKey>(key.toInt());
      const QString keyName = pelorix::CrossCheckAt(k).name;
      if (k == pelorix::CrossCheckKey::kHblPl15) {
        QCOMPARE(at.y(), column("xc_P_" + keyName + "_kbar").toDouble());
      } else {
        QCOMPARE(at.x(), column("xc_T_" + keyName + "_C").toDouble());
      }
    }
    QCOMPARE(marks, pelorix::kCrossCheckCount + 1);

    // Hovering a line gives its value at the cursor and the verdict there:
    // HblPl94A at 18 kbar lies above its 15 kbar.
    const pelorix::CrossCheckResult* result = diagram->CrossCheckResultShown();
    QVERIFY(result);
    const double t18 = pelorix::CrossCheckTemperatureC(pelorix::CrossCheckKey::kHblPl94A,
                                                       result->terms, 18);
    Axis(chart, Qt::Horizontal)->setRange(t18 - 100, t18 + 100);
    Axis(chart, Qt::Vertical)->setRange(0, 25);
    const QPointF pixel = chart->mapToPosition(QPointF(t18, 18));
    const QPoint view = diagram->ChartView->mapFromScene(chart->mapToScene(pixel));
    const QPointF value =
        chart->mapToValue(chart->mapFromScene(diagram->ChartView->mapToScene(view)));
    const QString text = diagram->HoverText(view);
    QCOMPARE(text, QString::fromStdString(pelorix::plot::CrossCheckLineText(
                       *result, pelorix::CrossCheckKey::kHblPl94A, {value.x(), value.y()})));
    QVERIFY2(text.startsWith("HblPl94A (1994): ") &&
                 text.contains("outside its calibrated range: P 18.0 kbar above 15 kbar"),
             qPrintable(text));
    // Hovering a mark gives its tooltip: the garnet-free one, alone in view.
    Axis(chart, Qt::Horizontal)->setRange(plot->garnetFree.x - 0.5, plot->garnetFree.x + 0.5);
    Axis(chart, Qt::Vertical)->setRange(plot->garnetFree.y - 0.01, plot->garnetFree.y + 0.01);
    const QPoint freeView = diagram->ChartView->mapFromScene(chart->mapToScene(
        chart->mapToPosition(QPointF(plot->garnetFree.x, plot->garnetFree.y))));
    QCOMPARE(diagram->HoverText(freeView), QString::fromStdString(plot->garnetFreeText));

    // Unticked: the chart as before.
    box->setChecked(false);
    QVERIFY(!diagram->CrossChecksShown());
    QCOMPARE(LegendTexts(chart), before);
    QCOMPARE(chart->series().size(), seriesBefore);

    // "All analyses" and "Samples" draw none, the box disabled there.
    box->setChecked(true);
    diagram->Analyses->setCurrentRow(0);
    QVERIFY(!box->isEnabled());
    QVERIFY(!diagram->CrossChecksShown());
    QVERIFY(!LegendTexts(chart).contains("GrtHbl84 (1984)"));
    if (QTreeWidgetItem* all = diagram->Samples->topLevelItem(0)) {
      diagram->Samples->setCurrentItem(all);
      QVERIFY(diagram->SamplesShown());
      QVERIFY(!box->isEnabled());
      QVERIFY(!diagram->CrossChecksShown());
      QVERIFY(!LegendTexts(chart).contains("GrtHbl84 (1984)"));
    }
    box->setChecked(false);
  }
}

void WindowTest::optionsChosenInTheDialogReachTheRun() {
  ChooseOptions([](OptionsDialog* dialog) {
    auto* mn = dialog->findChild<QComboBox*>("--garnet-mn");
    QVERIFY(mn);
    mn->setCurrentIndex(mn->findData("dilute"));
    QVERIFY(dialog->findChild<QLabel*>("--garnet-mnHelp")->text().contains("docs/import.md"));
  });
  QCOMPARE(form_->State().Options(), (OptionValues{{"--garnet-mn", "dilute"}}));
  QVERIFY2(form_->OptionsSummary->text().contains("Garnet Mn: dilute"),
           qPrintable(form_->OptionsSummary->text()));

  QVERIFY(RunCopyOf(PELORIX_EXAMPLES "/probe_export.csv"));
  const QByteArray report = ReadAll(Path("copies/probe_export_o.txt"));
  QVERIFY(RunBatch({"--garnet-mn", "dilute", "-o", Path("batch_o.txt"),
                    Path("copies/probe_export.csv")}));
  QCOMPARE(report, ReadAll(Path("batch_o.txt")));
  QVERIFY(RunBatch({"-o", Path("default_o.txt"), Path("copies/probe_export.csv")}));
  QVERIFY(report != ReadAll(Path("default_o.txt")));

  // Options the batch command refuses are refused in the dialog, in its words.
  QString refusal;
  ChooseOptions([&refusal](OptionsDialog* dialog) {
    dialog->findChild<QLineEdit*>("--oxide-sd")->setText("rel:x");
    dialog->accept();
    refusal = dialog->Refusal->isVisible() ? dialog->Refusal->text() : QString();
    dialog->RestoreDefaults();
  });
  QVERIFY2(refusal.startsWith("--oxide-sd "), qPrintable(refusal));
  QCOMPARE(form_->State().Options(), OptionValues{});
}

void WindowTest::eachSaveWritesTheBatchCommandsFile_data() {
  QTest::addColumn<int>("output");
  QTest::addColumn<QString>("option");
  QTest::addColumn<QString>("proposed");
  QTest::newRow("results table") << int(SavedOutput::kResultsTable) << "--csv" << "probe_export_results.csv";
  QTest::newRow("sample table") << int(SavedOutput::kSampleTable) << "--samples" << "probe_export_samples.csv";
  QTest::newRow("formulas table") << int(SavedOutput::kFormulasTable) << "--formulas" << "probe_export_formulas.csv";
  QTest::newRow("methods text") << int(SavedOutput::kMethodsText) << "--methods" << "probe_export_methods.txt";
}

void WindowTest::eachSaveWritesTheBatchCommandsFile() {
  QFETCH(int, output);
  QFETCH(QString, option);
  QFETCH(QString, proposed);
  ChooseOptions([](OptionsDialog* dialog) {
    auto* mn = dialog->findChild<QComboBox*>("--garnet-mn");
    mn->setCurrentIndex(mn->findData("dilute"));
    dialog->findChild<QLineEdit*>("--monte-carlo")->setText("50");
  });
  QVERIFY(RunCopyOf(PELORIX_EXAMPLES "/probe_export.csv"));
  if (auto* notice = form_->findChild<QDialog*>("NoticeDialog")) notice->close();
  QVERIFY(form_->SaveButton->isEnabled());

  QString shown;
  WhenShown<QFileDialog>("SaveDialog", [&](QFileDialog* dialog) {
    shown = dialog->selectedFiles().value(0);
    Choose(dialog, Path("window_out"));
  });
  QAction* action = form_->SaveButton->menu()->actions().at(output);
  action->trigger();
  StopPolling();
  QCOMPARE(shown, Path("copies/" + proposed));
  // Written in the background while the event loop runs, then said.
  QVERIFY(WaitForRunEnd());
  const QString suffix = output == int(SavedOutput::kMethodsText) ? ".txt" : ".csv";
  QCOMPARE(form_->StatusNote->text(), "Saved window_out" + suffix);
  const QByteArray saved = ReadAll(Path("window_out" + suffix));
  QVERIFY(!saved.isEmpty());

  // The batch command with the same options; --monte-carlo needs a table.
  QStringList args = {"--garnet-mn", "dilute", "--monte-carlo", "50", "-o", Path("batch_o.txt")};
  if (option != "--csv" && option != "--samples") args << "--csv" << Path("batch_extra.csv");
  args << option << Path("batch_out" + suffix) << Path("copies/probe_export.csv");
  QVERIFY(RunBatch(args));
  QByteArray expected = ReadAll(Path("batch_out" + suffix));
  if (output == int(SavedOutput::kMethodsText)) expected.replace("pelorix-batch", "pelorix (window)");
  QCOMPARE(saved, expected);
}

void WindowTest::optionsSurviveARestartAndRestoreDefaults() {
  ChooseOptions([](OptionsDialog* dialog) {
    auto* ferric = dialog->findChild<QComboBox*>("--amphibole-ferric");
    ferric->setCurrentIndex(ferric->findData("max"));
    dialog->findChild<QCheckBox*>("--ferric-bracket")->setChecked(true);
    dialog->findChild<QLineEdit*>("--sample-from-label")->setText("^(?<sample>\\w+)");
  });
  const OptionValues chosen = {{"--amphibole-ferric", "max"},
                               {"--ferric-bracket", ""},
                               {"--sample-from-label", "^(?<sample>\\w+)"}};
  QCOMPARE(form_->State().Options(), chosen);
  const QString summary = form_->OptionsSummary->text();
  form_.reset();

  form_ = std::make_unique<MainWindow>(appLocation_, nullptr, Path("settings.ini"));
  form_->show();
  QVERIFY(QTest::qWaitForWindowActive(form_.get()));
  QCOMPARE(form_->State().Options(), chosen);
  QCOMPARE(form_->OptionsSummary->text(), summary);

  ChooseOptions([](OptionsDialog* dialog) { dialog->RestoreDefaults(); });
  QCOMPARE(form_->State().Options(), OptionValues{});
  MainWindow later(appLocation_, nullptr, Path("settings.ini"));
  QCOMPARE(later.State().Options(), OptionValues{});
}

void WindowTest::saveRunsInTheBackgroundAndRefusesASecond() {
  // Enough analyses for the Save to last a while (2 s at 100,000).
  const QString input = Path("many.txt");
  QVERIFY(WriteAll(input, ManyAnalyses(5000)));
  QVERIFY(RunWith(input));
  const QString memo = form_->ReportMemo->toPlainText();
  const QString title = form_->windowTitle();
  form_->SetProgressDelay(0);

  int turns = 0;
  QTimer ticker;
  connect(&ticker, &QTimer::timeout, [&] { ++turns; });
  ticker.start(5);
  SaveOutputTo(SavedOutput::kResultsTable, Path("many_results.csv"));
  // Back in the event loop while the table is written: a Run, another Save
  // and a dropped file are refused until it ends.
  QVERIFY(form_->Running());
  QVERIFY(!form_->RunButton->isEnabled());
  QVERIFY(!form_->SaveButton->isEnabled());
  form_->SaveOutputClick(SavedOutput::kMethodsText);  // no dialog: the watchdog would say
  form_->RunFile(WriteInput("other.txt", {"hbl rim 9"}));
  QVERIFY(form_->State().Saving());
  QVERIFY(WaitForRunEnd());
  QVERIFY2(turns > 0, "the event loop did not run during the Save");

  // The batch command's bytes, the note says so, and the report is the
  // run's as before.
  QVERIFY(RunBatch({"--csv", Path("batch.csv"), "-o", Path("batch_o.txt"), input}));
  QCOMPARE(ReadAll(Path("many_results.csv")), ReadAll(Path("batch.csv")));
  QVERIFY(form_->StatusNote->isVisible());
  QCOMPARE(form_->StatusNote->text(), QString("Saved many_results.csv"));
  QCOMPARE(form_->ReportMemo->toPlainText(), memo);
  QCOMPARE(form_->windowTitle(), title);
  QVERIFY(form_->RunButton->isEnabled() && form_->SaveButton->isEnabled());
  QVERIFY(!QFileInfo::exists(Path("other_o.txt")));
  CheckLayout(*form_, form_->Strip->height());

  // The next Run takes the note away.
  QVERIFY(RunWith(WriteInput("next.txt", {"hbl rim 9"})));
  QVERIFY(!form_->StatusNote->isVisible());
}

void WindowTest::figureChoicesAreKeptBetweenSessions() {
  QVERIFY(RunCopyOf(PELORIX_EXAMPLES "/amphibolite.txt"));
  PtDiagram* diagram = OpenDiagram();
  QVERIFY(diagram);
  WhenShown<FigureDialog>("FigureDialog", [](FigureDialog* dialog) {
    dialog->findChild<QPushButton*>("FigureWidth175")->click();
    dialog->Height->setValue(90);
    dialog->FontSize->setValue(10.5);
    dialog->Note->setChecked(false);
    dialog->SaveButton->click();
  });
  WhenShown<QFileDialog>("ImageDialog", [this](QFileDialog* dialog) { Choose(dialog, Path("fig.svg")); });
  QTest::mouseClick(diagram->SaveImageButton, Qt::LeftButton);
  StopPolling();
  QVERIFY(ReadAll(Path("fig.svg")).contains("<svg"));
  const FigureSettings chosen = diagram->Figure;
  QCOMPARE(chosen.widthMm, 175.0);
  form_.reset();

  // The next session's dialog opens with them, the SVG format chosen.
  form_ = std::make_unique<MainWindow>(appLocation_, nullptr, Path("settings.ini"));
  form_->show();
  QVERIFY(QTest::qWaitForWindowActive(form_.get()));
  QVERIFY(RunCopyOf(PELORIX_EXAMPLES "/amphibolite.txt"));
  diagram = OpenDiagram();
  QVERIFY(diagram);
  FigureSettings shown;
  WhenShown<FigureDialog>("FigureDialog", [&shown](FigureDialog* dialog) {
    shown = dialog->Settings();
    dialog->reject();
  });
  QTest::mouseClick(diagram->SaveImageButton, Qt::LeftButton);
  StopPolling();
  QCOMPARE(shown.widthMm, 175.0);
  QCOMPARE(shown.heightMm, 90.0);
  QCOMPARE(shown.fontPt, 10.5);
  QCOMPARE(shown.note, false);
  QCOMPARE(diagram->Figure.widthMm, 175.0);
  QVERIFY2(diagram->ImageDialog->selectedNameFilter().contains("*.svg"),
           qPrintable(diagram->ImageDialog->selectedNameFilter()));

  // A value of an older or edited file that the dialog cannot take is the
  // default's; the others are kept.
  {
    QSettings edited(Path("settings.ini"), QSettings::IniFormat);
    edited.setValue("figure/widthMm", "wide");
    edited.setValue("figure/fontPt", "100");
    edited.setValue("figure/note", "maybe");
  }
  QSettings again(Path("settings.ini"), QSettings::IniFormat);
  const FigureSettings loaded = pelorix::LoadFigureSettings(again);
  QCOMPARE(loaded.widthMm, FigureSettings().widthMm);
  QCOMPARE(loaded.fontPt, FigureSettings().fontPt);
  QCOMPARE(loaded.note, FigureSettings().note);
  QCOMPARE(loaded.heightMm, 90.0);
}

void WindowTest::figureLegendPrintsEveryLabelWhole_data() {
  QTest::addColumn<double>("widthMm");
  QTest::addColumn<bool>("dozen");
  // A journal's single column and its full width; the one-analysis chart's
  // own entries, and a dozen of them with the cross-check calibrations'.
  QTest::newRow("85 mm") << 85.0 << false;
  QTest::newRow("85 mm, a dozen entries") << 85.0 << true;
  QTest::newRow("175 mm") << 175.0 << false;
  QTest::newRow("175 mm, a dozen entries") << 175.0 << true;
}

void WindowTest::figureLegendPrintsEveryLabelWhole() {
  QFETCH(double, widthMm);
  QFETCH(bool, dozen);
  QVERIFY(RunCopyOf(PELORIX_EXAMPLES "/amphibolite.txt"));
  PtDiagram* diagram = OpenDiagram();
  QVERIFY(diagram);
  diagram->Analyses->setCurrentRow(1);
  QChart* chart = diagram->Chart();
  if (dozen) {
    // Entries as long as the cross-check calibrations' beside the chart's own.
    for (const char* name : {"GrtHbl84 (1984)", "GrtHbl89 (1989) thermometer", "HblPl94 (1994)",
                             "GrtHbl00 (2000) with its Mn term", "HblPl15 (2015)",
                             "GrtHblPl18 (2018), pressure"}) {
      auto* series = new QLineSeries(chart);
      series->setName(name);
      series->append(600, 8);
      series->append(700, 9);
      chart->addSeries(series);
      for (QAbstractAxis* axis : chart->axes()) series->attachAxis(axis);
    }
    QCoreApplication::processEvents();
  }
  QStringList labels;
  for (QLegendMarker* marker : chart->legend()->markers()) {
    if (marker->isVisible() && !marker->label().isEmpty()) labels << marker->label();
  }
  QVERIFY2(labels.size() >= (dozen ? 12 : 4), qPrintable(labels.join('|')));
  const QRectF plot = chart->plotArea();

  FigureSettings figure;
  figure.widthMm = widthMm;
  figure.heightMm = widthMm * 64 / 85;
  figure.note = false;
  const QString shots = qEnvironmentVariable("PELORIX_FIGURE_SHOTS");
  const QString stem = QString("legend_%1%2").arg(widthMm).arg(dozen ? "_dozen" : "");
  for (const char* format : {"svg", "png", "pdf"}) {
    const QString name = stem + '.' + format;
    QVERIFY(diagram->SaveImage(Path(name), figure));
    if (!shots.isEmpty()) {
      QFile::remove(shots + '/' + name);
      QFile::copy(Path(name), shots + '/' + name);
    }
  }
  // Each label printed whole, none cut short with an ellipsis; a label too
  // long for its line goes on in the next text, word by word.
  const SvgTexts svg = ReadSvg(ReadAll(Path(stem + ".svg")));
  const QString texts = svg.texts.join(' ');
  QVERIFY2(!texts.contains(QChar(0x2026)) && !texts.contains("..."), qPrintable(texts));
  for (const QString& label : labels) {
    QVERIFY2(texts.contains(label), qPrintable(label + " not in: " + svg.texts.join('|')));
  }
  // The figure as wide as asked, the legend lengthening it below the chart
  // (the plot is not squeezed); the window's legend as it was.
  QCOMPARE(svg.widthMm, QString::number(widthMm, 'f', 2) + "mm");
  QVERIFY2(svg.heightMm.chopped(2).toDouble() > figure.heightMm + 5, qPrintable(svg.heightMm));
  QVERIFY(chart->legend()->isVisible());
  QCOMPARE(chart->legend()->alignment(), Qt::AlignRight);
  QCOMPARE(chart->plotArea(), plot);
}

void WindowTest::saveCancelledAtOnceLeavesTheFileAsItWas() {
  QVERIFY(WriteAll(Path("many.txt"), ManyAnalyses(5000)));
  QVERIFY(RunWith(Path("many.txt")));
  const QString chosen = Path("many_results.csv");
  QVERIFY(WriteAll(chosen, "an earlier table\n"));

  SaveOutputTo(SavedOutput::kResultsTable, chosen);
  QVERIFY(form_->Running());
  form_->CancelClick();
  // At once: the window is free again and says what became of the file.
  QVERIFY(!form_->Running());
  QVERIFY(form_->RunButton->isEnabled() && form_->SaveButton->isEnabled());
  QCOMPARE(form_->StatusNote->text(), QString("Save cancelled; many_results.csv is as it was"));
  QTRY_VERIFY_WITH_TIMEOUT(form_->State().WorkersLeft() == 0, 60000);
  QCOMPARE(ReadAll(chosen), QByteArray("an earlier table\n"));
  // Nothing half-written left beside it.
  QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::System | QDir::Hidden),
           QStringList({"many.txt", "many_o.txt", "many_results.csv"}));
}

void WindowTest::saveOfAChangedInputShowsTheErrorDialog() {
  const QString input = WriteInput("rock.txt", {"hbl rim 1"});
  QVERIFY(RunWith(input));
  QVERIFY(WriteAll(input, Input({"hbl rim 1", "hbl rim 2"})));
  QString title, message;
  SaveOutputTo(SavedOutput::kFormulasTable, Path("rock_formulas.csv"));
  ContinueAtError(&title, &message);  // the one error dialog, when the Save has ended
  QVERIFY(WaitForRunEnd());
  QTRY_VERIFY_WITH_TIMEOUT(!message.isEmpty(), 10000);
  StopPolling();
  QVERIFY2(message.contains("has changed since the run"), qPrintable(message));
  QVERIFY(!QFileInfo::exists(Path("rock_formulas.csv")));
  QVERIFY(!form_->StatusNote->text().startsWith("Saved"));
  QVERIFY(form_->SaveButton->isEnabled());
}

int main(int argc, char** argv) {
  QStandardPaths::setTestModeEnabled(true);  // the file dialogs' settings stay out of $HOME
  // A write to a pipe whose reader has gone fails with EPIPE instead.
  std::signal(SIGPIPE, SIG_IGN);
  pelorix::PelorixApplication app(argc, argv);
  WindowTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "window_test.moc"
