// The diagram's exports: the chart as an image (PNG, SVG or PDF), the run's
// results as the batch command's CSV table.
#include <QCheckBox>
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
#include <QSpinBox>
#include <QSvgGenerator>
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

// The height of a note's text drawn `width` wide; 0 when it is hidden.
int NoteHeight(const QLabel* note, int width) {
  if (note->isHidden()) return 0;
  return QFontMetrics(note->font())
      .boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, note->text())
      .height();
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

QSize PtDiagram::ImageSize() const {
  QSize size = ChartView->viewport()->size();
  const int notes = NoteHeight(Note, size.width() - 16) + NoteHeight(InfoNote, size.width() - 16);
  if (notes > 0) size.rheight() += notes + 12;
  return size;
}

// The notes, when there are any, above the chart as the window shows them.
void PtDiagram::PaintImage(QPainter& painter) const {
  const QSize size = ImageSize();
  const QSize chartSize = ChartView->viewport()->size();
  const int top = size.height() - chartSize.height();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.fillRect(QRect(QPoint(0, 0), size), Qt::white);
  int y = 6;
  for (const QLabel* note : {Note, InfoNote}) {
    const int height = NoteHeight(note, size.width() - 16);
    if (height == 0) continue;
    painter.setFont(note->font());
    painter.setPen(note == Note ? kNoteColour : QColor(Qt::black));
    painter.drawText(QRect(8, y, size.width() - 16, height), Qt::TextWordWrap, note->text());
    y += height;
  }
  ChartView->render(&painter, QRectF(0, top, chartSize.width(), chartSize.height()),
                    QRect(QPoint(0, 0), chartSize));
}

bool PtDiagram::SaveImage(const QString& path) const {
  const QSize size = ImageSize();
  if (size.isEmpty()) return false;
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;

  const QString format = ImageSuffix(QFileInfo(path).fileName());
  if (format == QLatin1String("pdf")) {
    // One page the size of the image, one point per pixel of the window:
    // the chart stays vector graphics.
    QPdfWriter pdf(&file);
    pdf.setResolution(72);
    pdf.setPageSize(QPageSize(QSizeF(size), QPageSize::Point));
    pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
    pdf.setTitle(windowTitle());
    pdf.setCreator(QStringLiteral("Pelorix"));
    QPainter painter;
    if (!painter.begin(&pdf)) return false;
    PaintImage(painter);
    if (!painter.end()) return false;
  } else if (format == QLatin1String("svg")) {
    QSvgGenerator svg;
    svg.setOutputDevice(&file);
    svg.setSize(size);
    svg.setViewBox(QRect(QPoint(0, 0), size));
    svg.setTitle(windowTitle());
    if (const QListWidgetItem* item = Analyses->currentItem()) svg.setDescription(item->text());
    QPainter painter;
    if (!painter.begin(&svg)) return false;
    PaintImage(painter);
    if (!painter.end()) return false;
  } else {
    // Twice the window's resolution, for print.
    constexpr int kScale = 2;
    QImage image(size * kScale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(kScale);
    QPainter painter(&image);
    PaintImage(painter);
    painter.end();
    if (!image.save(&file, "PNG")) return false;
  }
  return file.commit();
}

void PtDiagram::SaveImageClick() {
  Guarded([this] {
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
