// The options of pelorix-batch and the one function that reads them from its
// argument list. Each option is one entry of the options' description
// (run/option_description.h): its name, the name of its value, its check and
// its line in the help.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "run/run_job.h"

namespace pelorix {

// What one run of pelorix-batch is asked to do: the run's plan, and whether
// its warnings are said.
struct BatchOptions : RunPlan {
  bool quiet = false;                        // --quiet: no warnings
};

// What the argument list asks for: a run, the help, the version, or nothing
// but a usage error (exit status 2).
struct BatchCommand {
  enum class Action { kRun, kHelp, kVersion, kUsageError };
  Action action = Action::kRun;
  BatchOptions options;  // for kRun
  std::string error;     // for kUsageError: what was wrong, without the program's name
};

// Reads the arguments (without the program's name) in order. --help and
// --version answer as soon as they are read; the first error met ends the
// reading. After "--" every argument is an input; an argument of one
// character, "-" included, is an input too. Each option except --force and
// --quiet may be given once.
BatchCommand ParseBatchOptions(const std::vector<std::string>& args);

// The synopsis, printed after a usage error and at the top of the help.
std::string BatchUsage();

// The text of --help, from which the man page is made (help2man).
std::string BatchHelp();

}  // namespace pelorix
