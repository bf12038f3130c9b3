#include "app/report_view.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "run/io_error.h"

namespace pelorix {

MappedReport::MappedReport(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw ErrnoError(errno).SetFile(path);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    throw ErrnoError(err).SetFile(path);
  }
  size_ = static_cast<std::size_t>(st.st_size);
  if (size_ > 0) {
    void* map = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) {
      const int err = errno;
      ::close(fd);
      throw ErrnoError(err).SetFile(path);
    }
    data_ = static_cast<const char*>(map);
  }
  ::close(fd);  // the mapping stays valid, also when the file is replaced

  // Lines end at LF, CR or CR LF, as the reader counts them.
  starts_.reserve(size_ / 40 + 1);
  std::size_t start = 0;
  for (std::size_t i = 0; i < size_; ++i) {
    const char c = data_[i];
    if (c != '\n' && c != '\r') continue;
    longest_ = std::max(longest_, i - start);
    starts_.push_back(start);
    if (c == '\r' && i + 1 < size_ && data_[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < size_) {
    longest_ = std::max(longest_, size_ - start);
    starts_.push_back(start);
  }
}

MappedReport::~MappedReport() {
  if (data_ != nullptr) ::munmap(const_cast<char*>(data_), size_);
}

std::string_view MappedReport::Line(std::size_t i) const {
  if (i >= starts_.size()) return {};
  const std::size_t from = starts_[i];
  std::size_t to = from;
  while (to < size_ && data_[to] != '\n' && data_[to] != '\r') ++to;
  return {data_ + from, to - from};
}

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

int ReportView::LineHeight() const { return std::max(1, fontMetrics().lineSpacing()); }

std::size_t ReportView::FirstVisibleLine() const {
  return static_cast<std::size_t>(verticalScrollBar()->value());
}

QString ReportView::LineText(std::size_t i) const {
  if (!report_) return {};
  const std::string_view bytes = report_->Line(i);
  const QByteArray raw = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
  QString text = QString::fromUtf8(raw);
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
