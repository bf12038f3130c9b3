// The formulas table (--formulas) as a file: its header, then one row per
// analysis (report/formulas.h), written aside and renamed into place.
#pragma once

#include <memory>
#include <string>

#include "run/io_error.h"
#include "run/run.h"
#include "run/textfile.h"

namespace pelorix {

class FormulasTableWriter {
 public:
  // Starts the table at path (a replacement of what is there) with its
  // header; raises when it cannot be created.
  void Open(const std::string& path);
  bool IsOpen() const { return out_.IsOpen(); }
  const std::string& Path() const { return path_; }

  // One analysis' row. A failed write does not raise: the table failed, not
  // the run. The first failure is kept (Failure()), later rows are dropped,
  // and Add returns false for the row that failed.
  bool Add(const AnalysisRecord& record);
  const IoError* Failure() const { return failure_.get(); }

  // Ends the table; a failure to close raises unless a row had failed.
  void Close();
  // Ends the table without keeping it: the previous file stays as it was.
  void Abandon() noexcept { out_.Abandon(); }

 private:
  TextOutput out_;
  std::string path_;
  std::string row_;
  std::unique_ptr<IoError> failure_;
};

}  // namespace pelorix
