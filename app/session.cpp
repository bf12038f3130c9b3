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
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "app/report_file.h"
#include "report/text.h"
#include "run/input.h"
#include "run/io_error.h"
#include "run/output_plan.h"
#include "run/results_table.h"
#include "run/run.h"
#include "run/sample_table.h"
#include "run/state.h"
#include "run/table_input.h"

namespace pelorix {

// One run in the background. The worker alone writes the results until it
// has finished; the session reads them only after that (Finished()). Its
// state decides, once, whether the run keeps its report or is cancelled: the
// session and the worker each try to move it on from kRunning, and the one
// that comes second gives way.
struct RunJob {
  enum State : int {
    kRunning,
    kKeeping,    // the input ended (or failed): the report is being kept
    kCancelled,  // the session gave the run up; it keeps no report
  };

  std::string input, report;
  RunControl control;
  std::atomic<int> state{kRunning};

  std::vector<AnalysisSummary> summaries;
  std::shared_ptr<RunDetails> details = std::make_shared<RunDetails>();
  NoticeList notices;
  std::exception_ptr error;
  bool cancelled = false;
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

// The source of a run that the window may give up at any moment. Between
// analyses the run loop looks at RunControl::cancel; this also looks when a
// read returns, which may be long after the cancel (a pipe, a large table),
// and before the report is kept at the end of the input, so that a cancelled
// run never keeps its report.
class CancellableSource : public AnalysisSource {
 public:
  CancellableSource(AnalysisSource& source, RunJob& job) : source_(source), job_(job) {}

  const std::string& Name() const override { return source_.Name(); }
  void Start(const NoticeReceiver& notices) override {
    Guard([&] { source_.Start(notices); });
    StopIfCancelled();
  }
  bool Next(SourceAnalysis& next) override {
    bool more = false;
    Guard([&] { more = source_.Next(next); });
    if (!more && !job_.Keep()) throw RunCancelled();
    StopIfCancelled();
    return more;
  }
  void Finish() override { source_.Finish(); }
  void Abandon() noexcept override { source_.Abandon(); }
  void SetCancel(const std::atomic<bool>* cancel) override { source_.SetCancel(cancel); }
  long long BytesRead() const override { return source_.BytesRead(); }
  long long Size() const override { return source_.Size(); }

 private:
  void StopIfCancelled() {
    if (job_.state.load() == RunJob::kCancelled) throw RunCancelled();
  }
  // An error of the input keeps the report stopped at it, unless the run was
  // cancelled: then it keeps nothing.
  template <typename Read>
  void Guard(Read read) {
    try {
      read();
    } catch (const IoError&) {
      if (!job_.Keep()) throw RunCancelled();
      throw;
    }
  }

  AnalysisSource& source_;
  RunJob& job_;
};

std::string NoticeLine(const Notice& notice) {
  std::string line = notice.line > 0 ? "Line " + std::to_string(notice.line) + ": " : "";
  return line + Printable(notice.text);
}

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

// The worker: the run, then the report read back for the window.
void Work(RunJob& job) {
  try {
    RunOptions options;
    options.calibration = &job.details->calibration;
    options.warningOutput = stdout;  // the window program's warning text
    options.control = &job.control;
    const NoticeReceiver notices = [&job](const Notice& n) {
      if (n.kind == NoticeKind::kSiteWarning) return;  // the report shows them
      if (job.notices.lines.size() < kNoticesListed) {
        job.notices.lines.push_back(NoticeLine(n));
      } else {
        ++job.notices.more;
      }
    };
    // A table's analyses also by sample, for the diagram's "Samples".
    SampleCollector samples;
    const RecordReceiver records = [&job, &samples](const AnalysisRecord& r) {
      job.summaries.push_back(Summarize(r.result));
      job.details->inputs.push_back(r.Input());
      job.details->origins.push_back(r.Origin() != nullptr ? *r.Origin() : TableOrigin{});
      if (r.Origin() != nullptr) {
        job.details->fromTable = true;
        samples.Add(r, 0);
      }
    };
    // A table is read whole here, which may take long: the report is not
    // even begun when the run was cancelled meanwhile.
    const std::unique_ptr<AnalysisSource> input =
        OpenInput(job.input, InputOptions{}, notices, &job.control.cancel);
    if (job.state.load() == RunJob::kCancelled) throw RunCancelled();
    // The samples take the table's spots, as the batch command's do.
    if (const auto* table = dynamic_cast<const TableSource*>(input.get())) {
      HandTableSpots(table->Analyses(), 0, samples);
    }
    CancellableSource source(*input, job);
    RunSource(source, job.report, options, records, notices);
    CombineSamples(samples, *job.details);

    struct stat st;
    if (::stat(job.report.c_str(), &st) == 0 && st.st_size > kLargeReportBytes) {
      job.large = std::make_shared<MappedReport>(job.report);
    } else {
      job.bytes = ReadFileBytes(job.report);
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

std::string ProgressText(const RunProgress& progress) {
  std::string text = Counted(progress.analyses, "analysis", "analyses");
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

Session::Session(std::string startFolder) : startFolder_(std::move(startFolder)) {}

Session::~Session() { Cancel(); }

bool Session::StartRun(const std::string& path) {
  if (job_) return false;
  const std::string input = AbsolutePath(path);
  startFolder_ = FolderOf(input);
  // Save As never writes over it, also after a Run that failed.
  lastInput_ = input;
  cancelled_ = false;

  auto job = std::make_shared<RunJob>();
  job->input = input;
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
  handedOff_.push_back(std::move(job_));
  job_.reset();
  cancelled_ = true;
  cancelEnd_ = true;
}

std::optional<RunEnd> Session::Poll() {
  if (cancelEnd_) {
    cancelEnd_ = false;
    RunEnd end;
    end.kind = RunEnd::Kind::kCancelled;
    return end;
  }
  if (!job_ || !job_->Finished()) return std::nullopt;
  const std::shared_ptr<RunJob> job = std::move(job_);
  job_.reset();
  RunEnd end;
  Finish(*job, end);
  return end;
}

void Session::Finish(RunJob& job, RunEnd& end) {
  if (job.cancelled) {
    end.kind = RunEnd::Kind::kCancelled;
    cancelled_ = true;
    return;
  }
  if (job.error) {
    end.kind = RunEnd::Kind::kFailed;
    end.error = job.error;
    return;
  }
  end.kind = RunEnd::Kind::kWell;
  lastReport_ = job.report;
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
  RunJob& job = *job_;
  return job.finishedSignal.wait_for(lock, timeout, [&job] { return job.finished; });
}

int Session::WorkersLeft() const {
  std::erase_if(handedOff_, [](const std::shared_ptr<RunJob>& job) { return job->Finished(); });
  return int(handedOff_.size()) + (job_ && !job_->Finished() ? 1 : 0);
}

std::string Session::StatusNote() const {
  std::string note;
  if (cancelled_) note = "Run cancelled; the previous report is kept";
  if (large_) {
    if (!note.empty()) note += ". ";
    note += "Large report (" + Decimal(double(large_->Bytes().size()) / 1e6, 0) +
            " MB): shown read-only, line by line from its file; Save As copies the file.";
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

}  // namespace pelorix
