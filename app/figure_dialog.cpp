/*
 * Asks for a figure's width, height, type size and notes, and remembers the answers between
 * sessions in a QSettings store. KeepIn ties it together: it loads the stored values, shows them
 * through SetSettings, and connects handlers that write them back once the dialog is accepted. The
 * image file dialog's format is kept in the same store, updated when a file is chosen there.
 * Stored text is checked on the way in, so a missing or unusable value gives the default of its
 * own field and leaves the others alone. The conversions from mm to pixels and from dpi to dots
 * per metre are here too.
 */
#include "app/figure_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalBlocker>
#include <cmath>

namespace pelorix {

namespace {

constexpr double kMmPerInch = 25.4;

// A journal's column widths (mm).
constexpr double kSingleColumn = 85;
constexpr double kFullWidth = 175;

// The box has no parent yet; it gets one when its layout is installed in the dialog, which then
// owns it.
QDoubleSpinBox* Millimetres(double from, double to) {
  auto* box = new QDoubleSpinBox;
  box->setRange(from, to);
  box->setDecimals(1);
  box->setSingleStep(5);
  box->setSuffix(QStringLiteral(" mm"));
  return box;
}

// What the dialog's boxes take (mm, pt).
constexpr double kLeastMm = 20, kMostMm = 500;
constexpr double kLeastPt = 4, kMostPt = 24;

// Renaming a key makes the values already stored under it unread, so the defaults return.
const QString kWidthKey = QStringLiteral("figure/widthMm");
const QString kHeightKey = QStringLiteral("figure/heightMm");
const QString kFontKey = QStringLiteral("figure/fontPt");
const QString kNoteKey = QStringLiteral("figure/note");
const QString kFormatKey = QStringLiteral("figure/format");

// The stored number at key when it is one within [least, most], else
// `fallback`.
double StoredNumber(const QSettings& settings, const QString& key, double least, double most,
                    double fallback) {
  bool ok = false;
  const double value = settings.value(key).toString().toDouble(&ok);
  return ok && std::isfinite(value) && value >= least && value <= most ? value : fallback;
}

// The image format a name filter or file name says ("png", "svg", "pdf"),
// empty for none.
QString FormatOf(const QString& filterOrName) {
  // A file name matches by its suffix in any case ("Fig.SVG" gives "svg"). A filter such as "Image
  // (*.png)" has the suffix "png)", so it matches by its "*.png" instead.
  const QString suffix = QFileInfo(filterOrName).suffix().toLower();
  for (const char* format : {"png", "svg", "pdf"}) {
    if (suffix == format || filterOrName.contains(QStringLiteral("*.") + format)) return format;
  }
  return {};
}

// The image dialog's filter of `format`, its extension with it; nothing for
// a format it does not offer.
void SelectFormat(QFileDialog* images, const QString& format) {
  for (const QString& filter : images->nameFilters()) {
    // Without the isEmpty test, an empty format would equal the empty result of a filter that
    // names none of the three, and select it.
    if (!format.isEmpty() && FormatOf(filter) == format) {
      images->selectNameFilter(filter);
      images->setDefaultSuffix(format);
      return;
    }
  }
}

}  // namespace

FigureSettings LoadFigureSettings(QSettings& settings) {
  const FigureSettings defaults;
  FigureSettings figure;
  figure.widthMm = StoredNumber(settings, kWidthKey, kLeastMm, kMostMm, defaults.widthMm);
  figure.heightMm = StoredNumber(settings, kHeightKey, kLeastMm, kMostMm, defaults.heightMm);
  figure.fontPt = StoredNumber(settings, kFontKey, kLeastPt, kMostPt, defaults.fontPt);
  const QString note = settings.value(kNoteKey).toString();
  // Only the exact words StoreFigureSettings writes count; other text, or none, gives the default.
  figure.note = note == QLatin1String("true")    ? true
                : note == QLatin1String("false") ? false
                                                 : defaults.note;
  return figure;
}

void StoreFigureSettings(QSettings& settings, const FigureSettings& figure) {
  settings.setValue(kWidthKey, QString::number(figure.widthMm));
  settings.setValue(kHeightKey, QString::number(figure.heightMm));
  settings.setValue(kFontKey, QString::number(figure.fontPt));
  settings.setValue(kNoteKey, figure.note ? QStringLiteral("true") : QStringLiteral("false"));
  settings.sync();
}

// Rounded to the nearest pixel: 85 mm at 300 dpi is 1003.9, so 1004.
int FigurePixels(double mm, int dpi) { return int(std::lround(mm / kMmPerInch * dpi)); }

// 300 dpi is 11811.02 dots per metre, so 11811.
int DotsPerMetre(int dpi) { return int(std::lround(dpi / kMmPerInch * 1000)); }

FigureDialog::FigureDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FigureDialog"));
  setWindowTitle(QStringLiteral("Figure"));

  // The same limits as kLeastMm to kMostMm, and those of the type size below as kLeastPt to
  // kMostPt. Keep them equal, so that a stored number that passes the check also fits its box.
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
    // The width before this change, kept as a property since the signal carries only the new one.
    // From 85 to 175 mm, a height of 60 becomes 123.5. Height's own range still bounds the result.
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
    // Otherwise a preset with the focus would become the default button, and Enter would press it
    // instead of Save.
    preset->setAutoDefault(false);
    // A copy, because a lambda cannot capture a structured binding before C++20.
    const double width = mm;
    connect(preset, &QPushButton::clicked, Width, [this, width] { Width->setValue(width); });
    widths->addWidget(preset);
  }

  Height->setToolTip(
      QStringLiteral("The chart's height; the notes above it, when included, and the legend below "
                     "it add theirs"));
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
  // Both buttons have the accept role, so the choice is noted in copy_ before accept() lets exec()
  // return.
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

// The handlers hold `settings` by reference, so it must outlive this dialog. Call this once: each
// call connects them again. `figure` is filled only here; later choices are read through
// Settings().
void FigureDialog::KeepIn(QSettings& settings, FigureSettings& figure, QFileDialog* images) {
  figure = LoadFigureSettings(settings);
  SetSettings(figure);
  SelectFormat(images, settings.value(kFormatKey).toString());
  connect(this, &QDialog::accepted, this, [this, &settings] { StoreFigureSettings(settings, Settings()); });
  // The format of the name chosen, else of the filter it was chosen under.
  connect(images, &QFileDialog::fileSelected, this, [images, &settings](const QString& path) {
    // Only the file name is looked at, so that a folder's name cannot decide the format.
    QString format = FormatOf(QFileInfo(path).fileName());
    if (format.isEmpty()) format = FormatOf(images->selectedNameFilter());
    if (format.isEmpty()) return;
    settings.setValue(kFormatKey, format);
    settings.sync();
  });
}

void FigureDialog::SetSettings(const FigureSettings& s) {
  // Both sizes come from `s`, so the handler that scales Height must not run. As it is blocked,
  // "previous" is set by hand; a stale one would scale the next change wrongly.
  const QSignalBlocker blocker(Width);
  Width->setValue(s.widthMm);
  Width->setProperty("previous", s.widthMm);
  Height->setValue(s.heightMm);
  FontSize->setValue(s.fontPt);
  Note->setChecked(s.note);
}

}  // namespace pelorix
