// Runs pelorix-batch as a child process under chosen resource limits and
// reports how it ended, what it printed and how much memory it used. The
// arguments are handed over as a list, never through a shell, so names with
// spaces, quotes or commas need no quoting.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <cstddef>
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

// Where the child's standard output and error go.
enum class BatchStreams {
  kFiles,   // hidden files in its folder, read back into BatchRun::out and err
  kClosed,  // both closed before it starts (as `>&- 2>&-` in a shell)
  kPipe,    // both into one pipe whose reading end BatchProcess::pipe holds
};

// A started pelorix-batch, to be waited for with WaitBatch.
struct BatchProcess {
  pid_t pid = -1;
  int pipe = -1;           // the reading end for BatchStreams::kPipe, else -1
  std::string outPath;     // the files of BatchStreams::kFiles, else empty
  std::string errPath;
};

// Starts pelorix-batch with args in the folder dir (relative paths name its
// files). Runs started at once in one folder need different tags, which name
// their hidden output files. fileSizeLimit (bytes) is the child's
// RLIMIT_FSIZE, addressSpaceLimit (bytes) its RLIMIT_AS.
BatchProcess StartBatch(const TempDir& dir, const std::vector<std::string>& args,
                        BatchStreams streams = BatchStreams::kFiles,
                        const std::string& tag = "", rlim_t fileSizeLimit = RLIM_INFINITY,
                        rlim_t addressSpaceLimit = RLIM_INFINITY);

// Waits for a started run and tells how it ended; closes its pipe, if any.
BatchRun WaitBatch(BatchProcess& process);

// Reads up to bytes from a run's pipe and closes it, as a reader such as
// `head -c` does, so that the run's later writes fail. What was read.
std::string ReadAndClosePipe(BatchProcess& process, std::size_t bytes);

// Runs pelorix-batch with args in the folder dir; standard output and error
// go through hidden files there.
BatchRun RunBatch(const TempDir& dir, const std::vector<std::string>& args,
                  rlim_t fileSizeLimit = RLIM_INFINITY,
                  rlim_t addressSpaceLimit = RLIM_INFINITY);

}  // namespace pelorix::test
