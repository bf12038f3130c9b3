// The results table: one CSV row (RFC 4180) per analysis, numbers with 17
// significant digits so that they read back to the same doubles.
#pragma once

#include <string>
#include <string_view>

#include "calc/analysis.h"
#include "calc/crosscheck.h"
#include "calc/monte_carlo.h"
#include "report/origin.h"

namespace pelorix {

// The table's columns (report/results_columns.h): input_file, label,
// warnings, the numbers (ResultNumberColumns), the columns of a table's
// origin (sample ... xOr), then, when asked for, the Monte Carlo columns,
// then the details of every analysis (the garnet and plagioclase values
// used, the amphibole formula, the flags), then, when asked for, the
// intersection with the ferric iron at its limits, then, with --cross-check,
// the cross-check columns (PrefixedCrossCheckColumns; the origin's columns
// are then followed by CrossCheckOriginColumns).

// The warnings column: the summary's warning words without the leading blank.
std::string_view CsvWarnings(const AnalysisSummary& r);

// The header row, naming each column with its unit; ends with CR LF.
std::string CsvHeader(bool monteCarlo = false, bool ferricBracket = false,
                      bool crossCheck = false);

// The columns every results table has begun with, input_file through the
// numbers (intersection_TP_corr), comma-separated without a line end: a file
// whose first line starts with them is one.
std::string CsvHeaderStart();

// The header row with the Monte Carlo columns.
inline std::string CsvHeaderMonteCarlo() { return CsvHeader(true); }

// One row for an analysis of the given input file; ends with CR LF. Without
// an origin (an analysis of a text input) the origin's columns are empty;
// with Monte Carlo results their columns follow, then the details, then the
// ferric-iron bracket when given, then the cross-checks when given.
void AppendCsvRow(std::string& out, std::string_view inputFile, const AnalysisSummary& r,
                  const TableOrigin* origin = nullptr, const MonteCarloResult* mc = nullptr,
                  const FerricBracket* bracket = nullptr,
                  const CrossCheckResult* crossCheck = nullptr);

// A field quoted when it holds a comma, a double quote or a line end.
void AppendCsvField(std::string& out, std::string_view text);

// A number with 17 significant digits ("nan", "inf", "-inf" for the rest).
void AppendCsvNumber(std::string& out, double x);

}  // namespace pelorix
