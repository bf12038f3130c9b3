// A report too large for the memo, shown read-only straight from its file:
// the file is mapped into memory, an index of line starts is built once, and
// only the lines in view are laid out and painted.
#pragma once

#include <QAbstractScrollArea>
#include <QString>
#include <cstddef>
#include <memory>

#include "app/report_file.h"

namespace pelorix {

class ReportView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  explicit ReportView(QWidget* parent = nullptr);

  void SetReport(std::shared_ptr<const MappedReport> report);
  const MappedReport* Report() const { return report_.get(); }
  // The text of line i as painted (UTF-8 when the line is valid UTF-8,
  // otherwise byte by byte as Latin-1).
  QString LineText(std::size_t i) const;
  std::size_t FirstVisibleLine() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void UpdateScrollBars();
  int LineHeight() const;

  std::shared_ptr<const MappedReport> report_;
};

}  // namespace pelorix
