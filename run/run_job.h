// The run job: one run of inputs into their reports and the tables that span
// them, for every front end that runs a plan of files (the batch command, the
// Node runner, Python's run(), the window and the page). The plan is checked before anything is written; every output
// is written aside and the outputs are committed together at the end.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "calc/calibration.h"
#include "calc/monte_carlo.h"
#include "calc/samples.h"
#include "run/cancel.h"
#include "run/input.h"
#include "run/io_error.h"
#include "run/notice.h"
#include "run/run.h"
#include "run/source.h"

namespace pelorix {

// What one run is asked to do: its inputs, every output and the options.
struct RunPlan {
  std::optional<std::string> reportPath;     // -o REPORT, with one input only
  std::optional<std::string> csvPath;        // --csv TABLE
  std::optional<std::string> formulasPath;   // --formulas FILE
  std::optional<std::string> samplesPath;    // --samples FILE: the sample table
  std::optional<std::string> methodsPath;    // --methods FILE: the methods text (run/methods.h)
  std::optional<std::string> sampleFromLabel;  // --sample-from-label REGEX, with --samples
  // --sample-method and --systematic-sd rel:R, with --samples.
  SampleOptions sampleOptions;
  // --monte-carlo N (samples 0: none), --seed S and --threads N; needs --csv
  // or --samples.
  MonteCarloOptions monteCarlo;
  bool force = false;                        // --force: replace files that are not ours
  InputFormat format = InputFormat::kAuto;   // --format text|table
  // --sheet, --sample-column, --phase-column, --pairing, --garnet-ferric,
  // --garnet-mn
  TableOptions table;
  // The program's calibration with --amphibole-ferric, --oxide-sd,
  // --mineral-sd and --ferric-sd applied.
  Calibration calibration = DefaultCalibration();
  bool ferricBracket = false;                // --ferric-bracket; needs --csv
  // --cross-check: the cross-check calibrations at their default places in
  // the results and the sample tables; needs --csv or --samples.
  bool crossCheck = false;
  std::optional<std::string> saveInputPath;  // --save-input FILE, with one table input only
  std::vector<std::string> inputs;           // INPUT..., in the order given
};

// One line the job has to say, as pelorix-batch words it on standard error
// after its own name ("rock.txt:12: warning: analysis ..."). A notice of an
// input also carries the notice and its input, for a front end that words
// them its own way (run/wording.h).
struct JobMessage {
  enum class Kind { kError, kWarning, kInfo, kSiteWarning };
  Kind kind = Kind::kError;
  std::string text;
  const Notice* notice = nullptr;  // for a notice: what the input's reader said
  const IoError* error = nullptr;  // for an error of an input or an output: the error
  std::string input;               // for a notice or an input's error: the input
  // What became of the outputs (kept, not written, replaced): the job's
  // outcome lists the same files.
  bool aboutOutputs = false;
};
using JobMessageReceiver = std::function<void(const JobMessage& message)>;

// What a front end may add to a run: a receiver of every analysis' record
// (after the tables have taken it), the control of a run in the background
// (progress, cancel) and where the window program's warning text goes.
struct JobHooks {
  RecordReceiver records;
  RunControl* control = nullptr;
  std::FILE* warningOutput = nullptr;
  // How a front end says force in a refusal ("--force replaces it").
  std::string forceHint = "--force replaces it";
  // Each input's source once it is open, before its first analysis, with the
  // input's position in the plan (the window's samples take a table's spots
  // from it).
  std::function<void(const AnalysisSource& source, std::size_t input)> opened;
  // Asked once, when every output has been written aside and before any is
  // renamed into place: false gives the run up as cancelled (RunCancelled
  // raised, nothing replaced). The window settles here, against its Cancel,
  // whether a run keeps its report.
  std::function<bool()> keep;
  // How many notices of each input its outcome keeps (the rest are counted):
  // a run of many analyses may have one for each.
  std::size_t noticesKept = 0;
  // The front end's name in the methods text.
  std::string frontEnd = "pelorix-batch";
};

// Exit status of a run: every input gave its report and every output was
// committed (0), something failed (1), the plan was refused and nothing was
// written (2).
enum JobStatus : int { kJobOk = 0, kJobFailed = 1, kJobRefused = 2 };

// What became of one input of the plan, in the plan's order.
struct InputOutcome {
  std::string input;
  bool skipped = false;           // itself a Pelorix report: not run
  std::string report;             // its report's path (empty when skipped)
  bool reportWritten = false;     // the report is in place (else kept its previous contents)
  long analyses = 0;              // analyses in its report
  std::vector<Notice> notices;    // the first JobHooks::noticesKept of them
  long noticesLeftOut = 0;        // and how many more there were
  std::optional<IoError> error;   // what stopped it, naming the input
};

// What became of a run: its status, each input, and every output of the
// plan as written (in place: renamed in, or a device written as the run
// went) or kept (its previous contents, or not written at all).
struct JobOutcome {
  JobStatus status = kJobOk;
  std::vector<InputOutcome> inputs;
  std::vector<std::string> written, kept;
};

// Runs the plan: the check of every output (refusals said, nothing written),
// then each input into its report, every analysis into the tables asked for,
// and the commit. An input that stops with an error keeps its report, which
// ends with "Run stopped:", and the run goes on with the next input; the
// tables, which span all inputs, are then not written (their previous
// contents kept). A failure of any output itself (a write, a close: a full
// disk, a file too large) ends the run and nothing is replaced. Each is said
// through `say`, naming every file that kept its previous contents, and
// told again in the outcome. A cancel through hooks.control (or
// hooks.keep) raises RunCancelled with nothing replaced.
JobOutcome RunJob(const RunPlan& plan, const JobMessageReceiver& say, const JobHooks& hooks = {});

}  // namespace pelorix
