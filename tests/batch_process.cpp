/*
 * Forks, lets the child redirect its output, enter the folder and take its limits before it
 * executes the program, then waits and collects the results. Output goes through files, so a long
 * one cannot block on a full pipe while the parent waits. If fork or wait fails, the result keeps
 * its defaults, status -1 and signal 0.
 */
#include "batch_process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace pelorix::test {

BatchRun RunBatch(const TempDir& dir, const std::vector<std::string>& args,
                  rlim_t fileSizeLimit, rlim_t addressSpaceLimit) {
  // Hidden names, so that a glob over the folder does not see them.
  const std::string outPath = dir.File(".batch-stdout");
  const std::string errPath = dir.File(".batch-stderr");
  const std::string folder = dir.File("");
  // Everything the child needs is prepared before the fork: between fork and
  // exec it only makes system calls.
  std::vector<std::string> argStrings{PELORIX_BATCH};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  // These pointers refer into argStrings, which must not change from here until the exec.
  std::vector<char*> argv;
  for (std::string& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);

  BatchRun run;
  const pid_t pid = fork();
  if (pid < 0) return run;
  if (pid == 0) {
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    // Exit status 126 means the setup failed, 127 below that the exec did. _exit skips the exit
    // handlers and stdio buffers inherited from the parent.
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
    close(out);
    close(err);
    if (chdir(folder.c_str()) != 0) _exit(126);
    if (fileSizeLimit != RLIM_INFINITY) {
      // Soft and hard limit alike; both survive the exec.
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
  int status = 0;
  rusage usage{};
  pid_t done;
  // A signal can interrupt the wait, so it is retried; wait4 gives this child's usage alone.
  while ((done = wait4(pid, &status, 0, &usage)) < 0 && errno == EINTR) {
  }
  if (done != pid) return run;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  run.out = ReadFile(outPath);
  run.err = ReadFile(errPath);
  run.peakRssKiB = usage.ru_maxrss;  // kilobytes on Linux
  return run;
}

}  // namespace pelorix::test
