// The results table: one CSV row (RFC 4180) per analysis, numbers with 17
// significant digits so that they read back to the same doubles.
#pragma once

#include <string>
#include <string_view>

#include "calc/analysis.h"
#include "calc/monte_carlo.h"

namespace pelorix {

// The header row, naming each column with its unit; ends with CR LF.
std::string CsvHeader();

// The header row of a table with the Monte Carlo columns appended.
std::string CsvHeaderMonteCarlo();

// One row for an analysis of the given input file; ends with CR LF.
void AppendCsvRow(std::string& out, std::string_view inputFile, const AnalysisSummary& r);

// The same row with the Monte Carlo columns appended.
void AppendCsvRow(std::string& out, std::string_view inputFile, const AnalysisSummary& r,
                  const MonteCarloResult& mc);

// A field quoted when it holds a comma, a double quote or a line end.
void AppendCsvField(std::string& out, std::string_view text);

// A number with 17 significant digits ("nan", "inf", "-inf" for the rest).
void AppendCsvNumber(std::string& out, double x);

}  // namespace pelorix
