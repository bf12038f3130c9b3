#include "app/figure_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <cmath>

namespace pelorix {

namespace {

constexpr double kMmPerInch = 25.4;

// A journal's column widths (mm).
constexpr double kSingleColumn = 85;
constexpr double kFullWidth = 175;

QDoubleSpinBox* Millimetres(double from, double to) {
  auto* box = new QDoubleSpinBox;
  box->setRange(from, to);
  box->setDecimals(1);
  box->setSingleStep(5);
  box->setSuffix(QStringLiteral(" mm"));
  return box;
}

}  // namespace

int FigurePixels(double mm, int dpi) { return int(std::lround(mm / kMmPerInch * dpi)); }

int DotsPerMetre(int dpi) { return int(std::lround(dpi / kMmPerInch * 1000)); }

FigureDialog::FigureDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FigureDialog"));
  setWindowTitle(QStringLiteral("Figure"));

  Width = Millimetres(20, 500);
  Width->setObjectName(QStringLiteral("FigureWidth"));
  Height = Millimetres(20, 500);
  Height->setObjectName(QStringLiteral("FigureHeight"));
  FontSize = new QDoubleSpinBox;
  FontSize->setObjectName(QStringLiteral("FigureFontSize"));
  FontSize->setRange(4, 24);
  FontSize->setDecimals(1);
  FontSize->setSingleStep(0.5);
  FontSize->setSuffix(QStringLiteral(" pt"));
  Note = new QCheckBox(QStringLiteral("The notes above the chart"));
  Note->setObjectName(QStringLiteral("FigureNote"));

  // A new width keeps the figure's proportions.
  connect(Width, &QDoubleSpinBox::valueChanged, this, [this](double width) {
    const double old = Width->property("previous").toDouble();
    if (old > 0) Height->setValue(Height->value() * width / old);
    Width->setProperty("previous", width);
  });
  auto* widths = new QHBoxLayout;
  widths->addWidget(Width, 1);
  for (const auto& [mm, tip] : {std::pair{kSingleColumn, "A journal's single column"},
                                std::pair{kFullWidth, "A journal's full page width"}}) {
    auto* preset = new QPushButton(QStringLiteral("%1 mm").arg(mm));
    preset->setObjectName(QStringLiteral("FigureWidth%1").arg(mm));
    preset->setToolTip(QString::fromUtf8(tip));
    preset->setAutoDefault(false);
    const double width = mm;
    connect(preset, &QPushButton::clicked, Width, [this, width] { Width->setValue(width); });
    widths->addWidget(preset);
  }

  Height->setToolTip(QStringLiteral("The chart's height; the notes, when included, add theirs"));
  auto* form = new QFormLayout;
  auto* widthLabel = new QLabel(QStringLiteral("&Width:"));
  widthLabel->setBuddy(Width);
  form->addRow(widthLabel, widths);
  form->addRow(QStringLiteral("&Height:"), Height);
  form->addRow(QStringLiteral("&Font size:"), FontSize);
  form->addRow(QString(), Note);

  auto* buttons = new QDialogButtonBox;
  SaveButton = buttons->addButton(QStringLiteral("&Save…"), QDialogButtonBox::AcceptRole);
  SaveButton->setObjectName(QStringLiteral("FigureSave"));
  SaveButton->setDefault(true);
  CopyButton = buttons->addButton(QStringLiteral("&Copy"), QDialogButtonBox::AcceptRole);
  CopyButton->setObjectName(QStringLiteral("FigureCopy"));
  CopyButton->setToolTip(QStringLiteral("The figure to the clipboard, as an image"));
  buttons->addButton(QDialogButtonBox::Cancel);
  connect(SaveButton, &QPushButton::clicked, this, [this] {
    copy_ = false;
    accept();
  });
  connect(CopyButton, &QPushButton::clicked, this, [this] {
    copy_ = true;
    accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
  SetSettings(FigureSettings());
}

FigureSettings FigureDialog::Settings() const {
  FigureSettings s;
  s.widthMm = Width->value();
  s.heightMm = Height->value();
  s.fontPt = FontSize->value();
  s.note = Note->isChecked();
  return s;
}

void FigureDialog::SetSettings(const FigureSettings& s) {
  const QSignalBlocker blocker(Width);
  Width->setValue(s.widthMm);
  Width->setProperty("previous", s.widthMm);
  Height->setValue(s.heightMm);
  FontSize->setValue(s.fontPt);
  Note->setChecked(s.note);
}

}  // namespace pelorix
