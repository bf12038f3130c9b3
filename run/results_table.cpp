/*
 * Writes analyses as CSV rows under a header fixed at opening: Open stores which optional columns
 * the table has, and Add shapes its rows by those same flags, so Open must come first.
 */
#include "run/results_table.h"

#include <limits>

#include "report/csv.h"

namespace pelorix {

void ResultsTableWriter::Open(const std::string& path, bool monteCarlo, bool ferricBracket,
                              bool crossCheck) {
  monteCarlo_ = monteCarlo;
  ferricBracket_ = ferricBracket;
  crossCheck_ = crossCheck;
  rows_ = 0;
  file_.Open(path, CsvHeader(monteCarlo, ferricBracket, crossCheck));
}

bool ResultsTableWriter::Add(std::string_view inputName, const AnalysisSummary& summary,
                             const TableOrigin* origin, const MonteCarloResult* mc,
                             const FerricBracket* bracket,
                             const CrossCheckResult* crossCheck) {
  // Counted before the failure check, so Rows() moves on for dropped rows too and stays in step
  // with the analyses added.
  ++rows_;
  if (file_.Failed() || !file_.IsOpen()) return false;
  row_.clear();
  // A row without its bracket in a table with those columns keeps them, as
  // not-a-number.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const FerricBracket none{nan, nan, nan, nan};
  if (ferricBracket_ && bracket == nullptr) bracket = &none;
  // A result whose columns the table lacks is passed as null, whatever the caller gave; a missing
  // mc or crossCheck stays null even where its columns exist.
  AppendCsvRow(row_, inputName, summary, origin, monteCarlo_ ? mc : nullptr,
               ferricBracket_ ? bracket : nullptr, crossCheck_ ? crossCheck : nullptr);
  return file_.WriteRow(row_);
}

bool ResultsTableWriter::Add(const AnalysisRecord& record, const MonteCarloResult* mc,
                             const FerricBracket* bracket, const CrossCheckResult* crossCheck) {
  return Add(record.inputName, Summarize(record.result), record.Origin(), mc, bracket,
             crossCheck);
}

}  // namespace pelorix
