// Input/output errors of a run: a numeric code and its message.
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

class IoError : public std::runtime_error {
 public:
  IoError(int code, const std::string& message)
      : std::runtime_error(message), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

// The message of one of the codes above.
std::string IoMessage(int code);

// The error for a code of the table above.
IoError MakeIoError(int code);

// The error for a failed system call: the operating system's error number
// mapped to the codes above; an errno without a counterpart keeps its own
// number and the system's text.
IoError ErrnoError(int err);

}  // namespace pelorix
