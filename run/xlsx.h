// An .xlsx workbook opened once for reading several of its sheets: the
// container and the workbook part are read when it opens, the shared
// strings when the first sheet is read. The limits of run/table_limits.h
// apply; errors name the file, and where there is one the sheet and cell.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "run/table_input.h"

namespace pelorix {

struct XlsxSheet {
  std::string name;
  bool hidden = false;  // state "hidden" or "veryHidden" in the workbook
  std::string part;     // its worksheet part in the container
};

class XlsxWorkbook {
 public:
  explicit XlsxWorkbook(const std::string& path);
  ~XlsxWorkbook();
  XlsxWorkbook(const XlsxWorkbook&) = delete;
  XlsxWorkbook& operator=(const XlsxWorkbook&) = delete;

  const std::vector<XlsxSheet>& Sheets() const { return sheets_; }
  // One sheet's rows, as ReadXlsxSheet gives them.
  void ReadSheet(const std::string& name, RowSink& sink);

  struct Container;

 private:
  void ReadSharedStrings();

  std::string path_;
  std::unique_ptr<Container> zip_;
  std::vector<XlsxSheet> sheets_;
  std::string sharedPart_ = "xl/sharedStrings.xml";
  bool sharedRead_ = false;
  // The shared strings end to end; string k ends at sharedEnds_[k].
  std::string sharedText_;
  std::vector<std::uint32_t> sharedEnds_;
};

}  // namespace pelorix
