// The batch command inside the module, for the Node runner (pelorix-node.js):
// the same parse of the argument list, the same run job with its check of
// every output before anything is written, the same messages and exit
// statuses as pelorix-batch, under the runner's own name. The runner mounts
// the real file system, so the paths, links and kinds of file are the
// machine's own.
#include <emscripten/bind.h>
#include <emscripten/val.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "run/batch_options.h"
#include "run/run_job.h"

namespace pelorix::web {

namespace {

using emscripten::val;

constexpr const char* kProgram = "pelorix-node";

// The batch command's own text with the runner's name.
std::string WithRunnerName(std::string text) {
  const std::string batch = "pelorix-batch";
  const std::string runner = kProgram;
  for (std::size_t at = text.find(batch); at != std::string::npos;
       at = text.find(batch, at + runner.size())) {
    text.replace(at, batch.size(), runner);
  }
  return text;
}

// The errno of a failed write of Node's, by its code ("EPIPE").
int ErrnoOf(const std::string& code) {
  static const std::pair<const char*, int> kCodes[] = {
      {"EPIPE", EPIPE}, {"ENOSPC", ENOSPC}, {"EFBIG", EFBIG}, {"EIO", EIO},
      {"EBADF", EBADF}, {"EDQUOT", EDQUOT}, {"EACCES", EACCES}, {"EINVAL", EINVAL},
  };
  for (const auto& [name, number] : kCodes) {
    if (code == name) return number;
  }
  return EIO;
}

// Standard output and standard error through the runner's write(fd, bytes),
// which answers "" or the code of its error. As pelorix-batch's Console: a
// failed write is said once where possible and makes the exit status 1.
class Console {
 public:
  explicit Console(val write) : write_(std::move(write)) {}
  void SetQuiet(bool quiet) { quiet_ = quiet; }
  bool Failed() const { return failed_; }

  void Emit(int fd, const std::string& text) {
    const val bytes = val::global("Uint8Array")
                          .new_(emscripten::typed_memory_view(text.size(), text.data()));
    const std::string error = write_(fd, bytes).as<std::string>();
    if (error.empty()) return;
    if (!failed_ && fd != 2) {
      const std::string message = std::string(kProgram) + ": cannot write to standard output: " +
                                  std::strerror(ErrnoOf(error)) + "\n";
      write_(2, val::global("Uint8Array")
                    .new_(emscripten::typed_memory_view(message.size(), message.data())));
    }
    failed_ = true;
  }
  void Say(const std::string& text) { Emit(2, std::string(kProgram) + ": " + text + "\n"); }
  void Note(const std::string& text) {
    if (!quiet_) Say(text);
  }
  int Usage(const std::string& what) {
    Emit(2, std::string(kProgram) + ": " + what + "\n" + WithRunnerName(BatchUsage()));
    return 2;
  }

 private:
  val write_;
  bool quiet_ = false;
  bool failed_ = false;
};

int Main(const std::vector<std::string>& args, Console& console) {
  const BatchCommand command = ParseBatchOptions(args);
  switch (command.action) {
    case BatchCommand::Action::kHelp:
      console.Emit(1, WithRunnerName(BatchHelp()));
      return console.Failed() ? 1 : 0;
    case BatchCommand::Action::kVersion:
      console.Emit(1, std::string(kProgram) + " " + PELORIX_VERSION + "\n");
      return console.Failed() ? 1 : 0;
    case BatchCommand::Action::kUsageError:
      return console.Usage(command.error);
    case BatchCommand::Action::kRun:
      break;
  }
  const BatchOptions& options = command.options;
  console.SetQuiet(options.quiet);
  const JobMessageReceiver say = [&console](const JobMessage& m) {
    if (m.kind == JobMessage::Kind::kError) {
      console.Say(m.text);
    } else {
      console.Note(m.text);
    }
  };
  JobHooks hooks;
  hooks.frontEnd = kProgram;  // the methods text names the runner
  const JobStatus status = RunJob(options, say, hooks).status;
  if (status == kJobRefused) return 2;
  return status == kJobOk && !console.Failed() ? 0 : 1;
}

// args: the arguments after the program's name (strings); mask: the
// process's file-creation mask; write(fd, bytes) writes to standard output
// (1) or error (2) and answers "" or the code of its error. Returns the exit
// status.
int RunBatch(val args, int mask, val write) {
  // The module's file system starts with the mask 0777 (every file created
  // unreadable): the process's own instead.
  ::umask(static_cast<mode_t>(mask));
  const auto count = args["length"].as<unsigned>();
  std::vector<std::string> list;
  list.reserve(count);
  for (unsigned i = 0; i < count; ++i) list.push_back(args[i].as<std::string>());
  Console console(std::move(write));
  try {
    return Main(list, console);
  } catch (const std::bad_alloc&) {
    // Whatever was being written was abandoned on the way here: the previous
    // files are kept.
    console.Say("out of memory; the outputs not yet closed keep their previous contents");
    return 1;
  }
}

}  // namespace

EMSCRIPTEN_BINDINGS(pelorix_batch) { emscripten::function("runBatch", &RunBatch); }

}  // namespace pelorix::web
