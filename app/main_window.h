// The program's window: a strip with the title and the Run, Close, Plot and
// Save As buttons above the memo that shows the report; below it, while a run
// lasts, its progress and a Cancel button.
#pragma once

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/pt_diagram.h"
#include "app/report_text.h"
#include "calc/analysis.h"

class QFileDialog;
class QFrame;
class QKeyEvent;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QResizeEvent;

namespace pelorix {

class MappedReport;
class ReportView;
struct RunJob;

// Reports above this size are shown read-only from their file (ReportView)
// instead of in the memo.
constexpr long long kLargeReportBytes = 20'000'000;

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  // startFolder: where the open dialog starts until a Run has chosen an input.
  explicit TForm1(const QString& startFolder, QWidget* parent = nullptr);
  ~TForm1() override;

  QFrame* Bevel1;
  QLabel* Label1;
  QLabel* Label2;
  QPushButton* Run;
  QPushButton* Exit;
  QPlainTextEdit* Memo1;
  ReportView* LargeReport;  // in the memo's place for a large report
  QPushButton* SaveAs;
  QPushButton* Plot;
  QFileDialog* OpenDialog1;
  QFileDialog* SaveDialog1;
  QProgressBar* Progress;   // the run's analyses and bytes read
  QPushButton* CancelRun;
  QLabel* StatusNote;       // the large report's note

 public slots:
  // Asks for an input file and runs it (RunFile).
  void RunClick();
  // Closes the window, which ends the program (a run is cancelled first).
  void ExitClick();
  // Asks for a file name and writes the memo's text to it.
  void SaveAsClick();
  // Opens the P–T diagram of the latest successful run, or raises it.
  void PlotClick();
  // Stops the run after its current analysis; the previous report stays.
  void CancelClick();

 public:
  // Runs an input in the background: its report replaces the memo and the
  // caption when the run has ended well. Ignored while a run lasts.
  void RunFile(const QString& path);
  bool Running() const { return worker_.joinable(); }
  // A run shows its progress and Cancel once it has lasted this long.
  void SetProgressDelay(int ms) { progressDelayMs_ = ms; }
  // The P–T diagram window, once Plot has opened it.
  PtDiagram* Diagram() const { return diagram_; }
  QString StartFolder() const { return startFolder_; }

 signals:
  // A run has ended, well or not.
  void RunEnded();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  // Enter that no child took clicks the focused button, elsewhere runs Run,
  // the window's default button; the memo takes Enter for a new line.
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void LayOut();
  void DoRun();
  void DoSaveAs();
  void Poll();
  void FinishRun();
  void StopRun();
  // The notices of the last Run (header, garnet and plagioclase values), in
  // a box that does not block the window.
  void ShowNotices(const QStringList& notices);
  // True when path is the input file of the last successful Run.
  bool IsLastInput(const std::string& path) const;
  bool LargeShown() const;
  QString MemoText() const;

  QString startFolder_;
  std::string lastInput_;  // the input of the last Run
  std::string lastReport_;  // the report of the last successful Run

  // The run under way: its thread, what it hands back, the poll of its progress.
  std::thread worker_;
  std::unique_ptr<RunJob> job_;
  QTimer poll_;
  bool statusShown_ = false;
  int progressDelayMs_ = 500;

  // What the memo was loaded from: saving the memo unedited writes these
  // bytes back, since the memo cannot give back every text as it took it
  // (a line or paragraph separator inside a label comes back as a line feed).
  std::string loadedBytes_;
  TextEncoding memoEncoding_ = TextEncoding::Utf8;
  std::shared_ptr<const MappedReport> largeReport_;

  // Every analysis of the latest successful run, for the diagram.
  std::shared_ptr<const std::vector<AnalysisSummary>> results_;
  QString resultsInput_;  // its input, as the table names it
  std::shared_ptr<const RunDetails> details_;
  QPointer<PtDiagram> diagram_;
};

// `pelorix FILE`: runs FILE once the event loop has started (the first
// argument after the program's name; none, nothing).
void RunArguments(TForm1& form, const QStringList& arguments);

// Where the open dialog starts the first time: the folder the program was
// started from, or the home folder when that is the program's own folder.
QString InitialFolder(const QString& currentFolder, const QString& programFolder);

}  // namespace pelorix
