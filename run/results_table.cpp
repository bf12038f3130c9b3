#include "run/results_table.h"

#include <limits>

#include "report/csv.h"

namespace pelorix {

void ResultsTableWriter::Open(const std::string& path, bool monteCarlo, bool ferricBracket) {
  path_ = path;
  monteCarlo_ = monteCarlo;
  ferricBracket_ = ferricBracket;
  rows_ = 0;
  failure_.reset();
  try {
    out_.Replace(path);
    out_.Write(CsvHeader(monteCarlo, ferricBracket));
  } catch (IoError& e) {
    out_.Abandon();
    e.SetFile(path);
    throw;
  }
}

bool ResultsTableWriter::Add(std::string_view inputName, const AnalysisSummary& summary,
                             const TableOrigin* origin, const MonteCarloResult* mc,
                             const FerricBracket* bracket) {
  ++rows_;
  if (failure_ != nullptr || !out_.IsOpen()) return false;
  row_.clear();
  // A row without its bracket in a table with those columns keeps them, as
  // not-a-number.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const FerricBracket none{nan, nan, nan, nan};
  if (ferricBracket_ && bracket == nullptr) bracket = &none;
  AppendCsvRow(row_, inputName, summary, origin, monteCarlo_ ? mc : nullptr,
               ferricBracket_ ? bracket : nullptr);
  try {
    out_.Write(row_);
  } catch (IoError& e) {
    e.SetFile(path_);
    failure_ = std::make_unique<IoError>(e);
    return false;
  }
  return true;
}

bool ResultsTableWriter::Add(const AnalysisRecord& record, const MonteCarloResult* mc,
                             const FerricBracket* bracket) {
  return Add(record.inputName, Summarize(record.result), record.Origin(), mc, bracket);
}

void ResultsTableWriter::Close() {
  if (!out_.IsOpen()) return;
  if (failure_ != nullptr) {
    out_.CloseQuietly();
    return;
  }
  try {
    out_.Close();
  } catch (IoError& e) {
    e.SetFile(path_);
    throw;
  }
}

}  // namespace pelorix
