#include "xlsx_fixture.h"

#include <xlsxwriter.h>

#include <cstdlib>

namespace pelorix::test {

bool WriteXlsx(const std::string& path, const std::vector<Sheet>& sheets) {
  lxw_workbook* book = workbook_new(path.c_str());
  if (book == nullptr) return false;
  for (const Sheet& sheet : sheets) {
    lxw_worksheet* ws = workbook_add_worksheet(book, sheet.first.c_str());
    for (std::size_t r = 0; r < sheet.second.size(); ++r) {
      const auto& row = sheet.second[r];
      for (std::size_t c = 0; c < row.size(); ++c) {
        const std::string& cell = row[c];
        if (cell.empty()) continue;
        char* end = nullptr;
        const double value = std::strtod(cell.c_str(), &end);
        const auto rr = static_cast<lxw_row_t>(r);
        const auto cc = static_cast<lxw_col_t>(c);
        if (end != cell.c_str() && *end == '\0') {
          worksheet_write_number(ws, rr, cc, value, nullptr);
        } else {
          worksheet_write_string(ws, rr, cc, cell.c_str(), nullptr);
        }
      }
    }
  }
  return workbook_close(book) == LXW_NO_ERROR;
}

std::vector<std::vector<std::string>> SplitCsv(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    start = end + 1;
    if (line.empty()) continue;
    std::vector<std::string> cells;
    std::size_t p = 0;
    for (;;) {
      const std::size_t comma = line.find(',', p);
      cells.push_back(line.substr(p, comma == std::string::npos ? std::string::npos : comma - p));
      if (comma == std::string::npos) break;
      p = comma + 1;
    }
    rows.push_back(std::move(cells));
  }
  return rows;
}

}  // namespace pelorix::test
