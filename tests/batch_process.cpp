/*
 * Forks and execs the batch program, then collects its output, exit state and memory use. A
 * BatchProcess carries the pid, the pipe's reading end and the output paths from StartBatch to
 * WaitBatch. ReadAndClosePipe may come between the two; it resets the pipe field, so WaitBatch
 * then skips draining and only reaps the child.
 */
#include "batch_process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace pelorix::test {

// If pipe2 or fork fails, pid stays -1 and WaitBatch returns a default BatchRun. Failures in the
// child show up only as exit status: 126 for its setup, 127 for execv.
BatchProcess StartBatch(const TempDir& dir, const std::vector<std::string>& args,
                        BatchStreams streams, const std::string& tag, rlim_t fileSizeLimit,
                        rlim_t addressSpaceLimit) {
  BatchProcess process;
  // Hidden names, so that a glob over the folder does not see them.
  if (streams == BatchStreams::kFiles) {
    process.outPath = dir.File(".batch-stdout" + tag);
    process.errPath = dir.File(".batch-stderr" + tag);
  }
  const std::string folder = dir.File("");
  // Everything the child needs is prepared before the fork: between fork and
  // exec it only makes system calls.
  std::vector<std::string> argStrings{PELORIX_BATCH};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  // These pointers lead into argStrings, which must not change from here until execv.
  std::vector<char*> argv;
  for (std::string& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);
  int ends[2] = {-1, -1};
  if (streams == BatchStreams::kPipe && ::pipe2(ends, O_CLOEXEC) != 0) return process;

  const pid_t pid = fork();
  if (pid < 0) {
    if (ends[0] >= 0) {
      close(ends[0]);
      close(ends[1]);
    }
    return process;
  }
  if (pid == 0) {
    if (streams == BatchStreams::kFiles) {
      // Opened before chdir, so a relative path means the same file here as in the parent's
      // ReadFile.
      const int out = open(process.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      const int err = open(process.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
      close(out);
      close(err);
    } else if (streams == BatchStreams::kPipe) {
      // dup2 clears close-on-exec on the copies 1 and 2 only.
      if (dup2(ends[1], 1) < 0 || dup2(ends[1], 2) < 0) _exit(126);
    } else {
      close(1);
      close(2);
    }
    if (chdir(folder.c_str()) != 0) _exit(126);
    if (fileSizeLimit != RLIM_INFINITY) {
      // Soft and hard limit alike; under kFiles it also caps the hidden output files.
      const rlimit limit{fileSizeLimit, fileSizeLimit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    if (addressSpaceLimit != RLIM_INFINITY) {
      const rlimit limit{addressSpaceLimit, addressSpaceLimit};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  process.pid = pid;
  if (streams == BatchStreams::kPipe) {
    // While the parent held a writing end, its reads would never reach end of file.
    close(ends[1]);
    process.pipe = ends[0];
  }
  return process;
}

std::string ReadAndClosePipe(BatchProcess& process, std::size_t bytes) {
  std::string text;
  char buffer[4096];
  while (process.pipe >= 0 && text.size() < bytes) {
    // With bytes = 5000, the first read asks for 4096 and, if that is filled, the next for 904.
    const std::size_t want = std::min(sizeof buffer, bytes - text.size());
    const ssize_t got = read(process.pipe, buffer, want);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  if (process.pipe >= 0) close(process.pipe);
  process.pipe = -1;
  return text;
}

BatchRun WaitBatch(BatchProcess& process) {
  BatchRun run;
  if (process.pipe >= 0) {
    // Drained to its end, so that the child never waits on a full pipe.
    char buffer[4096];
    ssize_t got;
    while ((got = read(process.pipe, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)) {
      if (got > 0) run.out.append(buffer, static_cast<std::size_t>(got));
    }
    close(process.pipe);
    process.pipe = -1;
  }
  if (process.pid < 0) return run;
  int status = 0;
  rusage usage{};
  pid_t done;
  while ((done = wait4(process.pid, &status, 0, &usage)) < 0 && errno == EINTR) {
  }
  // Cleared even if wait4 failed, so a second call cannot wait on a reused pid.
  process.pid = -1;
  if (done < 0) return run;
  // Exit code 3 gives status 3 and signal 0; death by SIGKILL gives status -1 and signal 9.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  // Read only once the child has ended, when its output is complete. Under kPipe, out already
  // holds both streams and err stays empty.
  if (!process.outPath.empty()) {
    run.out = ReadFile(process.outPath);
    run.err = ReadFile(process.errPath);
  }
  run.peakRssKiB = usage.ru_maxrss;  // kilobytes on Linux
  return run;
}

BatchRun RunBatch(const TempDir& dir, const std::vector<std::string>& args,
                  rlim_t fileSizeLimit, rlim_t addressSpaceLimit) {
  BatchProcess process =
      StartBatch(dir, args, BatchStreams::kFiles, "", fileSizeLimit, addressSpaceLimit);
  return WaitBatch(process);
}

}  // namespace pelorix::test
