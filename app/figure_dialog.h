// The figure for a paper: its size in millimetres, its type size in points,
// with or without the diagram's notes; the dialog that asks for them.
#pragma once

#include <QDialog>

class QCheckBox;
class QDoubleSpinBox;
class QFileDialog;
class QPushButton;
class QSettings;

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

// The figure's choices as `settings` keeps them between sessions (the group
// "figure"); a value missing, unreadable or outside what the dialog offers
// (an older or edited file) is the default's.
FigureSettings LoadFigureSettings(QSettings& settings);
void StoreFigureSettings(QSettings& settings, const FigureSettings& figure);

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
  // Keeps the choices in `settings` from now on: `figure` (the diagram's),
  // this dialog and the format of `images` (the image file dialog) start
  // from what was stored, and each choice accepted here, or a format chosen
  // in `images` (the file name's extension, else its name filter), is stored
  // at once. `settings` outlives both dialogs.
  void KeepIn(QSettings& settings, FigureSettings& figure, QFileDialog* images);
  // Whether the dialog ended by "Copy" rather than "Save…".
  bool CopyChosen() const { return copy_; }

 private:
  bool copy_ = false;
};

}  // namespace pelorix
