// Input/output errors of a run: a numeric code, its message, and where the
// failure happened (the file, the line and column, the analysis) with a
// detail that names the offending text.
#pragma once

#include <stdexcept>
#include <string>

namespace pelorix {

enum IoCode : int {
  kFileNotFound = 2,
  kInvalidFilename = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kInvalidFileHandle = 6,
  kReadPastEnd = 100,
  kDiskFull = 101,
  kFileNotAssigned = 102,
  kFileNotOpen = 103,
  kFileNotOpenForInput = 104,
  kFileNotOpenForOutput = 105,
  kInvalidInput = 106,
};

// what() is the code's own message ("Invalid input"); the place and the
// detail are added by whoever knows them as the error passes up.
class IoError : public std::runtime_error {
 public:
  IoError(int code, const std::string& message)
      : std::runtime_error(message), code_(code) {}
  int code() const { return code_; }

  const std::string& file() const { return file_; }
  long line() const { return line_; }      // from 1; 0 when unknown
  long column() const { return column_; }  // from 1; 0 when unknown
  bool hasAnalysis() const { return hasAnalysis_; }
  const std::string& analysis() const { return analysis_; }  // its label
  const std::string& detail() const { return detail_; }
  // The place within a table ("row 38, column MgO"); empty for a text input.
  const std::string& tablePlace() const { return tablePlace_; }
  // The header of the table column at fault; empty for a text input and for
  // an error of a whole row or table.
  const std::string& columnName() const { return columnName_; }

  IoError& SetFile(const std::string& file) {
    if (file_.empty()) file_ = file;
    return *this;
  }
  IoError& SetPlace(long line, long column) {
    line_ = line;
    column_ = column;
    return *this;
  }
  IoError& SetAnalysis(const std::string& label) {
    hasAnalysis_ = true;
    analysis_ = label;
    return *this;
  }
  // A cell or row of a table: row (from 1) as the line, and the words that
  // name the place ("row 38, column MgO", "sheet Garnet, row 4").
  IoError& SetTablePlace(long row, const std::string& place) {
    line_ = row;
    column_ = 0;
    tablePlace_ = place;
    return *this;
  }
  // The cell's column within a table row: its number from 1 (as the column()
  // of the error) and its header. After SetTablePlace.
  IoError& SetTableColumn(long column, const std::string& name) {
    column_ = column;
    columnName_ = name;
    return *this;
  }
  IoError& SetDetail(const std::string& detail) {
    detail_ = detail;
    return *this;
  }

  // "Invalid input (code 106) at line 114, column 23, analysis "hbl rim 38":
  // "12,5" is not a number (...)": the code's words and the code first, then
  // the place within the file and the detail (the file itself is not named).
  std::string Describe() const;

 private:
  int code_;
  std::string file_;
  long line_ = 0;
  long column_ = 0;
  bool hasAnalysis_ = false;
  std::string analysis_;
  std::string detail_;
  std::string tablePlace_;
  std::string columnName_;
};

// The error as the batch command prints it after its name:
// "rock.txt:114:23: Invalid input (code 106): analysis "hbl rim 38": detail".
// The file is the error's own, or fallbackFile when it names none; the line
// and column are left out when unknown.
std::string LocatedMessage(const IoError& error, const std::string& fallbackFile);

// The message of one of the codes above.
std::string IoMessage(int code);

// The error for a code of the table above.
IoError MakeIoError(int code);

// The error for a failed system call: the operating system's error number
// mapped to the codes above; an errno without a counterpart keeps its own
// number and the system's text.
IoError ErrnoError(int err);

}  // namespace pelorix
