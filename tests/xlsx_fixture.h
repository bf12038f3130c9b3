// Writes small .xlsx workbooks for tests and examples with libxlsxwriter:
// a cell that reads wholly as a number is written as a number, any other as
// a string, an empty one not at all.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace pelorix::test {

using Sheet = std::pair<std::string, std::vector<std::vector<std::string>>>;

// False when the workbook could not be written.
bool WriteXlsx(const std::string& path, const std::vector<Sheet>& sheets);

// Comma-separated lines (no quoting) as rows.
std::vector<std::vector<std::string>> SplitCsv(const std::string& text);

}  // namespace pelorix::test
