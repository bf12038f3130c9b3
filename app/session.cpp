#include "app/session.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "app/report_file.h"
#include "report/text.h"
#include "run/batch_options.h"
#include "run/input.h"
#include "run/io_error.h"
#include "run/methods.h"
#include "run/option_description.h"
#include "run/option_setting.h"
#include "run/output_plan.h"
#include "run/results_table.h"
#include "run/run.h"
#include "run/run_job.h"
#include "run/sample_table.h"
#include "run/state.h"
#include "run/table_input.h"
#include "run/wording.h"

namespace pelorix {

// One run in the background, the run job's on a worker thread. The worker
// alone writes the results until it has finished; the session reads them
// only after that (Finished()). Its state decides, once, whether the run
// keeps its report or is cancelled: the session and the worker (through the
// job's keep hook) each try to move it on from kRunning, and the one that
// comes second gives way.
struct BackgroundRun {
  enum State : int {
    kRunning,
    kKeeping,    // the input ended (or failed): the report is being kept
    kCancelled,  // the session gave the run up; it keeps no report
  };

  std::string input, report;
  OptionValues options;  // the run's options
  // A Save: the last run's plan with the one output, and the input's SHA-256
  // as that run read it (an input changed since is refused).
  std::optional<RunPlan> save;
  std::string savedSha256;
  RunControl control;
  std::atomic<int> state{kRunning};

  std::vector<AnalysisSummary> summaries;
  std::shared_ptr<RunDetails> details = std::make_shared<RunDetails>();
  NoticeList notices;
  std::exception_ptr error;
  bool stopped = false;  // error: the input stopped at it, its report kept
  bool cancelled = false;
  std::string inputSha256;  // of the input as the run read it, for Save…
  std::string bytes;  // the report as read back, or
  std::shared_ptr<const MappedReport> large;  // mapped when large

  std::mutex mutex;
  std::condition_variable finishedSignal;
  bool finished = false;  // under mutex: the worker has returned

  bool Finished() {
    const std::lock_guard<std::mutex> lock(mutex);
    return finished;
  }
  // From the worker: the report is about to be kept. False when the session
  // has cancelled the run first.
  bool Keep() {
    int expected = kRunning;
    return state.compare_exchange_strong(expected, kKeeping) || expected == kKeeping;
  }
  // From the session: true when the run is cancelled, false when it is
  // already keeping its report.
  bool GiveUp() {
    control.cancel = true;
    int expected = kRunning;
    return state.compare_exchange_strong(expected, kCancelled) || expected == kCancelled;
  }
};

namespace {

// The samples of a table's run, combined, each with the positions of its
// analyses (the collector's samples come in order of first appearance, as
// they do here).
void CombineSamples(const SampleCollector& collector, RunDetails& details) {
  std::unordered_map<std::string, std::size_t> position;
  for (std::size_t k = 0; k < collector.SampleCount(); ++k) {
    const SampleRow row = collector.Combine(k);
    position.emplace(row.sample + '\0' + row.group, k);
    details.samples.push_back({row.sample, row.group, {}, row.result});
  }
  for (std::size_t i = 0; i < details.origins.size() && !details.samples.empty(); ++i) {
    const TableOrigin& o = details.origins[i];
    const auto at = position.find(o.sample + '\0' + o.group);
    if (at != position.end()) details.samples[at->second].analyses.push_back(int(i));
  }
}

// Runs a Save's plan (one output, its report to nowhere) and raises what
// stopped it: the first error the job said, with its file, or the refusal
// in the job's words. A cancel through hooks raises RunCancelled.
void RunSaveJob(const RunPlan& plan, JobHooks hooks) {
  hooks.frontEnd = std::string(kWindowFrontEnd);
  hooks.forceHint = "choose it again to replace it";
  std::exception_ptr failure;
  std::string refused;
  const JobMessageReceiver say = [&failure, &refused](const JobMessage& m) {
    if (m.kind != JobMessage::Kind::kError || failure) return;
    if (m.error != nullptr) {
      failure = std::make_exception_ptr(*m.error);
    } else if (refused.empty()) {
      refused = m.text;
    }
  };
  const JobOutcome outcome = RunJob(plan, say, hooks);
  if (outcome.status == kJobOk) return;
  if (failure) std::rethrow_exception(failure);
  const std::string path = plan.csvPath        ? *plan.csvPath
                           : plan.samplesPath  ? *plan.samplesPath
                           : plan.formulasPath ? *plan.formulasPath
                                               : plan.methodsPath.value_or(std::string());
  throw std::runtime_error(refused.empty() ? path + " was not written." : refused);
}

// The input of the run whose output is saved, refused when it has changed
// since: the output is made again from the same analyses only.
void CheckUnchanged(const std::string& input, const std::string& sha256) {
  if (ReadInputFacts(input).sha256 != sha256) {
    throw MakeIoError(kAccessDenied)
        .SetFile(input)
        .SetDetail("it has changed since the run; Run it again to save its outputs");
  }
}

// A Save's worker: the input checked, then the job, which commits the file
// only when the keep hook finds the Save not cancelled.
void WorkSave(BackgroundRun& job) {
  CheckUnchanged(job.input, job.savedSha256);
  if (job.state.load() == BackgroundRun::kCancelled) throw RunCancelled();
  JobHooks hooks;
  hooks.control = &job.control;
  hooks.keep = [&job] { return job.Keep(); };
  RunSaveJob(*job.save, hooks);
}

// A Run's worker: the run job on the input alone, its report beside it,
// then the report read back for the window.
void WorkRun(BackgroundRun& job) {
  RunPlan plan = WindowPlan(job.options, job.input, job.report);
  job.details->calibration = plan.calibration;
  // The window writes the report beside its input whatever that name held
  // before, as it always has; an input is still never replaced.
  plan.force = true;
  JobHooks hooks;
  hooks.control = &job.control;
  hooks.warningOutput = stdout;  // the window program's warning text
  hooks.frontEnd = std::string(kWindowFrontEnd);
  // A table's analyses also by sample, for the diagram's "Samples", and a
  // text input's by the sample its label names when the options give a
  // label pattern.
  std::unique_ptr<LabelSamplePattern> labels;
  if (plan.sampleFromLabel) labels = std::make_unique<LabelSamplePattern>(*plan.sampleFromLabel);
  SampleCollector samples(labels.get(), false, plan.calibration, plan.sampleOptions);
  hooks.records = [&job, &samples, &labels](const AnalysisRecord& r) {
    job.summaries.push_back(Summarize(r.result));
    job.details->inputs.push_back(r.Input());
    TableOrigin origin = r.Origin() != nullptr ? *r.Origin() : TableOrigin{};
    if (r.Origin() != nullptr) {
      job.details->fromTable = true;
      samples.Add(r, 0);
    } else if (labels && labels->Match(r.result.label, origin.sample, origin.group)) {
      samples.Add(r, 0);
    }
    job.details->origins.push_back(std::move(origin));
  };
  hooks.opened = [&job, &samples](const AnalysisSource& source, std::size_t) {
    // A table is read whole before this, which may take long: the report
    // is not even begun when the run was cancelled meanwhile.
    if (job.state.load() == BackgroundRun::kCancelled) throw RunCancelled();
    // The samples take the table's spots, as the batch command's do.
    if (const auto* table = dynamic_cast<const TableSource*>(&source)) {
      HandTableSpots(table->Analyses(), 0, samples);
    }
  };
  // A run cancelled before its end keeps no report, and one whose input
  // failed keeps its report stopped at the error unless it was cancelled.
  hooks.keep = [&job] { return job.Keep(); };
  std::exception_ptr failure;  // the first error said
  const JobMessageReceiver say = [&job, &failure](const JobMessage& m) {
    if (m.notice != nullptr) {
      if (m.kind == JobMessage::Kind::kSiteWarning) return;  // the report shows them
      if (job.notices.lines.size() < kNoticesListed) {
        job.notices.lines.push_back(WindowNoticeText(*m.notice));
      } else {
        if (job.notices.lines.size() + job.notices.rest.size() < kNoticesKept) {
          job.notices.rest.push_back(WindowNoticeText(*m.notice));
        }
        ++job.notices.more;
      }
    } else if (m.kind == JobMessage::Kind::kError && !failure) {
      failure = m.error != nullptr ? std::make_exception_ptr(*m.error)
                                   : std::make_exception_ptr(std::runtime_error(m.text));
    }
  };
  const JobOutcome outcome = RunJob(plan, say, hooks);
  job.inputSha256 = ReadInputFacts(job.input).sha256;
  if (outcome.inputs.at(0).skipped) {
    throw std::runtime_error(WindowSkippedText(job.input));
  }
  // An input that stopped at an error keeps its report up to the error,
  // which the window shows with the error.
  const InputOutcome& told = outcome.inputs.at(0);
  const bool stopped = outcome.status != kJobOk && told.error && told.reportWritten;
  if (outcome.status != kJobOk && !stopped) {
    std::rethrow_exception(failure ? failure
                                   : std::make_exception_ptr(std::runtime_error(
                                         "The run failed: " + job.report + " was not written.")));
  }
  CombineSamples(samples, *job.details);

  struct stat st;
  if (::stat(job.report.c_str(), &st) == 0 && st.st_size > kLargeReportBytes) {
    job.large = std::make_shared<MappedReport>(job.report);
  } else {
    job.bytes = ReadFileBytes(job.report);
  }
  if (stopped) {
    job.stopped = true;
    job.error = failure ? failure : std::make_exception_ptr(*told.error);
  }
}

// The worker of a Run or a Save; the session reads its results once it has
// finished.
void Work(BackgroundRun& job) {
  try {
    if (job.save) {
      WorkSave(job);
    } else {
      WorkRun(job);
    }
  } catch (const RunCancelled&) {
    job.cancelled = true;
  } catch (...) {
    job.error = std::current_exception();
  }
  {
    const std::lock_guard<std::mutex> lock(job.mutex);
    job.finished = true;
  }
  job.finishedSignal.notify_all();
}

std::string Decimal(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::vector<OutputRefusal> Refusals(const std::string& input, const std::string& path,
                                    const std::string& kind) {
  if (input.empty()) return {};
  OutputPlan plan;
  plan.inputs.push_back(input);
  plan.outputs.push_back({path, kind});
  plan.force = true;  // the file dialog asked before replacing a file
  return OutputRefusals(plan);
}

std::string Canonical(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return "/";
  std::string folder = std::filesystem::path(home).lexically_normal().string();
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

std::string AbsolutePath(const std::string& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.lexically_normal().string();
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

AnalysisResult EvaluateAgain(const RunDetails& details, std::size_t index) {
  return EvaluateAnalysis(details.inputs.at(index), details.calibration);
}

std::string NoticeHeading(const std::string& input) {
  return "The run finished; check these points of " + Printable(FileNamePart(input)) + ":";
}

std::string NoticeText(const NoticeList& notices) {
  std::string text;
  for (const std::string& line : notices.lines) {
    if (!text.empty()) text += '\n';
    text += line;
  }
  if (notices.more > 0) text += "\n… and " + std::to_string(notices.more) + " more";
  return text;
}

std::string AllNoticeText(const NoticeList& notices) {
  std::string text;
  for (const auto* part : {&notices.lines, &notices.rest}) {
    for (const std::string& line : *part) {
      if (!text.empty()) text += '\n';
      text += line;
    }
  }
  const long beyond = notices.more - long(notices.rest.size());
  if (beyond > 0) text += "\n… and " + std::to_string(beyond) + " more";
  return text;
}

std::string ProgressText(const RunProgress& progress) {
  std::string text =
      GroupedDigits(progress.analyses) + (progress.analyses == 1 ? " analysis" : " analyses");
  // A pipe has no size to measure against: the count alone.
  if (progress.inputSize > 0) {
    text += ", " + Decimal(double(progress.bytesRead) / 1e6, 1) + " of " +
            Decimal(double(progress.inputSize) / 1e6, 1) + " MB read";
  }
  return text;
}

int ProgressPermille(const RunProgress& progress) {
  if (progress.inputSize <= 0) return 0;
  return int(std::min<long long>(1000, progress.bytesRead * 1000 / progress.inputSize));
}

std::string SaveRefusal(SaveTarget target, const std::string& input, const std::string& path) {
  const char* kind = target == SaveTarget::kReport  ? "the report"
                     : target == SaveTarget::kTable ? "the results table"
                                                    : "the image";
  if (Refusals(input, path, kind).empty()) return {};
  return path + (target == SaveTarget::kReport ? " is the input of the last Run."
                                               : " is the input of the run.") +
         " Choose another name.";
}

std::string ProposedTableName(const std::string& input) {
  const std::size_t slash = input.find_last_of('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = input.find_last_of('.');
  std::string base = input;
  if (dot != std::string::npos && dot >= nameStart) base.erase(dot);
  return base + "_results.csv";
}

void WriteResultsTable(const RunResults& results, const std::string& path) {
  // The run's input may itself be a .csv table: never replace it.
  const std::vector<OutputRefusal> refusals = Refusals(results.input, path, "the results table");
  if (!refusals.empty()) {
    throw MakeIoError(kAccessDenied).SetFile(path).SetDetail(refusals.front().text);
  }
  const std::vector<AnalysisSummary>& summaries = *results.summaries;
  const RunDetails* details = results.details.get();
  ResultsTableWriter table;
  table.Open(path);
  try {
    for (std::size_t i = 0; i < summaries.size(); ++i) {
      const TableOrigin* origin =
          details != nullptr && details->fromTable && i < details->origins.size()
              ? &details->origins[i]
              : nullptr;
      table.Add(results.input, summaries[i], origin);
    }
    if (table.Failure() != nullptr) throw *table.Failure();
    table.Close();
  } catch (...) {
    table.Abandon();  // the previous file stays as it was
    throw;
  }
}

std::vector<std::string> OpenFilters() {
  std::string tables;
  for (const std::string& extension : TableExtensions()) {
    tables += (tables.empty() ? "*." : " *.") + extension;
  }
  return {"Inputs (*.txt " + tables + ")", "Text Files (*.txt)", "Tables (" + tables + ")",
          "All Files (*)"};
}

std::string InitialFolder(const std::string& currentFolder, const std::string& programFolder) {
  const std::string current = Canonical(currentFolder);
  if (current.empty() || current == Canonical(programFolder)) return HomeFolder();
  return current;
}

// --- options ---------------------------------------------------------------

namespace {

// Arguments that stand for the outputs some options need (--monte-carlo a
// table, --sample-method the sample table): with them the parser's checks
// pass, and the window's plan then holds only the outputs it writes.
const std::vector<std::string> kStandInOutputs = {"--csv", "/dev/null", "--samples", "/dev/null"};

BatchCommand ParseWindowOptions(const OptionValues& values, const std::string& input) {
  std::vector<std::string> args = OptionArguments(values);
  args.insert(args.end(), kStandInOutputs.begin(), kStandInOutputs.end());
  args.push_back("--");
  args.push_back(input);
  return ParseBatchOptions(args);
}

}  // namespace

bool WindowOption(const OptionDescription& d) {
  if (d.kind == OptionKind::kFile || d.kind == OptionKind::kAnswer) return false;
  return d.name != "--force" && d.name != "--quiet";
}

std::vector<std::string> OptionArguments(const OptionValues& values) {
  std::vector<std::string> args;
  for (const OptionDescription& d : OptionTable()) {
    const auto at = values.find(d.name);
    if (at == values.end() || !WindowOption(d)) continue;
    args.push_back(d.name);
    if (d.kind != OptionKind::kFlag) args.push_back(at->second);
  }
  return args;
}

std::string OptionsRefusal(const OptionValues& values) {
  const BatchCommand command = ParseWindowOptions(values, "input");
  return command.action == BatchCommand::Action::kUsageError ? command.error : std::string();
}

RunPlan WindowPlan(const OptionValues& values, const std::string& input,
                   const std::string& reportPath) {
  const BatchCommand command = ParseWindowOptions(values, input);
  if (command.action != BatchCommand::Action::kRun) {
    throw std::invalid_argument("The options cannot be used: " + command.error + ".");
  }
  RunPlan plan = command.options;
  plan.csvPath.reset();
  plan.samplesPath.reset();
  plan.reportPath = reportPath;
  return plan;
}

std::string OptionSummary(const OptionValues& values) {
  RunPlan plan;
  const BatchCommand command = ParseWindowOptions(values, "input");
  if (command.action == BatchCommand::Action::kRun) plan = command.options;
  // The conventions first, then the error model and the samples, each value
  // in the batch command's word; then every other option not at its default.
  std::vector<std::string> conventions, model, samples, others;
  for (const OptionSetting& setting : PlanSettings(plan)) {
    const OptionDescription* d = FindOption(setting.name);
    if (d == nullptr || !WindowOption(*d)) continue;
    const std::string value = d->kind == OptionKind::kFlag
                                  ? std::string(setting.isDefault ? "off" : "on")
                                  : setting.value.empty() ? std::string("none") : setting.value;
    if (setting.group == "conventions") {
      conventions.push_back(d->label + ": " + value);
    } else if (setting.name == "--sample-method") {
      samples.push_back("samples: " + value);
    } else if (setting.isDefault) {
      continue;
    } else if (setting.group == "error model") {
      model.push_back(d->label + ": " + value);
    } else {
      others.push_back(d->label + ": " + value);
    }
  }
  if (model.empty()) model.push_back("error model: default");
  std::string summary;
  for (const auto* part : {&conventions, &model, &samples, &others}) {
    for (const std::string& text : *part) summary += (summary.empty() ? "" : " · ") + text;
  }
  return summary;
}

std::string SavedOutputName(SavedOutput output) {
  switch (output) {
    case SavedOutput::kResultsTable: return "the results table";
    case SavedOutput::kSampleTable: return "the sample table";
    case SavedOutput::kFormulasTable: return "the formulas table";
    case SavedOutput::kMethodsText: return "the methods text";
  }
  return {};
}

std::string ProposedOutputName(SavedOutput output, const std::string& input) {
  const std::string results = ProposedTableName(input);  // rock_results.csv
  const std::string base = results.substr(0, results.size() - std::string("_results.csv").size());
  switch (output) {
    case SavedOutput::kResultsTable: return results;
    case SavedOutput::kSampleTable: return base + "_samples.csv";
    case SavedOutput::kFormulasTable: return base + "_formulas.csv";
    case SavedOutput::kMethodsText: return base + "_methods.txt";
  }
  return results;
}

// --- the session -----------------------------------------------------------

Session::Session(std::string startFolder) : startFolder_(std::move(startFolder)) {}

Session::~Session() { Cancel(); }

bool Session::StartRun(const std::string& path) {
  if (job_) return false;
  const std::string input = AbsolutePath(path);
  startFolder_ = FolderOf(input);
  // Save As never writes over it, also after a Run that failed.
  lastInput_ = input;
  cancelled_ = false;
  saveNote_.clear();
  savingNow_ = false;

  auto job = std::make_shared<BackgroundRun>();
  job->input = input;
  job->options = options_;
  job->report = DeriveReportFileName(input);
  // The worker owns the job with the session: a cancelled run's worker ends
  // on its own, whenever its read returns, and nobody waits for it.
  std::thread([job] { Work(*job); }).detach();
  job_ = std::move(job);
  return true;
}

RunProgress Session::Progress() const {
  RunProgress progress;
  if (!job_) return progress;
  progress.analyses = job_->control.analyses.load(std::memory_order_relaxed);
  progress.bytesRead = job_->control.bytesRead.load(std::memory_order_relaxed);
  progress.inputSize = job_->control.inputSize.load(std::memory_order_relaxed);
  return progress;
}

void Session::Cancel() {
  // A run that has ended already is told as it ended.
  if (!job_ || job_->Finished() || !job_->GiveUp()) return;
  if (job_->save) {
    saveNote_ = "Save cancelled; " + FileNamePart(job_->report) + " is as it was";
  } else {
    cancelled_ = true;
  }
  handedOff_.push_back(std::move(job_));
  job_.reset();
  cancelEnd_ = true;
}

std::optional<RunEnd> Session::Poll() {
  if (cancelEnd_) {
    cancelEnd_ = false;
    RunEnd end;
    end.kind = RunEnd::Kind::kCancelled;
    end.save = savingNow_;
    return end;
  }
  if (!job_ || !job_->Finished()) return std::nullopt;
  const std::shared_ptr<BackgroundRun> job = std::move(job_);
  job_.reset();
  RunEnd end;
  Finish(*job, end);
  return end;
}

void Session::Finish(BackgroundRun& job, RunEnd& end) {
  if (job.save) {
    // A Save changes neither the report nor the results.
    end.save = true;
    if (job.cancelled) {
      end.kind = RunEnd::Kind::kCancelled;
      saveNote_ = "Save cancelled; " + FileNamePart(job.report) + " is as it was";
    } else if (job.error) {
      end.kind = RunEnd::Kind::kFailed;
      end.error = job.error;
    } else {
      end.saved = job.report;
      saveNote_ = "Saved " + FileNamePart(job.report);
    }
    return;
  }
  if (job.cancelled) {
    end.kind = RunEnd::Kind::kCancelled;
    cancelled_ = true;
    return;
  }
  if (job.error && !job.stopped) {
    end.kind = RunEnd::Kind::kFailed;
    end.error = job.error;
    return;
  }
  end.kind = job.error ? RunEnd::Kind::kFailed : RunEnd::Kind::kWell;
  end.error = job.error;
  end.partial = job.stopped;
  stopped_ = job.stopped;
  lastReport_ = job.report;
  lastOptions_ = job.options;
  lastInputSha256_ = job.inputSha256;
  caption_ = "Gt-Hb-Pl - " + FileNamePart(lastReport_);
  proposedSave_ = lastReport_;
  results_.summaries =
      std::make_shared<const std::vector<AnalysisSummary>>(std::move(job.summaries));
  results_.input = job.input;
  results_.details = std::move(job.details);
  hasResults_ = true;
  reportBytes_ = std::move(job.bytes);
  large_ = std::move(job.large);
  if (large_) reportBytes_.clear();
  notices_ = std::move(job.notices);
  end.notices = notices_;
}

bool Session::WaitForEnd(std::chrono::milliseconds timeout) {
  if (!job_) return true;
  std::unique_lock<std::mutex> lock(job_->mutex);
  BackgroundRun& job = *job_;
  return job.finishedSignal.wait_for(lock, timeout, [&job] { return job.finished; });
}

int Session::WorkersLeft() const {
  std::erase_if(handedOff_, [](const std::shared_ptr<BackgroundRun>& job) { return job->Finished(); });
  return int(handedOff_.size()) + (job_ && !job_->Finished() ? 1 : 0);
}

std::string Session::StatusNote() const {
  // The last Save first: what the user did last.
  std::string note = saveNote_;
  const auto add = [&note](const std::string& text) {
    note += (note.empty() ? "" : ". ") + text;
  };
  if (cancelled_) add("Run cancelled; the previous report is kept");
  if (stopped_ && !cancelled_) {
    add("Run stopped at an error: the report ends with its \"Run stopped:\" line");
  }
  if (large_) {
    add("Large report (" + Decimal(double(large_->Bytes().size()) / 1e6, 0) +
        " MB): shown read-only, line by line from its file; Save As copies the file.");
  }
  return note;
}

std::string_view Session::ReportBytes() const {
  return large_ ? large_->Bytes() : std::string_view(reportBytes_);
}

std::string Session::SaveAsRefusal(const std::string& path) const {
  return SaveRefusal(SaveTarget::kReport, lastInput_, path);
}

void Session::SaveAs(const std::string& path, std::string_view bytes) {
  // The analyses of the last Run are never replaced by a report.
  const std::vector<OutputRefusal> refusals = Refusals(lastInput_, path, "the report");
  if (!refusals.empty()) {
    throw MakeIoError(kAccessDenied).SetFile(path).SetDetail(refusals.front().text);
  }
  WriteFileBytes(path, bytes);
  caption_ = "Gt-Hb - " + FileNamePart(path);
  proposedSave_ = path;
}

RunPlan Session::SavePlan(SavedOutput output, const std::string& path,
                          long monteCarloSamples) const {
  if (!hasResults_) throw std::runtime_error("Run an input first: there is nothing to save.");
  // The run's input may itself be a .csv table: never replace it.
  const std::vector<OutputRefusal> refusals = Refusals(results_.input, path, SavedOutputName(output));
  if (!refusals.empty()) {
    throw MakeIoError(kAccessDenied).SetFile(path).SetDetail(refusals.front().text);
  }
  // The report goes nowhere.
  RunPlan plan = WindowPlan(lastOptions_, results_.input, "/dev/null");
  switch (output) {
    case SavedOutput::kResultsTable: plan.csvPath = path; break;
    case SavedOutput::kSampleTable: plan.samplesPath = path; break;
    case SavedOutput::kFormulasTable: plan.formulasPath = path; break;
    case SavedOutput::kMethodsText: plan.methodsPath = path; break;
  }
  const bool table = output == SavedOutput::kResultsTable || output == SavedOutput::kSampleTable;
  if (table && plan.monteCarlo.samples == 0) plan.monteCarlo.samples = monteCarloSamples;
  plan.force = true;  // the file dialog asked before replacing a file
  return plan;
}

void Session::SaveOutput(SavedOutput output, const std::string& path,
                         long monteCarloSamples) const {
  const RunPlan plan = SavePlan(output, path, monteCarloSamples);
  CheckUnchanged(results_.input, lastInputSha256_);
  RunSaveJob(plan, JobHooks());
}

bool Session::StartSave(SavedOutput output, const std::string& path, long monteCarloSamples) {
  if (job_) return false;
  auto job = std::make_shared<BackgroundRun>();
  job->save = SavePlan(output, path, monteCarloSamples);
  job->input = results_.input;
  job->report = path;  // the file the Save writes
  job->savedSha256 = lastInputSha256_;
  saveNote_.clear();
  std::thread([job] { Work(*job); }).detach();
  job_ = std::move(job);
  savingNow_ = true;
  return true;
}

}  // namespace pelorix
