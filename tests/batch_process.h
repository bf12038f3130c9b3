// Runs pelorix-batch as a child process under chosen resource limits and
// reports how it ended, what it printed and how much memory it used.
#pragma once

#include <sys/resource.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace pelorix::test {

struct BatchRun {
  int status = -1;         // exit status, or -1 when it did not exit normally
  int signal = 0;          // the signal that ended it, or 0
  std::string out;         // standard output
  std::string err;         // standard error
  long peakRssKiB = 0;     // the child's own peak resident set size
};

// Runs pelorix-batch with args in the folder dir (relative paths name its
// files); standard output and error go through hidden files there.
// fileSizeLimit (bytes) is the child's RLIMIT_FSIZE, addressSpaceLimit
// (bytes) its RLIMIT_AS.
BatchRun RunBatch(const TempDir& dir, const std::vector<std::string>& args,
                  rlim_t fileSizeLimit = RLIM_INFINITY,
                  rlim_t addressSpaceLimit = RLIM_INFINITY);

}  // namespace pelorix::test
