// The results table's columns, each described once: its name as the header
// writes it (the unit's suffix included), its unit, how its value comes from
// a result and how a cell writes it. The CSV writer (report/csv.h) takes the
// header and every row from these tables, Python's frames their names, kinds
// and values; a new column is one row of one table.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "calc/analysis.h"
#include "calc/monte_carlo.h"
#include "report/origin.h"

namespace pelorix {

// How a cell is written, and the kind of column Python makes of it.
enum class CellFormat : unsigned char {
  kNumber,  // 17 significant digits, nan, inf or -inf (AppendCsvNumber); float
  kCount,   // a whole number; an integer column
  kFlag,    // true or false, its value 1 or 0; a bool column
  kText,    // a field, quoted when it needs to be (AppendCsvField); str
  kRow,     // a table's row number: written as its text, its value the number
};

// The word a format goes by outside C++: number, count, flag, text, row.
const char* CellFormatName(CellFormat format);

// One column of a table of Source rows. value gives the number of every
// format but kText, text the field of kText and kRow; both take at, the
// position the column reads (a barometer, a grid point, a cation).
template <class Source>
struct Column {
  std::string name;
  const char* unit;  // "°C", "kbar", or "" (a fit, a fraction, a count, a flag)
  CellFormat format;
  double (*value)(const Source&, int at);
  std::string_view (*text)(const Source&, int at);
  int at;
};

template <class Source>
using ColumnTable = std::vector<Column<Source>>;

// The first column: the input file an analysis came from (not in a result).
inline constexpr std::string_view kInputFileColumn = "input_file";

// label and warnings (the summary's warning words, CsvWarnings).
const ColumnTable<AnalysisSummary>& ResultTextColumns();

// The numbers: the thermometer at 5 kbar and the barometers at 600 °C with
// their sds, the average pressure with its sd and fit at each grid
// temperature, the intersection with its sds and T-P correlation.
const ColumnTable<AnalysisSummary>& ResultNumberColumns();

// Where a table's analysis came from: sample, group, the rows (amphibole,
// garnet, plagioclase) and the minor fractions xMnGt, xAn, xOr; empty for an
// analysis of a text input.
const ColumnTable<TableOrigin>& OriginColumns();

// The Monte Carlo check, when asked for: its sds, means and 95 % points, the
// count of samples without a finite value, the linear sds before the fit's
// scaling and whether the two agree.
const ColumnTable<MonteCarloResult>& MonteCarloColumns();

// The details every row has: xMgGt, xCaGt, xFeGt and xAb as used, the
// amphibole's cations on 23 oxygens (amp_Si ... amp_K), the flags.
const ColumnTable<AnalysisSummary>& DetailColumns();

// --ferric-bracket: the intersection's T and P with the least and the most
// ferric iron (FerricBracket).
const ColumnTable<FerricBracket>& BracketColumns();

// The values of a table's columns for one source in column order, as doubles
// before formatting: a table without kText columns.
template <class Source>
void ColumnValues(const ColumnTable<Source>& columns, const Source& source, double* values) {
  for (const Column<Source>& c : columns) *values++ = c.value(source, c.at);
}

}  // namespace pelorix
