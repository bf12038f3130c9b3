// The results table: one CSV row (RFC 4180) per analysis, numbers with 17
// significant digits so that they read back to the same doubles.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "calc/analysis.h"
#include "calc/equilibria.h"
#include "calc/grids.h"
#include "calc/monte_carlo.h"
#include "report/origin.h"

namespace pelorix {

// The table's columns: input_file, label, warnings, then kCsvNumberCount
// numbers (the thermometer at 5 kbar and the barometers at 600 °C with their
// sds, the average pressure with its sd and fit at each grid temperature, the
// intersection with its sds and T-P correlation), then the columns of a
// table's origin (sample ... xOr), then, when asked for, the Monte Carlo
// columns, then the details of every analysis (the garnet and plagioclase
// values used, the amphibole formula, the flags), then, when asked for, the
// intersection with the ferric iron at its limits.
constexpr int kCsvNumberCount = 2 * kOutputCount + 3 * kGridPoints + 5;

// The names of the number columns, with their units, in table order.
const std::array<std::string, kCsvNumberCount>& CsvNumberNames();

// The numbers of one analysis in table order, as doubles before formatting.
void CsvNumbers(const AnalysisSummary& r, double* values);

// The Monte Carlo columns, appended after a table's origin when asked for.
constexpr int kCsvMonteCarloCount = kOutputCount + 16;
// Of these, the count of samples without a finite value and the agreement
// flag (written as an integer and as true or false).
constexpr int kCsvMonteCarloNonfinite = kOutputCount + 11;
constexpr int kCsvMonteCarloLinearOk = kOutputCount + 15;

// The names of the Monte Carlo columns, with their units, in table order.
const std::array<std::string, kCsvMonteCarloCount>& CsvMonteCarloNames();

// The Monte Carlo values of one analysis in table order, as doubles: the
// count of non-finite samples as its value, linear_ok as 1 or 0.
void CsvMonteCarloNumbers(const MonteCarloResult& mc, double* values);

// The details every row has after the Monte Carlo columns: xMgGt, xCaGt,
// xFeGt and xAb as used, the amphibole's cations on 23 oxygens (amp_Si ...
// amp_K, amp_Fe3 and amp_Fe2 among them), then the flags of ResultFlags
// (written as true or false) from kCsvFirstFlag on.
constexpr int kCsvFlagCount = 5;
constexpr int kCsvFirstFlag = kMineralCount + kOxideCount;
constexpr int kCsvDetailCount = kCsvFirstFlag + kCsvFlagCount;

// The names of the detail columns, in table order.
const std::array<std::string, kCsvDetailCount>& CsvDetailNames();

// The details of one analysis in table order, as doubles: the flags as 1 or 0.
void CsvDetailNumbers(const AnalysisSummary& r, double* values);

// --ferric-bracket: the intersection's T and P with the least and the most
// ferric iron (FerricBracket), after the details.
constexpr int kCsvBracketCount = 4;
const std::array<std::string, kCsvBracketCount>& CsvBracketNames();
void CsvBracketNumbers(const FerricBracket& bracket, double* values);

// The warnings column: the summary's warning words without the leading blank.
std::string_view CsvWarnings(const AnalysisSummary& r);

// The header row, naming each column with its unit; ends with CR LF.
std::string CsvHeader(bool monteCarlo = false, bool ferricBracket = false);

// The header row with the Monte Carlo columns.
inline std::string CsvHeaderMonteCarlo() { return CsvHeader(true); }

// One row for an analysis of the given input file; ends with CR LF. Without
// an origin (an analysis of a text input) the origin's columns are empty;
// with Monte Carlo results their columns follow, then the details, then the
// ferric-iron bracket when given.
void AppendCsvRow(std::string& out, std::string_view inputFile, const AnalysisSummary& r,
                  const TableOrigin* origin = nullptr, const MonteCarloResult* mc = nullptr,
                  const FerricBracket* bracket = nullptr);

// A field quoted when it holds a comma, a double quote or a line end.
void AppendCsvField(std::string& out, std::string_view text);

// A number with 17 significant digits ("nan", "inf", "-inf" for the rest).
void AppendCsvNumber(std::string& out, double x);

}  // namespace pelorix
