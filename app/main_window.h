// The program's window: a strip with the title and the Run, Close, Plot and
// Save As buttons above the memo that shows the report; below it, while a run
// lasts, its progress and a Cancel button, or a note. Its rules (the run, the
// caption, the notices, what Save As may write) are the Session's; the
// window only wires its widgets to them.
#pragma once

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "app/pt_diagram.h"
#include "app/report_text.h"
#include "app/session.h"

class QFileDialog;
class QFrame;
class QKeyEvent;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QResizeEvent;
class QSettings;

namespace pelorix {

class ReportView;

class MainWindow : public QWidget {
  Q_OBJECT

 public:
  // startFolder: where the open dialog starts until a Run has chosen an input.
  // settingsFile: where the options are remembered; empty for the user's
  // settings of the program.
  explicit MainWindow(const QString& startFolder, QWidget* parent = nullptr,
                      const QString& settingsFile = QString());
  ~MainWindow() override;

  QFrame* Strip;             // the strip across the top
  QLabel* Title;             // "Gt-Hb-Pl"
  QLabel* Subtitle;
  QPushButton* RunButton;
  QPushButton* CloseButton;
  QPlainTextEdit* ReportMemo;
  ReportView* LargeReport;   // in the memo's place for a large report
  QPushButton* SaveAsButton;
  QPushButton* PlotButton;
  QPushButton* OptionsButton;  // the Options dialog
  QPushButton* SaveButton;     // a menu of the run's outputs besides the report
  QLabel* OptionsSummary;      // the options of the next Run, in one line
  QFrame* StartPanel;          // over the memo until the first report: what Pelorix computes
  QPushButton* ExampleButton;  // "Open an example"
  QFileDialog* OpenDialog;
  QFileDialog* SaveDialog;
  QProgressBar* Progress;    // the run's analyses and bytes read
  QPushButton* CancelButton;
  QLabel* StatusNote;        // a cancelled run, a large report

 public slots:
  // Asks for an input file and runs it (RunFile).
  void RunClick();
  // Closes the window, which ends the program (a run is cancelled first).
  void CloseClick();
  // Asks for a file name and writes the memo's text to it.
  void SaveAsClick();
  // Shows the Options dialog; its options are the next Run's and are
  // remembered.
  void OptionsClick();
  // Asks for a file name and writes that output of the last successful Run
  // as the batch command writes it with the same options, in the background
  // (Running() meanwhile); the note then says "Saved rock_results.csv".
  void SaveOutputClick(SavedOutput output);
  // Runs a copy of the bundled example (in the program's data folder, so
  // that its report can be written beside it).
  void ExampleClick();
  // Opens the P–T diagram of the latest successful run, or raises it.
  void PlotClick();
  // Stops the run at once; the previous report stays.
  void CancelClick();

 public:
  // Runs an input in the background: its report replaces the memo and the
  // caption when the run has ended well. Ignored while a run lasts.
  void RunFile(const QString& path);
  // A Run or a Save is under way.
  bool Running() const { return session_.Running(); }
  // A run shows its progress and Cancel once it has lasted this long.
  void SetProgressDelay(int ms) { progressDelayMs_ = ms; }
  // The P–T diagram window, once Plot has opened it.
  PtDiagram* Diagram() const { return diagram_; }
  QString StartFolder() const;
  // The window's rules and state.
  const Session& State() const { return session_; }

 signals:
  // A run has ended, well or not.
  void RunEnded();
  // A Save of the Save… menu or of the diagram's Save Table has ended, well
  // or not.
  void SaveEnded();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  // Enter that no child took clicks the focused button, on Close or
  // elsewhere runs Run, the window's default button; the memo takes Enter
  // for a new line.
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void LayOut();
  void SetOptions(const OptionValues& values);
  void DoRun();
  // The window while a Run or a Save goes on in the background: Run and
  // Save… disabled, the progress and Cancel after the delay.
  void BeginBackground(bool save);
  void DoSaveAs();
  void Poll();
  void FinishRun(const RunEnd& end);
  void ShowReport();
  void ShowStatusNote();
  // The notices of the last Run (header, garnet and plagioclase values), in
  // a dialog that does not block the window.
  void ShowNotices(const NoticeList& notices);
  QString MemoText() const;

  Session session_;
  QTimer poll_;             // of the run under way
  int runs_ = 0;            // runs started, to tell one from the next
  bool progressShown_ = false;
  bool runHadFocus_ = false;  // Run had the focus when the run under way began
  bool noteShown_ = false;
  int progressDelayMs_ = 500;
  // The Save under way is the diagram's Save Table: the diagram shows its
  // progress, Cancel and note too.
  bool diagramSave_ = false;
  // The memo's text as the report's bytes: UTF-8 or byte by byte Latin-1.
  TextEncoding memoEncoding_ = TextEncoding::Utf8;
  QPointer<PtDiagram> diagram_;
  std::unique_ptr<QSettings> settings_;
};

// `pelorix FILE`: runs FILE once the event loop has started (the first
// argument after the program's name; none, nothing).
void RunArguments(MainWindow& window, const QStringList& arguments);

}  // namespace pelorix
