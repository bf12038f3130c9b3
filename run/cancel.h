// A run stopped by its user.
#pragma once

#include <exception>

namespace pelorix {

// Raised when a run's cancel flag is found set (after a complete analysis,
// between the rows of a table, or while a read from a pipe waits): the run
// was stopped by its user. The report's temporary file is removed, so the
// previous report stays as it was.
class RunCancelled : public std::exception {
 public:
  const char* what() const noexcept override { return "Run cancelled"; }
};

}  // namespace pelorix
