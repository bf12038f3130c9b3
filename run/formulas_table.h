// The formulas table (--formulas) as a file: its header, then one row per
// analysis (report/formulas.h), written aside and renamed into place.
#pragma once

#include <string>

#include "run/io_error.h"
#include "run/run.h"
#include "run/table_file.h"

namespace pelorix {

class FormulasTableWriter {
 public:
  // Starts the table at path (a replacement of what is there) with its
  // header; raises when it cannot be created.
  void Open(const std::string& path);
  bool IsOpen() const { return file_.IsOpen(); }
  // The file itself, for a commit of the run's outputs together.
  TextOutput& Output() { return file_.Output(); }
  const std::string& Path() const { return file_.Path(); }

  // One analysis' row. A failed write does not raise: the table failed, not
  // the run. The first failure is kept (Failure()), later rows are dropped,
  // and Add returns false for the row that failed.
  bool Add(const AnalysisRecord& record);
  const IoError* Failure() const { return file_.Failure(); }

  // Ends the table; a failure to close raises unless a row had failed.
  void Close() { file_.Close(); }
  // Ends the table without keeping it: the previous file stays as it was.
  void Abandon() noexcept { file_.Abandon(); }

 private:
  TableFile file_;
  std::string row_;
};

}  // namespace pelorix
