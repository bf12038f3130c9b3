// The window's rules without its widgets: the run in the background (its
// progress, its cancel and what it hands back), the last input and report,
// the caption, the notices, and what Save As, Save Table and Save Image may
// write. Plain C++ without Qt: the window (main_window) and the P–T diagram
// (pt_diagram) only wire their widgets to it, and the tests check its rules
// without a display. Paths are the file system's bytes.
#pragma once

#include <chrono>
#include <cstddef>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calc/analysis.h"
#include "calc/samples.h"
#include "report/origin.h"
#include "run/output_plan.h"
#include "run/run_job.h"

namespace pelorix {

class MappedReport;
struct BackgroundRun;

// Reports above this size are shown read-only from their file (MappedReport)
// instead of in the memo.
constexpr long long kLargeReportBytes = 20'000'000;

// The window's caption before any Run.
inline constexpr std::string_view kStartCaption = "Garnet-Hornblende-Plagioclase";

// What a run keeps per analysis beside its summary, in the same order: the
// origin of a table's analysis (empty for a text input), for the results
// table and the samples' colours, and the analysis as given, to evaluate
// again for the Monte Carlo check.
// One sample of a table's run: its analyses (positions in the run, from 0)
// and their combination (calc/samples.h).
struct RunSample {
  std::string sample, group;
  std::vector<int> analyses;
  SampleResult result;
};

struct RunDetails {
  std::vector<TableOrigin> origins;
  std::vector<AnalysisInput> inputs;  // whole: a table's measured sds included
  // The run's calibration, with which an analysis is evaluated again.
  Calibration calibration = DefaultCalibration();
  bool fromTable = false;  // the analyses came from a table: origins count
  // A table's samples (as pelorix-batch --samples combines them), in order
  // of first appearance; none for a text input.
  std::vector<RunSample> samples;
};

// Analysis `index` of a run evaluated again from its whole input with the
// run's calibration (the Monte Carlo check starts from it): the same doubles
// as the run's own evaluation.
AnalysisResult EvaluateAgain(const RunDetails& details, std::size_t index);

// The analyses of a successful run, as the P–T diagram shows them.
struct RunResults {
  std::shared_ptr<const std::vector<AnalysisSummary>> summaries =
      std::make_shared<const std::vector<AnalysisSummary>>();
  std::string input;  // the run's input
  std::shared_ptr<const RunDetails> details;
};

// --- notices ---------------------------------------------------------------

// At most so many notices are listed after a run; the rest are counted.
constexpr std::size_t kNoticesListed = 20;
// At most so many are kept for "Show all" (about 150 bytes each).
constexpr std::size_t kNoticesKept = 100'000;

// The notices of a run as the window lists them: "Line N: " and the text with
// control characters as \xNN (as the batch command writes them), the first
// kNoticesListed of them, and how many more there were; the next ones, up
// to kNoticesKept in all, kept for the list of all of them.
struct NoticeList {
  std::vector<std::string> lines;
  long more = 0;
  std::vector<std::string> rest;  // the first of the `more`
  bool Empty() const { return lines.empty(); }
};

// "The run finished; check these points of rock.txt:".
std::string NoticeHeading(const std::string& input);
// The listed lines, then "… and N more" when there were more.
std::string NoticeText(const NoticeList& notices);
// Every notice kept, then "… and N more" for those beyond kNoticesKept.
std::string AllNoticeText(const NoticeList& notices);

// --- the run ---------------------------------------------------------------

// How far the run under way has come.
struct RunProgress {
  long analyses = 0;       // written to the report
  long long bytesRead = 0;  // of the input
  long long inputSize = -1; // of a regular input file; -1 for a pipe
};
// "100 analyses", with ", 1.2 of 3.4 MB read" when the input's size is known.
std::string ProgressText(const RunProgress& progress);
// Bytes read per thousand of the input's size; 0 when its size is not known.
int ProgressPermille(const RunProgress& progress);

// How a run ended, once, for the window to show; the session's state already
// follows it.
struct RunEnd {
  enum class Kind { kWell, kFailed, kCancelled };
  Kind kind = Kind::kWell;
  std::exception_ptr error;  // kFailed: what stopped it
  // kFailed: the input stopped at an error, and its report, which ends with
  // "Run stopped:", is shown with the analyses before the error.
  bool partial = false;
  NoticeList notices;        // kWell: what to check in the input
  // The job was a Save (Session::StartSave), not a Run: it changes no
  // report; kWell: `saved` is the file written.
  bool save = false;
  std::string saved;
};

// --- saving ----------------------------------------------------------------

// What is being saved, for its refusal.
enum class SaveTarget { kReport, kTable, kImage };

// The sentence that refuses to write `path`, empty when it may be written.
// `input` is the file never to be written: for the report (Save As) the
// input of the last Run, for the table and the image the input of the run
// the diagram shows. The file dialog has asked before replacing a file, so
// an existing file that is not Pelorix's is no refusal.
std::string SaveRefusal(SaveTarget target, const std::string& input, const std::string& path);

// The name Save Table proposes for the table of a run of `input`:
// "rock.csv" gives "rock_results.csv" beside it, a name that is never the
// input.
std::string ProposedTableName(const std::string& input);

// Writes the results table of a run (the batch command's CSV) to path,
// refusing the run's input; errors raise IoError and leave the previous file
// as it was.
void WriteResultsTable(const RunResults& results, const std::string& path);

// The file filters of the open dialog, the first chosen: every input Pelorix
// reads, text inputs, tables (TableExtensions), all files.
std::vector<std::string> OpenFilters();

// Where the open dialog starts the first time: the folder the program was
// started from, or the home folder when that is the program's own folder.
std::string InitialFolder(const std::string& currentFolder, const std::string& programFolder);

// --- options ---------------------------------------------------------------

struct OptionDescription;

// The options a window's run is chosen by: every option of the options'
// description that says how a run reads and computes (conventions, error
// model, tables, samples, the ferric-iron bracket), not the files a run
// writes, --force, --quiet, --help or --version.
bool WindowOption(const OptionDescription& option);

// The options chosen, by name ("--garnet-mn"), each with its value as the
// batch command takes it ("dilute"; "" for a flag that is set). An option
// not held keeps its default.
using OptionValues = std::map<std::string, std::string>;

// The option arguments of `values` in the order of the description: what
// the batch command is given for the same run.
std::vector<std::string> OptionArguments(const OptionValues& values);

// What `values` are wrong in, as the batch command says it ("--pairing takes
// mean, all or row, not x"); empty when a run may take them.
std::string OptionsRefusal(const OptionValues& values);

// The plan of a window's run of input with `values`: read by the batch
// command's parser from the option arguments, the report (and no other
// output) at reportPath. Raises std::invalid_argument with OptionsRefusal.
RunPlan WindowPlan(const OptionValues& values, const std::string& input,
                   const std::string& reportPath);

// One line of the options a run uses, for the main window: "Amphibole
// Fe³⁺: midpoint · Garnet Fe³⁺: none · Garnet Mn: exclude · error model:
// default · samples: mean", then every other option not at its default.
std::string OptionSummary(const OptionValues& values);

// The outputs besides the report that Save writes by running the last
// run's plan again with that output alone.
enum class SavedOutput { kResultsTable, kSampleTable, kFormulasTable, kMethodsText };
// "the results table", for dialogs.
std::string SavedOutputName(SavedOutput output);
// The name proposed for output of a run of input: "rock_results.csv",
// "rock_samples.csv", "rock_formulas.csv", "rock_methods.txt".
std::string ProposedOutputName(SavedOutput output, const std::string& input);

// The window's name in the methods text.
inline constexpr std::string_view kWindowFrontEnd = "pelorix (window)";

// --- the session -----------------------------------------------------------

class Session {
 public:
  // startFolder: where the open dialog starts until a Run has chosen an input.
  explicit Session(std::string startFolder);
  // A run under way is cancelled and left to end on its own.
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Runs the input at path on a worker thread: the report goes beside it
  // (DeriveReportFileName), its amphibole warnings to standard output.
  // Returns false, doing nothing, while a run lasts.
  bool StartRun(const std::string& path);
  // The options of the next Run (a run under way keeps its own).
  void SetOptions(OptionValues values) { options_ = std::move(values); }
  const OptionValues& Options() const { return options_; }
  // The options the last successful Run ran with.
  const OptionValues& LastOptions() const { return lastOptions_; }
  bool Running() const { return job_ != nullptr; }
  RunProgress Progress() const;
  // Stops the run. Unless it is already keeping its report, it ends now as
  // cancelled: its worker, perhaps blocked in a read, is never waited for; it
  // stops on its own at its next analysis or at the end of its input, and
  // keeps no report.
  void Cancel();
  // The end of the run, once it has ended; nothing while it lasts.
  std::optional<RunEnd> Poll();
  // Waits at most `timeout` for the run under way to end (Poll then gives its
  // end). For callers without an event loop, the tests among them.
  bool WaitForEnd(std::chrono::milliseconds timeout);
  // Workers of this session's runs that have not finished yet, those of
  // cancelled runs included.
  int WorkersLeft() const;

  // Where the open dialog starts: the start folder, then the folder of the
  // last input.
  const std::string& StartFolder() const { return startFolder_; }
  // The input of the last Run, ended well or not: Save As never writes it.
  const std::string& LastInput() const { return lastInput_; }
  // The report of the last successful Run.
  const std::string& LastReport() const { return lastReport_; }
  const std::string& Caption() const { return caption_; }
  // What Save As proposes: the report of the last successful Run, then the
  // name saved last; empty before either.
  const std::string& ProposedSaveName() const { return proposedSave_; }
  // The note below the report: a cancelled Run, a run stopped at an error,
  // a large report shown from its file; empty for none.
  std::string StatusNote() const;

  // The last successful run's analyses.
  const RunResults& Results() const { return results_; }
  bool HasResults() const { return hasResults_; }
  // Its report: the bytes as read back for the memo, or the mapped file of a
  // large report (then null bytes are kept).
  std::string_view ReportBytes() const;
  const std::shared_ptr<const MappedReport>& LargeReport() const { return large_; }
  // The notices of the last successful run.
  const NoticeList& Notices() const { return notices_; }

  // Save As: the sentence refusing path, empty when it may be written.
  std::string SaveAsRefusal(const std::string& path) const;
  // Writes bytes to path as Save As; refuses the last input (IoError). The
  // caption then names the file.
  void SaveAs(const std::string& path, std::string_view bytes);
  // Writes one output of the last successful Run to path: its plan run again
  // with that output alone (its report to nowhere), as the batch command
  // writes it with the same options. monteCarloSamples: the check's draws
  // of each analysis in the tables when the options ask for none (0: none).
  // An input changed since the run is refused. The file dialog has asked
  // before replacing a file. Errors raise IoError
  // (or std::runtime_error with the run's words) and leave the file as it was.
  void SaveOutput(SavedOutput output, const std::string& path, long monteCarloSamples = 0) const;
  // SaveOutput on a worker thread, as a Run goes: Progress(), Cancel() and
  // Poll() follow it, and Running() is true meanwhile. Its end (RunEnd::save)
  // leaves the report and the results as they were; cancelled, the file is
  // as it was before (the job writes aside and commits at its end). Returns
  // false, doing nothing, while a Run or another Save lasts; refusals of the
  // path raise here, before the worker starts, as SaveOutput raises them.
  bool StartSave(SavedOutput output, const std::string& path, long monteCarloSamples = 0);
  // A Save is under way.
  bool Saving() const { return Running() && savingNow_; }
  // What became of the last Save ("Saved rock_results.csv", "Save cancelled;
  // rock_results.csv is as it was"), until the next Run or Save; empty for
  // none, as after an error. StatusNote begins with it.
  const std::string& SaveNote() const { return saveNote_; }

 private:
  void Finish(BackgroundRun& job, RunEnd& end);
  // The plan of SaveOutput: the last run's with that output alone at path.
  RunPlan SavePlan(SavedOutput output, const std::string& path, long monteCarloSamples) const;

  std::string startFolder_;
  std::string lastInput_;
  std::string lastReport_;
  std::string caption_{kStartCaption};
  std::string proposedSave_;
  OptionValues options_, lastOptions_;
  std::string lastInputSha256_;  // of the last successful Run's input as it read it
  bool cancelled_ = false;  // the last Run was cancelled
  bool stopped_ = false;    // the report shown stops at an error
  bool cancelEnd_ = false;  // ... and Poll has not told so yet
  bool savingNow_ = false;  // the job under way is a Save
  // What became of the last Save ("Saved rock_results.csv"), until the next
  // Run or Save; empty for none.
  std::string saveNote_;

  std::shared_ptr<BackgroundRun> job_;  // the run under way
  // Workers of cancelled runs, until they finish.
  mutable std::vector<std::shared_ptr<BackgroundRun>> handedOff_;

  RunResults results_;
  bool hasResults_ = false;
  std::string reportBytes_;
  std::shared_ptr<const MappedReport> large_;
  NoticeList notices_;
};

}  // namespace pelorix
