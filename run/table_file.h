// A table written row by row beside a run (the results and formulas tables):
// its header, then rows, written aside and renamed into place on Close. A
// failed row does not raise: the table failed, not the run.
#pragma once

#include <memory>
#include <string>

#include "run/io_error.h"
#include "run/textfile.h"

namespace pelorix {

class TableFile {
 public:
  // Starts the table at path (a replacement of what is there) with its
  // header; raises, naming the file, when it cannot be created.
  void Open(const std::string& path, const std::string& header);
  bool IsOpen() const { return out_.IsOpen(); }
  const std::string& Path() const { return path_; }
  // The file itself, for a commit of the run's outputs together.
  TextOutput& Output() { return out_; }

  // Writes one row. The first failure is kept (Failure()), later rows are
  // dropped, and WriteRow returns false for the row that failed and after.
  bool WriteRow(const std::string& row);
  const IoError* Failure() const { return failure_.get(); }
  bool Failed() const { return failure_ != nullptr; }

  // Ends the table. A failure to close raises, unless a row had failed
  // before (Failure() tells of that one); the previous file then stays.
  void Close();
  // Ends the table without keeping it: the previous file stays as it was.
  void Abandon() noexcept { out_.Abandon(); }

 private:
  TextOutput out_;
  std::string path_;
  std::unique_ptr<IoError> failure_;
};

}  // namespace pelorix
