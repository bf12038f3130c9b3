// The figure for a paper: its size in millimetres, its type size in points,
// with or without the diagram's notes; the dialog that asks for them.
#pragma once

#include <QDialog>

class QCheckBox;
class QDoubleSpinBox;
class QPushButton;

namespace pelorix {

// PNG figures are written at this resolution (dots per inch), the usual
// requirement for line art in print.
constexpr int kFigureDpi = 300;

struct FigureSettings {
  double widthMm = 85;   // a journal's single column; 175 mm spans the page
  double heightMm = 64;  // the chart's; the notes, when included, add theirs
  double fontPt = 8;     // every text of the figure, at its printed size
  bool note = true;      // the diagram's notes above the chart
};

// A length in mm as whole pixels at `dpi` (85 mm at 300 dpi: 1004 px).
int FigurePixels(double mm, int dpi = kFigureDpi);
// `dpi` as the dots per metre an image file states (300 dpi: 11811).
int DotsPerMetre(int dpi = kFigureDpi);

// Width and height (the journal widths offered beside any width), type size
// and notes; "Save…" accepts, "Copy" copies the figure instead.
class FigureDialog : public QDialog {
  Q_OBJECT

 public:
  explicit FigureDialog(QWidget* parent = nullptr);

  QDoubleSpinBox* Width;
  QDoubleSpinBox* Height;
  QDoubleSpinBox* FontSize;
  QCheckBox* Note;
  QPushButton* SaveButton;
  QPushButton* CopyButton;

  FigureSettings Settings() const;
  void SetSettings(const FigureSettings& settings);
  // Whether the dialog ended by "Copy" rather than "Save…".
  bool CopyChosen() const { return copy_; }

 private:
  bool copy_ = false;
};

}  // namespace pelorix
