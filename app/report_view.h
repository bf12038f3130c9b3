// A report too large for the memo, shown read-only straight from its file:
// the file is mapped into memory, an index of line starts is built once, and
// only the lines in view are laid out and painted.
#pragma once

#include <QAbstractScrollArea>
#include <QString>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pelorix {

// A report file mapped read-only with the offsets of its line starts. Built
// on any thread; errors raise IoError.
class MappedReport {
 public:
  explicit MappedReport(const std::string& path);
  ~MappedReport();
  MappedReport(const MappedReport&) = delete;
  MappedReport& operator=(const MappedReport&) = delete;

  std::string_view Bytes() const { return {data_, size_}; }
  std::size_t LineCount() const { return starts_.size(); }
  // Line i (from 0) without its line end.
  std::string_view Line(std::size_t i) const;
  std::size_t LongestLine() const { return longest_; }

 private:
  const char* data_ = nullptr;
  std::size_t size_ = 0;
  std::vector<std::size_t> starts_;
  std::size_t longest_ = 0;
};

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
