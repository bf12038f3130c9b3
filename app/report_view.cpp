/*
 * Paints the part of a mapped report that is in view, using the vertical scroll bar's value as the
 * index of the top line. A new report or a resize recomputes the scroll ranges, and painting then
 * decodes just the lines it draws. The shared pointer keeps the mapping alive while the view shows
 * it.
 */
#include "app/report_view.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

namespace pelorix {

ReportView::ReportView(QWidget* parent) : QAbstractScrollArea(parent) {
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
  setFocusPolicy(Qt::StrongFocus);
}

void ReportView::SetReport(std::shared_ptr<const MappedReport> report) {
  report_ = std::move(report);
  verticalScrollBar()->setValue(0);
  horizontalScrollBar()->setValue(0);
  UpdateScrollBars();
  viewport()->update();
}

// At least 1, since the row counts divide by it.
int ReportView::LineHeight() const { return std::max(1, fontMetrics().lineSpacing()); }

std::size_t ReportView::FirstVisibleLine() const {
  return static_cast<std::size_t>(verticalScrollBar()->value());
}

QString ReportView::LineText(std::size_t i) const {
  if (!report_) return {};
  const std::string_view bytes = report_->Line(i);
  // No copy is made here: raw points into the mapping, and the returned QString holds its own
  // characters.
  const QByteArray raw = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
  QString text = QString::fromUtf8(raw);
  // Invalid bytes decode to replacement characters, so encoding again gives other bytes: a lone E9
  // comes back as EF BF BD, and the line is read as Latin-1.
  if (text.toUtf8() != raw) text = QString::fromLatin1(raw);
  return text;
}

void ReportView::UpdateScrollBars() {
  const int rows = std::max(1, viewport()->height() / LineHeight());
  const std::size_t lines = report_ ? report_->LineCount() : 0;
  const int maxFirst = lines > std::size_t(rows) ? int(lines - std::size_t(rows)) : 0;
  verticalScrollBar()->setRange(0, maxFirst);
  verticalScrollBar()->setPageStep(rows);
  verticalScrollBar()->setSingleStep(1);
  // An estimate from the byte length and the width of a zero; the cap keeps the product within
  // int.
  const int width = report_ ? fontMetrics().horizontalAdvance(QLatin1Char('0')) *
                                  int(std::min<std::size_t>(report_->LongestLine(), 100000))
                            : 0;
  horizontalScrollBar()->setRange(0, std::max(0, width + 8 - viewport()->width()));
  horizontalScrollBar()->setPageStep(viewport()->width());
}

void ReportView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollBars();
}

void ReportView::paintEvent(QPaintEvent*) {
  if (!report_) return;
  QPainter painter(viewport());
  painter.setFont(font());
  painter.setPen(palette().color(QPalette::Text));
  const int height = LineHeight();
  const int ascent = fontMetrics().ascent();
  const int x = 4 - horizontalScrollBar()->value();
  const std::size_t first = FirstVisibleLine();
  // The division drops a partly visible row: 105 pixels at 20 a line give 5, and the extra rows
  // cover the rest.
  const std::size_t count = std::size_t(viewport()->height() / height + 2);
  for (std::size_t i = 0; i < count && first + i < report_->LineCount(); ++i) {
    painter.drawText(x, int(i) * height + ascent, LineText(first + i));
  }
}

void ReportView::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::MoveToEndOfDocument)) {
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
  } else if (event->matches(QKeySequence::MoveToStartOfDocument)) {
    verticalScrollBar()->setValue(0);
  } else {
    QAbstractScrollArea::keyPressEvent(event);
  }
}

}  // namespace pelorix
