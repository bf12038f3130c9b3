// pelorix-batch: runs the calculation on input files of analyses and writes
// each report beside its input, as the window program does.
//
// Nothing is lost: every output path is worked out and checked before
// anything is written (an output is never an input, two outputs never share
// a file, a file that is not a Pelorix report or table is not replaced unless
// --force), and reports and tables are written aside and renamed into place.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "run/batch_options.h"
#include "run/run_job.h"
#include "run/textfile.h"

namespace {

constexpr const char* kProgram = "pelorix-batch";

// Standard output and standard error. A failed write (a closed pipe, a full
// disk) is remembered, reported once where possible, and makes the exit
// status 1, but never stops the reports.
class Console {
 public:
  explicit Console(bool quiet = false) : quiet_(quiet) {}
  void SetQuiet(bool quiet) { quiet_ = quiet; }
  bool Failed() const { return failed_; }

  void Emit(std::FILE* stream, const std::string& text) {
    if (std::fwrite(text.data(), 1, text.size(), stream) == text.size() &&
        std::fflush(stream) == 0) {
      return;
    }
    if (!failed_ && stream != stderr) {
      const std::string message = std::string(kProgram) + ": cannot write to standard " +
                                  (stream == stdout ? "output" : "error") + ": " +
                                  std::strerror(errno) + "\n";
      std::fputs(message.c_str(), stderr);
      std::fflush(stderr);
    }
    failed_ = true;
  }
  // "pelorix-batch: TEXT" on standard error.
  void Say(const std::string& text) { Emit(stderr, std::string(kProgram) + ": " + text + "\n"); }
  // A warning or a notice: silenced by --quiet.
  void Note(const std::string& text) {
    if (!quiet_) Say(text);
  }
  int Usage(const std::string& what) {
    Emit(stderr, std::string(kProgram) + ": " + what + "\n" + pelorix::BatchUsage());
    return 2;
  }

 private:
  bool quiet_;
  bool failed_ = false;
};

// Descriptors 0, 1 and 2 that are closed at start are opened on /dev/null,
// so that no report or table can be given one of them.
void OpenStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (opened >= 0 && opened != fd) {
        ::dup2(opened, fd);
        ::close(opened);
      }
    }
  }
}

// An interrupt by the user is not a failure of the run: the temporary files
// go, the previous reports stay as they were, and the program ends as the
// signal would have ended it.
void OnInterrupt(int signal) {
  pelorix::RemovePendingTemporaries();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// The command: the parse, the check of outputs, the run.
int Main(const std::vector<std::string>& args) {
  Console console;
  const pelorix::BatchCommand command = pelorix::ParseBatchOptions(args);
  switch (command.action) {
    case pelorix::BatchCommand::Action::kHelp:
      console.Emit(stdout, pelorix::BatchHelp());
      return console.Failed() ? 1 : 0;
    case pelorix::BatchCommand::Action::kVersion:
      console.Emit(stdout, std::string(kProgram) + " " + PELORIX_VERSION + "\n");
      return console.Failed() ? 1 : 0;
    case pelorix::BatchCommand::Action::kUsageError:
      return console.Usage(command.error);
    case pelorix::BatchCommand::Action::kRun:
      break;
  }
  const pelorix::BatchOptions& options = command.options;
  console.SetQuiet(options.quiet);
  const pelorix::JobMessageReceiver say = [&console](const pelorix::JobMessage& m) {
    switch (m.kind) {
      case pelorix::JobMessage::Kind::kError:
        console.Say(m.text);
        break;
      case pelorix::JobMessage::Kind::kWarning:
      case pelorix::JobMessage::Kind::kSiteWarning:
      case pelorix::JobMessage::Kind::kInfo:
        console.Note(m.text);
        break;
    }
  };
  const pelorix::JobStatus status = pelorix::RunJob(options, say).status;
  if (status == pelorix::kJobRefused) return 2;
  return status == pelorix::kJobOk && !console.Failed() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  OpenStandardDescriptors();
  // A report that outgrows a file-size limit is an error to report, and a
  // closed pipe on standard output is a failed write, not a reason to die.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
  try {
    return Main(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::bad_alloc&) {
    // Whatever was being written was abandoned on the way here: the previous
    // files are kept.
    std::fputs("pelorix-batch: out of memory; the outputs not yet closed keep their "
               "previous contents\n",
               stderr);
    return 1;
  }
}
