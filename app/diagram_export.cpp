// The diagram's exports: the chart as an image, the run's results as the
// batch command's CSV table.
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QSaveFile>
#include <QSvgGenerator>
#include <stdexcept>
#include <string>

#include "app/application.h"
#include "app/pt_diagram.h"
#include "run/io_error.h"
#include "run/output_plan.h"
#include "run/results_table.h"

namespace pelorix {

namespace {
const QColor kNoteColour(128, 0, 0);
}

QSize PtDiagram::ImageSize() const {
  QSize size = ChartView->viewport()->size();
  if (!Note->isHidden()) {
    const QRect text = QFontMetrics(Note->font())
                           .boundingRect(QRect(0, 0, size.width() - 16, 100000),
                                         Qt::TextWordWrap, Note->text());
    size.rheight() += text.height() + 12;
  }
  return size;
}

// The note, when there is one, above the chart as the window shows it.
void PtDiagram::PaintImage(QPainter& painter) const {
  const QSize size = ImageSize();
  const QSize chartSize = ChartView->viewport()->size();
  const int top = size.height() - chartSize.height();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.fillRect(QRect(QPoint(0, 0), size), Qt::white);
  if (top > 0) {
    painter.setFont(Note->font());
    painter.setPen(kNoteColour);
    painter.drawText(QRect(8, 6, size.width() - 16, top - 6), Qt::TextWordWrap, Note->text());
  }
  ChartView->render(&painter, QRectF(0, top, chartSize.width(), chartSize.height()),
                    QRect(QPoint(0, 0), chartSize));
}

bool PtDiagram::SaveImage(const QString& path) const {
  const QSize size = ImageSize();
  if (size.isEmpty()) return false;
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;

  if (QFileInfo(path).suffix().compare(QStringLiteral("svg"), Qt::CaseInsensitive) == 0) {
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
    if (ImageDialog->exec() != QDialog::Accepted) return;
    QString path = ImageDialog->selectedFiles().value(0);
    if (path.isEmpty()) return;
    // A name that says neither format gets the chosen filter's extension.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix != QLatin1String("png") && suffix != QLatin1String("svg")) {
      path += ImageDialog->selectedNameFilter().contains(QStringLiteral("*.svg"))
                  ? QStringLiteral(".svg")
                  : QStringLiteral(".png");
    }
    OutputPlan plan;
    if (!input_.isEmpty()) plan.inputs.push_back(QFile::encodeName(input_).toStdString());
    plan.outputs.push_back({QFile::encodeName(path).toStdString(), "the image"});
    plan.force = true;  // the dialog asked before replacing a file
    const std::vector<OutputRefusal> refusals = OutputRefusals(plan);
    if (!refusals.empty()) {
      throw MakeIoError(kAccessDenied)
          .SetFile(plan.outputs[0].path)
          .SetDetail(refusals.front().text);
    }
    if (!SaveImage(path)) {
      throw std::runtime_error("Cannot write the image " + QFile::encodeName(path).toStdString());
    }
  });
}

void PtDiagram::SaveTable(const QString& path) const {
  const std::string input = QFile::encodeName(input_).toStdString();
  const std::string target = QFile::encodeName(path).toStdString();
  // The run's input may itself be a .csv table: never replace it. The file
  // dialog asked before replacing anything else.
  OutputPlan plan;
  if (!input.empty()) plan.inputs.push_back(input);
  plan.outputs.push_back({target, "the results table"});
  plan.force = true;
  const std::vector<OutputRefusal> refusals = OutputRefusals(plan);
  if (!refusals.empty()) {
    throw MakeIoError(kAccessDenied).SetFile(target).SetDetail(refusals.front().text);
  }
  ResultsTableWriter table;
  table.Open(target);
  try {
    for (std::size_t i = 0; i < results_->size(); ++i) {
      const TableOrigin* origin =
          details_ && details_->fromTable ? &details_->origins[i] : nullptr;
      table.Add(input, (*results_)[i], origin);
    }
    if (table.Failure() != nullptr) throw *table.Failure();
    table.Close();
  } catch (...) {
    table.Abandon();  // the previous file stays as it was
    throw;
  }
}

void PtDiagram::SaveTableClick() {
  Guarded([this] {
    if (!input_.isEmpty()) {
      // "rock.csv" gives "rock_results.csv": a name that is never the input.
      const QFileInfo info(input_);
      TableDialog->setDirectory(info.absolutePath());
      TableDialog->selectFile(info.completeBaseName() + QStringLiteral("_results.csv"));
    }
    QString path;
    for (;;) {
      if (TableDialog->exec() != QDialog::Accepted) return;
      path = TableDialog->selectedFiles().value(0);
      if (path.isEmpty()) return;
      OutputPlan plan;
      plan.inputs.push_back(QFile::encodeName(input_).toStdString());
      plan.outputs.push_back({QFile::encodeName(path).toStdString(), "the results table"});
      plan.force = true;  // the dialog asked before replacing a file
      if (input_.isEmpty() || OutputRefusals(plan).empty()) break;
      QMessageBox refusal(QMessageBox::Warning, QStringLiteral("Pelorix"),
                          QStringLiteral("%1 is the input of the run. Choose another name.")
                              .arg(path),
                          QMessageBox::Ok, this);
      refusal.setObjectName(QStringLiteral("RefusalDialog"));
      refusal.exec();
    }
    SaveTable(path);
  });
}

}  // namespace pelorix
