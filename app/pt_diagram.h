// The P–T diagram window: the analyses of the latest run on the left, on the
// right the chart of the chosen analysis (thermometer, barometers, average
// pressure and their intersection) or of every analysis' intersection.
#pragma once

#include <QList>
#include <QPointF>
#include <QString>
#include <QWidget>
#include <vector>

#include "calc/analysis.h"

class QChart;
class QChartView;
class QFileDialog;
class QLabel;
class QListWidget;
class QPainter;
class QPushButton;
class QValueAxis;

namespace pelorix {

// The k-sigma ellipse of a 2 x 2 covariance [[varX, covXY], [covXY, varY]]
// around `centre`, as a closed curve of `segments` + 1 points (the last is the
// first again). Empty when a value is not finite or the covariance is not
// positive definite.
QList<QPointF> CovarianceEllipse(QPointF centre, double varX, double covXY, double varY,
                                 double k = 2, int segments = 72);

// How an analysis is named in the list and the chart: its label as text, or
// "(analysis N)" when the label is blank (`index` counts from 0).
QString AnalysisName(const AnalysisSummary& analysis, int index);

class PtDiagram : public QWidget {
  Q_OBJECT

 public:
  // A window of its own; the parent only owns it.
  explicit PtDiagram(QWidget* parent = nullptr);

  QListWidget* Analyses;    // "All analyses", then one entry per analysis
  QLabel* Note;             // formula warnings, values left out; hidden when empty
  QChartView* ChartView;
  QPushButton* SaveImageButton;
  QFileDialog* ImageDialog;

  // Shows a run's analyses, keeping the chosen entry when the new list has it.
  void SetResults(const std::vector<AnalysisSummary>& results);
  const std::vector<AnalysisSummary>& Results() const { return results_; }
  QChart* Chart() const;

  // Writes the note and the chart as SVG when the name ends in ".svg" (any
  // case), otherwise as PNG. Returns whether the file was written.
  bool SaveImage(const QString& path) const;

 public slots:
  // Asks for a file name and saves the image there.
  void SaveImageClick();

 private:
  void ShowChosen();
  void DrawAnalysis(const AnalysisSummary& analysis, int index);
  void DrawAll();
  void SetNote(const QStringList& lines);
  QSize ImageSize() const;
  void PaintImage(QPainter& painter) const;

  QValueAxis* xAxis_;
  QValueAxis* yAxis_;
  std::vector<AnalysisSummary> results_;
};

}  // namespace pelorix
