// The results table: one CSV row (RFC 4180) per analysis, numbers with 17
// significant digits so that they read back to the same doubles.
#pragma once

#include <string>
#include <string_view>

#include "calc/analysis.h"
#include "calc/monte_carlo.h"
#include "run/table_input.h"

namespace pelorix {

// The header row, naming each column with its unit; ends with CR LF. The
// columns of a table's origin (sample ... xOr) are always there; the Monte
// Carlo columns follow them when asked for.
std::string CsvHeader(bool monteCarlo = false);

// The header row with the Monte Carlo columns.
inline std::string CsvHeaderMonteCarlo() { return CsvHeader(true); }

// One row for an analysis of the given input file; ends with CR LF. Without
// an origin (an analysis of a text input) the origin's columns are empty;
// with Monte Carlo results their columns are appended.
void AppendCsvRow(std::string& out, std::string_view inputFile, const AnalysisSummary& r,
                  const TableOrigin* origin = nullptr, const MonteCarloResult* mc = nullptr);

// A field quoted when it holds a comma, a double quote or a line end.
void AppendCsvField(std::string& out, std::string_view text);

// A number with 17 significant digits ("nan", "inf", "-inf" for the rest).
void AppendCsvNumber(std::string& out, double x);

}  // namespace pelorix
