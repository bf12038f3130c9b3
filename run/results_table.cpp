#include "run/results_table.h"

#include "report/csv.h"

namespace pelorix {

void ResultsTableWriter::Open(const std::string& path, bool monteCarlo) {
  path_ = path;
  monteCarlo_ = monteCarlo;
  rows_ = 0;
  failure_.reset();
  try {
    out_.Replace(path);
    out_.Write(CsvHeader(monteCarlo));
  } catch (IoError& e) {
    out_.Abandon();
    e.SetFile(path);
    throw;
  }
}

bool ResultsTableWriter::Add(std::string_view inputName, const AnalysisSummary& summary,
                             const TableOrigin* origin, const MonteCarloResult* mc) {
  ++rows_;
  if (failure_ != nullptr || !out_.IsOpen()) return false;
  row_.clear();
  AppendCsvRow(row_, inputName, summary, origin, monteCarlo_ ? mc : nullptr);
  try {
    out_.Write(row_);
  } catch (IoError& e) {
    e.SetFile(path_);
    failure_ = std::make_unique<IoError>(e);
    return false;
  }
  return true;
}

bool ResultsTableWriter::Add(const AnalysisRecord& record, const MonteCarloResult* mc) {
  return Add(record.inputName, Summarize(record.result), record.Origin(), mc);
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
