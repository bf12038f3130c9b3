// The diagram's exports: the chart as a figure (PNG, SVG or PDF, or on the
// clipboard) of a size in mm and a type size in points, the run's results as
// the batch command's CSV table.
#include <QBuffer>
#include <QChart>
#include <QCheckBox>
#include <QClipboard>
#include <QCoreApplication>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QGuiApplication>
#include <QLegend>
#include <QMimeData>
#include <QAbstractAxis>
#include <QValueAxis>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QScopeGuard>
#include <QSpinBox>
#include <QSvgGenerator>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

#include "app/application.h"
#include "app/file_dialogs.h"
#include "app/pt_diagram.h"
#include "app/session.h"

namespace pelorix {

namespace {

const QColor kNoteColour(128, 0, 0);

QString Decoded(const std::string& path) { return QFile::decodeName(path.c_str()); }
std::string Encoded(const QString& path) { return QFile::encodeName(path).toStdString(); }

}  // namespace

namespace {

constexpr double kMmPerInch = 25.4;
constexpr double kNoteMarginMm = 1.5;  // the notes' margin inside the figure

QFont Sized(QFont font, double pt) {
  font.setPointSizeF(pt);
  return font;
}

// The chart laid out as a figure while this lives: its texts at the figure's
// type size, its size the figure's chart; as before once it goes. The view
// is not repainted in between.
class FigureLayout {
 public:
  FigureLayout(QChart* chart, QSizeF size, double fontPt) : chart_(chart) {
    // The window's own pending layout first (a note shown or hidden resizes
    // the chart): what is restored is the chart as the window shows it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    size_ = chart->size();
    title_ = chart->titleFont();
    legend_ = chart->legend()->font();
    for (QAbstractAxis* axis : chart->axes()) {
      const auto* values = qobject_cast<QValueAxis*>(axis);
      axes_.push_back({axis, axis->labelsFont(), axis->titleFont(), axis->truncateLabels(),
                       values ? values->tickInterval() : 0});
      // Qt's truncation measures a label against the axis' previous layout;
      // a figure's numbers are printed whole.
      axis->setTruncateLabels(false);
      axis->setLabelsFont(Sized(axis->labelsFont(), fontPt));
      axis->setTitleFont(Sized(axis->titleFont(), fontPt));
    }
    chart->setTitleFont(Sized(title_, fontPt));
    chart->legend()->setFont(Sized(legend_, fontPt));
    chart->resize(size);
    Activate();
    if (WidenTicks()) Activate();
  }
  ~FigureLayout() {
    for (const Axis& a : axes_) {
      a.axis->setLabelsFont(a.labels);
      a.axis->setTitleFont(a.title);
      a.axis->setTruncateLabels(a.truncate);
      if (auto* values = qobject_cast<QValueAxis*>(a.axis); values && a.interval > 0) {
        values->setTickInterval(a.interval);
      }
    }
    chart_->setTitleFont(title_);
    chart_->legend()->setFont(legend_);
    chart_->resize(size_);
    Activate();
  }
  FigureLayout(const FigureLayout&) = delete;
  FigureLayout& operator=(const FigureLayout&) = delete;

 private:
  // The ticks of a narrow figure 2, 4, 5, 10… times as far apart as the
  // window's, so that their numbers do not run into each other. Whether
  // any changed.
  bool WidenTicks() {
    bool changed = false;
    const QRectF plot = chart_->plotArea();
    for (const Axis& a : axes_) {
      auto* axis = qobject_cast<QValueAxis*>(a.axis);
      const double range = axis ? axis->max() - axis->min() : 0;
      if (!axis || axis->tickType() != QValueAxis::TicksDynamic || !(a.interval > 0) ||
          !(range > 0)) {
        continue;
      }
      const QFontMetricsF metrics(axis->labelsFont());
      const bool across = axis->orientation() == Qt::Horizontal;
      const double length = across ? plot.width() : plot.height();
      double needed = 1.6 * metrics.height();
      if (across) {
        needed = 2 * metrics.averageCharWidth();
        for (double v : {axis->min(), axis->max()}) {
          needed = std::max(needed, metrics.horizontalAdvance(QString::asprintf("%g", v)) +
                                        2 * metrics.averageCharWidth());
        }
      }
      for (double factor : {1, 2, 4, 5, 10, 20, 40, 50, 100}) {
        const double interval = a.interval * factor;
        if (length * interval / range >= needed || factor == 100) {
          if (interval != axis->tickInterval()) {
            axis->setTickInterval(interval);
            changed = true;
          }
          break;
        }
      }
    }
    return changed;
  }

  // The chart lays itself out on a posted event; the figure needs it now.
  void Activate() {
    for (int pass = 0; pass < 3; ++pass) {
      QCoreApplication::sendPostedEvents(chart_, QEvent::LayoutRequest);
      if (QGraphicsLayout* layout = chart_->layout()) {
        layout->invalidate();
        layout->activate();
      }
    }
  }

  struct Axis {
    QAbstractAxis* axis;
    QFont labels, title;
    bool truncate;
    double interval;  // a value axis' distance between ticks; 0 for none
  };
  QChart* chart_;
  QSizeF size_;
  QFont title_, legend_;
  std::vector<Axis> axes_;
};

// The notes shown above the chart, in their colours, at the figure's type size.
struct NoteText {
  QString text;
  QColor colour;
  QFont font;
};

std::vector<NoteText> FigureNotes(const QLabel* note, const QLabel* info, double fontPt) {
  std::vector<NoteText> notes;
  for (const QLabel* label : {note, info}) {
    if (label->isHidden() || label->text().isEmpty()) continue;
    notes.push_back({label->text(), label == note ? kNoteColour : QColor(Qt::black),
                     Sized(label->font(), fontPt)});
  }
  return notes;
}

double NoteHeight(const NoteText& note, double width) {
  return QFontMetricsF(note.font)
      .boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap, note.text)
      .height();
}

// QSvgGenerator states the width and height in mm from whole pixels; the
// figure's own size is stated instead, to the 0.01 mm.
QByteArray WithSizeInMm(QByteArray svg, double widthMm, double heightMm) {
  const qsizetype open = svg.indexOf("<svg");
  for (const auto& [name, mm] : {std::pair{"width=\"", widthMm},
                                 std::pair{"height=\"", heightMm}}) {
    const qsizetype at = svg.indexOf(name, open);
    if (open < 0 || at < 0) continue;
    const qsizetype from = at + qsizetype(std::strlen(name));
    const qsizetype to = svg.indexOf('"', from);
    if (to < 0) continue;
    svg.replace(from, to - from, QByteArray::number(mm, 'f', 2) + "mm");
  }
  return svg;
}

}  // namespace

QString ImageSuffix(const QString& filterOrName) {
  for (const char* suffix : {"svg", "pdf", "png"}) {
    const QString s = QString::fromLatin1(suffix);
    if (filterOrName.contains(QStringLiteral("*.") + s, Qt::CaseInsensitive) ||
        QFileInfo(filterOrName).suffix().compare(s, Qt::CaseInsensitive) == 0) {
      return s;
    }
  }
  return QStringLiteral("png");
}

double PtDiagram::LayoutDpi() const { return ChartView->logicalDpiY(); }

double PtDiagram::NotesHeight(const FigureSettings& figure) const {
  if (!figure.note) return 0;
  const double margin = kNoteMarginMm * LayoutDpi() / kMmPerInch;
  const double width = figure.widthMm * LayoutDpi() / kMmPerInch - 2 * margin;
  double height = 0;
  for (const NoteText& note : FigureNotes(Note, InfoNote, figure.fontPt)) {
    height += NoteHeight(note, width);
  }
  return height > 0 ? height + margin : 0;
}

double PtDiagram::FigureHeightMm(const FigureSettings& figure) const {
  return figure.heightMm + NotesHeight(figure) / LayoutDpi() * kMmPerInch;
}

QSizeF PtDiagram::FigureSize(const FigureSettings& figure) const {
  const double perMm = LayoutDpi() / kMmPerInch;
  return QSizeF(figure.widthMm * perMm, FigureHeightMm(figure) * perMm);
}

void PtDiagram::PaintFigure(QPainter& painter, const FigureSettings& figure) const {
  const QSizeF size = FigureSize(figure);
  const double margin = kNoteMarginMm * LayoutDpi() / kMmPerInch;
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.fillRect(QRectF(QPointF(0, 0), size), Qt::white);

  // The notes, when asked for, above the chart as the window shows them.
  const double top = NotesHeight(figure);
  if (top > 0) {
    const double width = size.width() - 2 * margin;
    double y = margin;
    for (const NoteText& note : FigureNotes(Note, InfoNote, figure.fontPt)) {
      const double height = NoteHeight(note, width);
      painter.setFont(note.font);
      painter.setPen(note.colour);
      painter.drawText(QRectF(margin, y, width, height), Qt::TextWordWrap, note.text);
      y += height;
    }
  }
  const QSizeF chartSize(size.width(), size.height() - top);
  QChart* chart = Chart();
  const FigureLayout layout(chart, chartSize, figure.fontPt);
  chart->scene()->render(&painter, QRectF(QPointF(0, top), chartSize),
                         QRectF(chart->scenePos(), chartSize), Qt::IgnoreAspectRatio);
}

QImage PtDiagram::FigureImage(const FigureSettings& figure) const {
  const QSize pixels(FigurePixels(figure.widthMm), FigurePixels(FigureHeightMm(figure)));
  if (pixels.isEmpty()) return {};
  QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
  // Painted at the layout's resolution, so that its texts are sized as the
  // chart measured them, and scaled to the pixels; the file states 300 dpi.
  const int layoutDpi = int(std::lround(LayoutDpi()));
  image.setDotsPerMeterX(DotsPerMetre(layoutDpi));
  image.setDotsPerMeterY(DotsPerMetre(layoutDpi));
  const QSizeF size = FigureSize(figure);
  QPainter painter(&image);
  painter.scale(pixels.width() / size.width(), pixels.height() / size.height());
  PaintFigure(painter, figure);
  painter.end();
  image.setDotsPerMeterX(DotsPerMetre());
  image.setDotsPerMeterY(DotsPerMetre());
  return image;
}

QByteArray PtDiagram::FigureSvg(const FigureSettings& figure) const {
  const QSizeF size = FigureSize(figure);
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  QSvgGenerator svg;
  svg.setOutputDevice(&buffer);
  svg.setResolution(int(std::lround(LayoutDpi())));
  svg.setSize(size.toSize());
  svg.setViewBox(QRectF(QPointF(0, 0), size));
  svg.setTitle(windowTitle());
  if (const QListWidgetItem* item = Analyses->currentItem()) svg.setDescription(item->text());
  QPainter painter;
  if (!painter.begin(&svg)) return {};
  PaintFigure(painter, figure);
  if (!painter.end()) return {};
  return WithSizeInMm(buffer.data(), figure.widthMm, FigureHeightMm(figure));
}

bool PtDiagram::SaveImage(const QString& path, const FigureSettings& figure) const {
  if (FigureSize(figure).isEmpty()) return false;
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;

  const QString format = ImageSuffix(QFileInfo(path).fileName());
  if (format == QLatin1String("pdf")) {
    // One page of the figure's size; the chart stays vector graphics.
    QPdfWriter pdf(&file);
    pdf.setResolution(int(std::lround(LayoutDpi())));
    pdf.setPageSize(
        QPageSize(QSizeF(figure.widthMm, FigureHeightMm(figure)), QPageSize::Millimeter));
    pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
    pdf.setTitle(windowTitle());
    pdf.setCreator(QStringLiteral("Pelorix"));
    QPainter painter;
    if (!painter.begin(&pdf)) return false;
    const QSizeF size = FigureSize(figure);
    painter.scale(pdf.width() / size.width(), pdf.height() / size.height());
    PaintFigure(painter, figure);
    if (!painter.end()) return false;
  } else if (format == QLatin1String("svg")) {
    const QByteArray svg = FigureSvg(figure);
    if (svg.isEmpty() || file.write(svg) != svg.size()) return false;
  } else {
    const QImage image = FigureImage(figure);
    if (image.isNull() || !image.save(&file, "PNG")) return false;
  }
  return file.commit();
}

void PtDiagram::CopyFigure(const FigureSettings& figure) const {
  auto* data = new QMimeData;
  data->setImageData(FigureImage(figure));
  data->setData(QStringLiteral("image/svg+xml"), FigureSvg(figure));
  QGuiApplication::clipboard()->setMimeData(data);
}

namespace {

// A figure of "All analyses" at 100,000 analyses takes about a second (PDF
// two): the wait cursor meanwhile.
auto WaitCursor() {
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  return qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
}

}  // namespace

void PtDiagram::CopyFigureClick() {
  Guarded([this] {
    const auto restore = WaitCursor();
    CopyFigure(Figure);
  });
}

void PtDiagram::SaveImageClick() {
  Guarded([this] {
    FigureOptions->SetSettings(Figure);
    if (FigureOptions->exec() != QDialog::Accepted) return;
    Figure = FigureOptions->Settings();
    if (FigureOptions->CopyChosen()) {
      const auto restore = WaitCursor();
      CopyFigure(Figure);
      return;
    }
    const QString path = ChooseSaveName(
        ImageDialog,
        [this](const QString& chosen) {
          return Decoded(SaveRefusal(SaveTarget::kImage, run_.input, Encoded(chosen)));
        },
        [this](const QString& chosen) {
          // A name that says no format gets the chosen filter's extension.
          const QString suffix = QFileInfo(chosen).suffix().toLower();
          if (suffix == QLatin1String("png") || suffix == QLatin1String("svg") ||
              suffix == QLatin1String("pdf")) {
            return chosen;
          }
          return chosen + QLatin1Char('.') + ImageSuffix(ImageDialog->selectedNameFilter());
        });
    if (path.isEmpty()) return;
    const auto restore = WaitCursor();
    if (!SaveImage(path)) {
      throw std::runtime_error("Cannot write the image " + QFile::encodeName(path).toStdString());
    }
  });
}

void PtDiagram::SaveTable(const QString& path) const {
  if (!tableWriter_) {
    WriteResultsTable(run_, Encoded(path));
    return;
  }
  tableWriter_(Encoded(path), MonteCarloCheck->isChecked() ? long(MonteCarloSamples->value()) : 0);
}

void PtDiagram::SaveTableClick() {
  Guarded([this] {
    if (!run_.input.empty()) {
      // "rock.csv" gives "rock_results.csv": a name that is never the input.
      TableDialog->selectFile(Decoded(ProposedTableName(run_.input)));
    }
    const QString path = ChooseSaveName(TableDialog, [this](const QString& chosen) {
      return Decoded(SaveRefusal(SaveTarget::kTable, run_.input, Encoded(chosen)));
    });
    if (!path.isEmpty()) SaveTable(path);
  });
}

}  // namespace pelorix
