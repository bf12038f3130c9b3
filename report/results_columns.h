// The results table's columns (report/columns.h), in groups as the table
// gives them. The CSV writer (report/csv.h) takes the header and every row
// from these tables, Python's frames their names, formats and values; a new
// column is one row of one table.
#pragma once

#include <string_view>

#include "calc/analysis.h"
#include "calc/crosscheck.h"
#include "calc/monte_carlo.h"
#include "report/columns.h"
#include "report/origin.h"

namespace pelorix {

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

// --cross-check: the cross-check calibrations (calc/crosscheck.h) at their
// default places, named as Python's cross_check names them: for each key in
// table order its value (T_GrtHbl84_C ... P_HblPl15_kbar), analytical sd,
// quoted sd (cal_sd, empty where none is quoted), whether it lies inside the
// calibrated range (in_range) and the criteria it fails (range_note); then
// the garnet-free intersection of HblPl94B with HblPl15 (T, P, their
// analytical sds and T-P correlation, their quoted sds, in_range,
// range_note).
const ColumnTable<CrossCheckResult>& CrossCheckColumns();

// The results and the sample tables name the cross-check columns with this
// prefix: xc_T_GrtHbl84_C.
inline constexpr std::string_view kCrossCheckPrefix = "xc_";
const ColumnTable<CrossCheckResult>& PrefixedCrossCheckColumns();

// --cross-check: what the cross-checks read of a table's paired garnet and
// plagioclase beyond the other origin columns, after them: the plagioclase's
// Al and Si on 8 oxygens (its Al/Si) and the garnet's Fe3+ and Fe2+ on 12
// oxygens (its total iron); empty for an analysis of a text input.
const ColumnTable<TableOrigin>& CrossCheckOriginColumns();

// The cross-checks' minerals of a table's analysis (PairedCrossCheckMinerals
// of its origin).
CrossCheckMinerals OriginCrossCheckMinerals(const TableOrigin& origin);

}  // namespace pelorix
