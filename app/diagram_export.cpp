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
#include <QLegendMarker>
#include <QScatterSeries>
#include <QXYSeries>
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
#include <QProgressBar>
#include <QPushButton>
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
// Together with Decoded, converts between Qt's strings and paths as bytes in the file system's
// encoding, which run_.input and the functions that check or propose names use.
std::string Encoded(const QString& path) { return QFile::encodeName(path).toStdString(); }

}  // namespace

namespace {

constexpr double kMmPerInch = 25.4;
constexpr double kNoteMarginMm = 1.5;  // the notes' margin inside the figure

QFont Sized(QFont font, double pt) {
  font.setPointSizeF(pt);
  return font;
}

// The legend of a figure, below its chart: each visible entry of the
// window's legend, its marker drawn as that legend draws it and its label
// whole. Qt's own legend beside the plot cuts a label that does not fit
// ("Intersection 741±31 °C, 8.9±1.2 k…") and drops the entries below its
// height, which at a journal's column width is most of them; here the
// entries run in rows across the figure's width, a label longer than a row
// wrapped onto lines of its own, at the figure's type size.
class FigureLegend {
 public:
  FigureLegend(const QLegend* legend, const QFont& font, double width) : font_(font) {
    if (!legend->isVisible()) return;
    colour_ = legend->labelColor();
    shape_ = legend->markerShape();
    const QFontMetricsF metrics(font_);
    line_ = metrics.height();
    box_ = QSizeF(1.4 * line_, line_);
    const double gap = 0.35 * line_, between = 1.0 * line_;
    const double textWidth = std::max(line_, width - box_.width() - gap);
    double x = 0, y = 0, rowHeight = 0;
    for (QLegendMarker* marker : legend->markers()) {
      if (!marker->isVisible()) continue;
      const QString label = marker->label();
      double w = metrics.horizontalAdvance(label);
      double h = line_;
      if (w > textWidth) {
        // Too long for any row: wrapped, the row its own.
        const QRectF wrapped = metrics.boundingRect(QRectF(0, 0, textWidth, 1e6),
                                                    Qt::TextWordWrap, label);
        w = std::min(textWidth, wrapped.width());
        h = std::max(line_, wrapped.height());
      }
      const double entry = box_.width() + gap + w;
      if (x > 0 && x + entry > width) {
        x = 0;
        y += rowHeight;
        rowHeight = 0;
      }
      entries_.push_back({marker, label, QRectF(x + box_.width() + gap, y, w + 1, h)});
      x += entry + between;
      rowHeight = std::max(rowHeight, h);
    }
    height_ = entries_.empty() ? 0 : y + rowHeight;
  }

  // Its height in the units of the chart's layout; 0 for no legend.
  double Height() const { return height_; }

  void Paint(QPainter& painter, QPointF topLeft) const {
    painter.save();
    painter.setFont(font_);
    for (const Entry& e : entries_) {
      const QRectF text = e.text.translated(topLeft);
      const QRectF box(QPointF(text.left() - 0.35 * line_ - box_.width(), text.top()), box_);
      PaintMarker(painter, e.marker, box);
      painter.setPen(colour_);
      painter.setBrush(Qt::NoBrush);
      painter.drawText(text, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, e.label);
    }
    painter.restore();
  }

 private:
  struct Entry {
    QLegendMarker* marker;
    QString label;
    QRectF text;  // the label's place, from the legend's top left
  };

  // The marker of an entry in its box: a band's swatch, a line's stroke, a
  // point's shape at its size (no larger than the box), as the window shows.
  void PaintMarker(QPainter& painter, QLegendMarker* marker, const QRectF& box) const {
    QLegend::MarkerShape shape = marker->shape() == QLegend::MarkerShapeDefault ? shape_
                                                                                 : marker->shape();
    QAbstractSeries* series = marker->series();
    double size = 0.8 * box.height();
    bool line = false;
    if (shape == QLegend::MarkerShapeFromSeries) {
      shape = QLegend::MarkerShapeRectangle;
      if (const auto* scatter = qobject_cast<const QScatterSeries*>(series)) {
        size = std::min(scatter->markerSize(), box.height());
        switch (scatter->markerShape()) {
          case QScatterSeries::MarkerShapeCircle: shape = QLegend::MarkerShapeCircle; break;
          case QScatterSeries::MarkerShapeRotatedRectangle:
            shape = QLegend::MarkerShapeRotatedRectangle;
            break;
          case QScatterSeries::MarkerShapeTriangle: shape = QLegend::MarkerShapeTriangle; break;
          default: break;
        }
      } else if (qobject_cast<const QXYSeries*>(series) != nullptr) {
        line = true;
      }
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = box.center();
    if (line) {
      // The series' own pen: the marker's is the legend's neutral one.
      painter.setPen(static_cast<const QXYSeries*>(series)->pen());
      painter.drawLine(QPointF(box.left(), centre.y()), QPointF(box.right(), centre.y()));
      painter.restore();
      return;
    }
    if (const auto* scatter = qobject_cast<const QScatterSeries*>(series);
        scatter && marker->shape() == QLegend::MarkerShapeDefault) {
      painter.setPen(scatter->pen());
      painter.setBrush(scatter->brush());
    } else {
      // A band's swatch as the legend shows it, stronger than its fill.
      painter.setPen(marker->pen());
      painter.setBrush(marker->brush());
    }
    const QRectF mark(centre.x() - size / 2, centre.y() - size / 2, size, size);
    switch (shape) {
      case QLegend::MarkerShapeCircle: painter.drawEllipse(mark); break;
      case QLegend::MarkerShapeRotatedRectangle:
        painter.drawPolygon(QPolygonF({QPointF(centre.x(), mark.top()),
                                       QPointF(mark.right(), centre.y()),
                                       QPointF(centre.x(), mark.bottom()),
                                       QPointF(mark.left(), centre.y())}));
        break;
      case QLegend::MarkerShapeTriangle:
        painter.drawPolygon(QPolygonF({QPointF(centre.x(), mark.top()), mark.bottomRight(),
                                       mark.bottomLeft()}));
        break;
      default: painter.drawRect(mark); break;
    }
    painter.restore();
  }

  QFont font_;
  QColor colour_;
  QLegend::MarkerShape shape_ = QLegend::MarkerShapeRectangle;
  double line_ = 0, height_ = 0;
  QSizeF box_;
  std::vector<Entry> entries_;
};

// The chart laid out as a figure while this lives: its texts at the figure's
// type size, its size the figure's chart; as before once it goes. The view
// is not repainted in between.
class FigureLayout {
 public:
  // hideLegend: the figure draws its own legend (FigureLegend) below.
  FigureLayout(QChart* chart, QSizeF size, double fontPt, bool hideLegend) : chart_(chart) {
    // The window's own pending layout first (a note shown or hidden resizes
    // the chart): what is restored is the chart as the window shows it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    size_ = chart->size();
    title_ = chart->titleFont();
    legend_ = chart->legend()->font();
    legendShown_ = chart->legend()->isVisible();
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
    // The plot takes the room of the window's legend.
    if (hideLegend) chart->legend()->setVisible(false);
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
    chart_->legend()->setVisible(legendShown_);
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
  bool legendShown_ = true;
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

// The figure's legend: the window's entries across the figure's width within
// the chart's side margins, at its type size, in the units of the chart's
// layout (`dpi` to the inch).
FigureLegend LegendOf(QChart* chart, double dpi, const FigureSettings& figure) {
  // A figure made just before leaves the legend's entries to be shown again
  // by a pending layout.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  const double margin = kNoteMarginMm * dpi / kMmPerInch;
  const QMargins sides = chart->margins();
  return FigureLegend(chart->legend(), Sized(chart->legend()->font(), figure.fontPt),
                      figure.widthMm * dpi / kMmPerInch - sides.left() - sides.right() -
                          2 * margin);
}

// Where the legend begins below a chart of `chartHeight`: within the
// chart's bottom margin, half of which stays between the axis' title and
// the legend, and the notes' margin further in than the chart's sides.
QPointF LegendPlace(const QChart* chart, double chartHeight, double dpi) {
  return QPointF(chart->margins().left() + kNoteMarginMm * dpi / kMmPerInch,
                 chartHeight - chart->margins().bottom() / 2.0);
}

// The legend's room below the chart, the notes' margin under it; 0 without
// one.
double LegendRoom(const QChart* chart, const FigureLegend& legend, double dpi) {
  if (legend.Height() <= 0) return 0;
  return std::max(0.0, LegendPlace(chart, 0, dpi).y() + legend.Height() +
                           kNoteMarginMm * dpi / kMmPerInch);
}

}  // namespace

// Takes a filter's text, such as one with "*.svg", or a file name, in either case of letters. A
// filter that lists several formats gives the first in the loop's order, and one that names none
// gives png.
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
  const double legend = LegendRoom(Chart(), LegendOf(Chart(), LayoutDpi(), figure), LayoutDpi());
  return figure.heightMm + (NotesHeight(figure) + legend) / LayoutDpi() * kMmPerInch;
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
  // The chart at its height, then its legend below it, lengthening the
  // figure as the notes do above.
  QChart* chart = Chart();
  const FigureLegend legend = LegendOf(chart, LayoutDpi(), figure);
  const QSizeF chartSize(size.width(), figure.heightMm * LayoutDpi() / kMmPerInch);
  {
    const FigureLayout layout(chart, chartSize, figure.fontPt, legend.Height() > 0);
    chart->scene()->render(&painter, QRectF(QPointF(0, top), chartSize),
                           QRectF(chart->scenePos(), chartSize), Qt::IgnoreAspectRatio);
  }
  legend.Paint(painter, QPointF(0, top) + LegendPlace(chart, chartSize.height(), LayoutDpi()));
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
  // Refused as the owner's Save… is while its Run or Save lasts.
  if (busy_) return;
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

void PtDiagram::SetBackground(bool busy) {
  busy_ = busy;
  SaveTableButton->setEnabled(!busy);
  if (busy) SaveNote->hide();
}

void PtDiagram::ShowSaveProgress(const QString& text, int permille) {
  SaveNote->hide();
  SaveProgress->setValue(permille);
  SaveProgress->setFormat(text);
  SaveProgress->show();
  SaveCancelButton->show();
}

void PtDiagram::SaveEnded(const QString& note) {
  SaveProgress->hide();
  SaveCancelButton->hide();
  SaveNote->setText(note);
  SaveNote->setVisible(!note.isEmpty());
}

}  // namespace pelorix
