// The results table as a file, for every front end: the header, then one row
// per analysis (report/csv.h), written aside and renamed into place.
#pragma once

#include <string>
#include <string_view>

#include "calc/analysis.h"
#include "calc/crosscheck.h"
#include "calc/monte_carlo.h"
#include "report/origin.h"
#include "run/io_error.h"
#include "run/run.h"
#include "run/table_file.h"

namespace pelorix {

class ResultsTableWriter {
 public:
  // Starts the table at path (a replacement of what is there) with its
  // header, with the Monte Carlo columns and the ferric-iron bracket when
  // asked for; raises when the table cannot be created.
  void Open(const std::string& path, bool monteCarlo = false, bool ferricBracket = false,
            bool crossCheck = false);
  bool IsOpen() const { return file_.IsOpen(); }
  // The file itself, for a commit of the run's outputs together.
  TextOutput& Output() { return file_.Output(); }
  const std::string& Path() const { return file_.Path(); }
  bool MonteCarlo() const { return monteCarlo_; }
  bool FerricBracketColumns() const { return ferricBracket_; }
  bool CrossCheckColumns() const { return crossCheck_; }

  // One row: an analysis of inputName, its table origin (null for a text
  // input's analysis) and, in a table with those columns, its Monte Carlo
  // check, its ferric-iron bracket and its cross-checks. A failed write does not raise: the
  // table failed, not the run. The first failure is kept (Failure()), later
  // rows are dropped, and Add returns false for the row that failed.
  bool Add(std::string_view inputName, const AnalysisSummary& summary,
           const TableOrigin* origin, const MonteCarloResult* mc = nullptr,
           const FerricBracket* bracket = nullptr, const CrossCheckResult* crossCheck = nullptr);
  bool Add(const AnalysisRecord& record, const MonteCarloResult* mc = nullptr,
           const FerricBracket* bracket = nullptr, const CrossCheckResult* crossCheck = nullptr);

  // Rows added so far: the position of the next row, from 0 (the Monte Carlo
  // streams of an analysis follow from it).
  long Rows() const { return rows_; }
  // The first failure of a row; null while every row was written.
  const IoError* Failure() const { return file_.Failure(); }

  // Ends the table. A failure to close raises, unless a row had failed
  // before (Failure() tells of that one).
  void Close() { file_.Close(); }
  // Ends the table without keeping it: the previous file stays as it was.
  void Abandon() noexcept { file_.Abandon(); }

 private:
  TableFile file_;
  bool monteCarlo_ = false;
  bool ferricBracket_ = false;
  bool crossCheck_ = false;
  long rows_ = 0;
  std::string row_;
};

}  // namespace pelorix
