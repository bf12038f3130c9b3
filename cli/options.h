// The options of pelorix-batch and the one function that reads them from its
// argument list. Each option is one entry of the table in options.cpp: its
// name, the name of its value, its check and its line in the help.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "calc/calibration.h"
#include "calc/monte_carlo.h"
#include "run/input.h"

namespace pelorix {

// What one run of pelorix-batch is asked to do.
struct BatchOptions {
  std::optional<std::string> reportPath;     // -o REPORT, with one input only
  std::optional<std::string> csvPath;        // --csv TABLE
  std::optional<std::string> formulasPath;   // --formulas FILE
  std::optional<std::string> samplesPath;    // --samples FILE: the sample table
  std::optional<std::string> sampleFromLabel;  // --sample-from-label REGEX, with --samples
  // --monte-carlo N (samples 0: none), --seed S and --threads N; needs --csv
  // or --samples.
  MonteCarloOptions monteCarlo;
  bool force = false;                        // --force: replace files that are not ours
  bool quiet = false;                        // --quiet: no warnings
  InputFormat format = InputFormat::kAuto;   // --format text|table
  // --sheet, --sample-column, --phase-column, --pairing, --garnet-ferric,
  // --garnet-mn
  TableOptions table;
  // The program's calibration with --amphibole-ferric, --oxide-sd,
  // --mineral-sd and --ferric-sd applied.
  Calibration calibration = DefaultCalibration();
  bool ferricBracket = false;                // --ferric-bracket; needs --csv
  std::optional<std::string> saveInputPath;  // --save-input FILE, with one table input only
  std::vector<std::string> inputs;           // INPUT..., in the order given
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
