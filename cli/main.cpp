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

#include "calc/monte_carlo.h"
#include "cli/options.h"
#include "run/formulas_table.h"
#include "run/input.h"
#include "run/memory.h"
#include "run/output_check.h"
#include "run/output_plan.h"
#include "run/results_table.h"
#include "run/run.h"
#include "run/sample_table.h"
#include "run/table_input.h"

namespace {

using pelorix::IoError;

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
  void Warn(const std::string& where, const std::string& text) {
    if (!quiet_) Say(where + ": warning: " + text);
  }
  void Inform(const std::string& where, const std::string& text) {
    if (!quiet_) Say(where + ": " + text);
  }
  void Error(const IoError& e, const std::string& file) {
    Say(pelorix::LocatedMessage(e, file));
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

struct Job {
  std::string input;
  std::string report;
};

// The inputs to run (an input that is itself a report is skipped, and may be
// replaced by a new report) and every output they write, for the check
// before anything is written.
std::vector<Job> PlanJobs(const pelorix::BatchOptions& options, Console& console,
                          pelorix::OutputPlan& plan) {
  std::vector<Job> jobs;
  for (const std::string& input : options.inputs) {
    if (pelorix::IsPelorixReport(input)) {
      console.Warn(input, "skipped: it is a Pelorix report, not a file of analyses");
      continue;
    }
    jobs.push_back({input, options.reportPath ? *options.reportPath
                                              : pelorix::DeriveReportFileName(input)});
  }
  plan.force = options.force;
  for (const Job& job : jobs) plan.inputs.push_back(job.input);
  for (const Job& job : jobs) plan.outputs.push_back({job.report, "the report of " + job.input});
  if (options.csvPath) plan.outputs.push_back({*options.csvPath, "the table"});
  if (options.formulasPath) plan.outputs.push_back({*options.formulasPath, "the formulas table"});
  if (options.samplesPath) plan.outputs.push_back({*options.samplesPath, "the sample table"});
  if (options.saveInputPath && !jobs.empty()) {
    plan.outputs.push_back({*options.saveInputPath, "the converted analyses of " + jobs[0].input});
  }
  return jobs;
}

// --save-input: the converted analyses of a table as a text input, written
// whole or not at all. A text input has no place for a table's sds.
void SaveConvertedInput(const pelorix::AnalysisSource& source, const std::string& path,
                        Console& console) {
  const auto* table = dynamic_cast<const pelorix::TableSource*>(&source);
  if (table == nullptr) return;
  if (table->Analyses().HasMeasuredSds()) {
    console.Warn(path, "the table's sd columns are not in a text input: its report takes the "
                       "error model's sds instead");
  }
  pelorix::TextOutput saved;
  try {
    saved.Replace(path);
    pelorix::WriteTextInput(table->Analyses(), saved);
    saved.Close();
  } catch (IoError& e) {
    saved.Abandon();
    e.SetFile(path);
    throw;
  }
}

// Runs every job into its report and, with --csv, every analysis into the
// results table. Returns whether all went well.
bool RunJobs(const pelorix::BatchOptions& options, const std::vector<Job>& jobs,
             Console& console) {
  bool ok = true;
  pelorix::ResultsTableWriter table;
  pelorix::FormulasTableWriter formulas;
  if (options.csvPath) {
    try {
      table.Open(*options.csvPath, options.monteCarlo.samples > 0, options.ferricBracket);
    } catch (const IoError& e) {
      console.Error(e, *options.csvPath);
      return false;
    }
  }
  if (options.formulasPath) {
    try {
      formulas.Open(*options.formulasPath);
    } catch (const IoError& e) {
      console.Error(e, *options.formulasPath);
      table.Abandon();
      return false;
    }
  }
  // --samples: every analysis' part kept by sample, the table written at the
  // end.
  std::unique_ptr<pelorix::LabelSamplePattern> labels;
  if (options.sampleFromLabel) {
    labels = std::make_unique<pelorix::LabelSamplePattern>(*options.sampleFromLabel);
  }
  pelorix::SampleCollector samples(labels.get(), options.monteCarlo.samples > 0);
  pelorix::SampleTableWriter sampleTable;
  if (options.samplesPath) {
    try {
      sampleTable.Open(*options.samplesPath, options.monteCarlo.samples > 0);
    } catch (const IoError& e) {
      console.Error(e, *options.samplesPath);
      table.Abandon();
      formulas.Abandon();
      return false;
    }
  }
  // The scratch of the ferric-iron bracket's evaluations, once per run.
  pelorix::Workspace bracketWorkspace;
  std::unique_ptr<pelorix::AnalysisResult> bracketScratch;
  if (options.ferricBracket) bracketScratch = std::make_unique<pelorix::AnalysisResult>();
  pelorix::InputOptions input;
  input.format = options.format;
  input.table = options.table;
  // Warnings go to standard error, one line each, not as the window
  // program's text.
  pelorix::RunOptions run;
  run.calibration = &options.calibration;

  for (std::size_t jobIndex = 0; jobIndex < jobs.size(); ++jobIndex) {
    const Job& job = jobs[jobIndex];
    long withoutSample = 0;
    const pelorix::NoticeReceiver notices = [&](const pelorix::Notice& n) {
      const std::string where = n.line > 0 ? job.input + ":" + std::to_string(n.line) : job.input;
      if (n.Info()) {
        console.Inform(where, n.text);
      } else {
        console.Warn(where, n.text);
      }
    };
    const pelorix::RecordReceiver records = [&](const pelorix::AnalysisRecord& record) {
      if (sampleTable.IsOpen() && !samples.Add(record, static_cast<int>(jobIndex))) {
        ++withoutSample;
      }
      if (formulas.IsOpen() && formulas.Failure() == nullptr && !formulas.Add(record)) {
        console.Error(*formulas.Failure(), formulas.Path());
        ok = false;
      }
      if (!table.IsOpen() || table.Failure() != nullptr) return;
      pelorix::FerricBracket bracket;
      if (options.ferricBracket) {
        bracket = pelorix::EvaluateFerricBracket(record.Input(), options.calibration,
                                                 bracketWorkspace, *bracketScratch);
      }
      bool written;
      if (options.monteCarlo.samples > 0) {
        // The Monte Carlo streams of an analysis follow from its row in the
        // table.
        const pelorix::MonteCarloResult mc = pelorix::RunMonteCarlo(
            record.result, options.monteCarlo, static_cast<std::uint64_t>(table.Rows()));
        written = table.Add(record, &mc, &bracket);
      } else {
        written = table.Add(record, nullptr, &bracket);
      }
      if (!written) {
        // The table failed, not the run: said once, under the table's name.
        console.Error(*table.Failure(), table.Path());
        ok = false;
      }
    };
    try {
      const std::unique_ptr<pelorix::AnalysisSource> source =
          pelorix::OpenInput(job.input, input, notices);
      if (options.saveInputPath) SaveConvertedInput(*source, *options.saveInputPath, console);
      pelorix::RunSource(*source, job.report, run, records, notices);
    } catch (const IoError& e) {
      console.Error(e, job.input);
      ok = false;
      // A failed input's samples would be short of analyses: none of them.
      samples.Forget(static_cast<int>(jobIndex));
    }
    if (withoutSample > 0) {
      const bool one = withoutSample == 1;
      console.Warn(job.input,
                   std::to_string(withoutSample) + (one ? " analysis belongs" : " analyses belong") +
                       " to no sample" +
                       (!labels ? " (a text input needs --sample-from-label)"
                        : one   ? ": --sample-from-label does not match its label"
                                : ": --sample-from-label does not match their labels"));
    }
  }
  if (sampleTable.IsOpen()) {
    try {
      sampleTable.WriteAll(samples, options.monteCarlo);
    } catch (const IoError& e) {
      console.Error(e, sampleTable.Path());
      ok = false;
    }
  }
  if (table.IsOpen()) {
    try {
      table.Close();
    } catch (const IoError& e) {
      console.Error(e, table.Path());
      ok = false;
    }
  }
  if (formulas.IsOpen()) {
    try {
      formulas.Close();
    } catch (const IoError& e) {
      console.Error(e, formulas.Path());
      ok = false;
    }
  }
  return ok && table.Failure() == nullptr && formulas.Failure() == nullptr;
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

  pelorix::OutputPlan plan;
  const std::vector<Job> jobs = PlanJobs(options, console, plan);
  const std::vector<pelorix::OutputRefusal> refusals = pelorix::OutputRefusals(plan);
  if (!refusals.empty()) {
    for (const pelorix::OutputRefusal& r : refusals) console.Say(r.text);
    console.Say("nothing was written");
    return 2;
  }
  if (options.monteCarlo.samples > 0) {
    // Every sample of an analysis is kept until its percentiles are taken.
    const long samples = options.monteCarlo.samples;
    const std::string shortfall = pelorix::MemoryShortfall(
        static_cast<std::uint64_t>(samples) * pelorix::kMonteCarloBytesPerSample,
        "--monte-carlo " + std::to_string(samples) + " (" +
            std::to_string(pelorix::kMonteCarloBytesPerSample) + " bytes a sample)");
    if (!shortfall.empty()) {
      console.Say(shortfall + "; nothing was written");
      return 1;
    }
  }
  const bool ok = RunJobs(options, jobs, console);
  return ok && !console.Failed() ? 0 : 1;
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
