// The program's window: a strip with the title and the Run, Close, Plot and
// Save As buttons above the memo that shows the report.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <string>
#include <vector>

#include "app/pt_diagram.h"
#include "app/report_text.h"
#include "calc/analysis.h"

class QFileDialog;
class QFrame;
class QKeyEvent;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QResizeEvent;

namespace pelorix {

struct CalcState;

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  // appLocation: the directory the open dialog starts in at every Run,
  // ending in "/".
  TForm1(CalcState& state, const QString& appLocation, QWidget* parent = nullptr);

  QFrame* Bevel1;
  QLabel* Label1;
  QLabel* Label2;
  QPushButton* Run;
  QPushButton* Exit;
  QPlainTextEdit* Memo1;
  QPushButton* SaveAs;
  QPushButton* Plot;
  QFileDialog* OpenDialog1;
  QFileDialog* SaveDialog1;

 public slots:
  // Asks for an input file, runs the calculation into its report and shows
  // the report.
  void RunClick();
  // Closes the window, which ends the program.
  void ExitClick();
  // Asks for a file name and writes the memo's text to it.
  void SaveAsClick();
  // Opens the P–T diagram of the latest successful run, or raises it.
  void PlotClick();

 public:
  // The P–T diagram window, once Plot has opened it.
  PtDiagram* Diagram() const { return diagram_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  // Enter that no child took runs Run, the window's default button: the
  // memo takes Enter for a new line, the other buttons pass it on.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void LayOut();
  void ShowReport(const std::string& path);
  // The notices of the last Run (header, garnet and plagioclase values), in
  // a box that does not block the window.
  void ShowNotices(const QStringList& notices);
  // True when path is the input file of the last successful Run.
  bool IsLastInput(const std::string& path) const;
  QString MemoText() const;

  CalcState& state_;
  QString appLocation_;
  std::string lastInput_;  // the input of the last Run

  // What the memo was loaded from: saving the memo unedited writes these
  // bytes back, since the memo cannot give back every text as it took it
  // (a line or paragraph separator inside a label comes back as a line feed).
  std::string loadedBytes_;
  TextEncoding memoEncoding_ = TextEncoding::Utf8;

  // Every analysis of the latest successful run, for the diagram.
  std::vector<AnalysisSummary> results_;
  QPointer<PtDiagram> diagram_;
};

}  // namespace pelorix
