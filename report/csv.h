// The results table: one CSV row (RFC 4180) per analysis, numbers with 17
// significant digits so that they read back to the same doubles.
#pragma once

#include <string>
#include <string_view>

#include "calc/analysis.h"
#include "run/table_input.h"

namespace pelorix {

// The header row, naming each column with its unit; ends with CR LF.
std::string CsvHeader();

// One row for an analysis of the given input file; ends with CR LF. The
// columns of a table's origin (sample ... xOr) are empty.
void AppendCsvRow(std::string& out, std::string_view inputFile, const AnalysisSummary& r);

// The same for an analysis made from a table, with its origin.
void AppendCsvRow(std::string& out, std::string_view inputFile, const AnalysisSummary& r,
                  const TableOrigin& origin);

// A field quoted when it holds a comma, a double quote or a line end.
void AppendCsvField(std::string& out, std::string_view text);

// A number with 17 significant digits ("nan", "inf", "-inf" for the rest).
void AppendCsvNumber(std::string& out, double x);

}  // namespace pelorix
