#include "run/run_job.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "calc/crosscheck.h"
#include "report/results_columns.h"
#include "run/formulas_table.h"
#include "run/crosscheck_of.h"
#include "run/memory.h"
#include "run/methods.h"
#include "run/output_check.h"
#include "run/output_commit.h"
#include "run/output_plan.h"
#include "run/results_table.h"
#include "run/sample_table.h"
#include "run/table_input.h"
#include "run/wording.h"

namespace pelorix {

namespace {

struct Job {
  std::string input;
  std::string report;
  InputOutcome* outcome = nullptr;  // of this input, in the job's outcome
};

// What the job says, worded as pelorix-batch words it.
class Speaker {
 public:
  explicit Speaker(const JobMessageReceiver& say) : say_(say) {}
  void Say(JobMessage::Kind kind, std::string text, const std::string& input = {}) const {
    if (!say_) return;
    JobMessage m;
    m.kind = kind;
    m.text = std::move(text);
    m.input = input;
    say_(m);
  }
  // What became of the outputs, as an error.
  void Outputs(std::string text) const {
    if (!say_) return;
    JobMessage m;
    m.text = std::move(text);
    m.aboutOutputs = true;
    say_(m);
  }
  void Error(const IoError& e, const std::string& file, const std::string& input = {}) const {
    if (!say_) return;
    JobMessage m;
    m.text = BatchErrorText(e, file);
    m.error = &e;
    m.input = input;
    say_(m);
  }
  void Warn(const std::string& where, const std::string& text) const {
    Say(JobMessage::Kind::kWarning, BatchWarningText(where, text));
  }
  void Notice(const std::string& input, const pelorix::Notice& n) const {
    if (!say_) return;
    JobMessage m;
    m.kind = n.Info() ? JobMessage::Kind::kInfo
             : n.kind == NoticeKind::kSiteWarning ? JobMessage::Kind::kSiteWarning
                                                   : JobMessage::Kind::kWarning;
    m.text = BatchNoticeText(input, n);
    m.notice = &n;
    m.input = input;
    say_(m);
  }

 private:
  const JobMessageReceiver& say_;
};

// The inputs to run (an input that is itself a report is skipped, and may be
// replaced by a new report) and every output they write, for the check
// before anything is written. Each input has its place in the outcome.
std::vector<Job> PlanJobs(const RunPlan& options, const Speaker& speaker, OutputPlan& plan,
                          JobOutcome& outcome) {
  std::vector<Job> jobs;
  outcome.inputs.resize(options.inputs.size());
  for (std::size_t i = 0; i < options.inputs.size(); ++i) {
    const std::string& input = options.inputs[i];
    InputOutcome& o = outcome.inputs[i];
    o.input = input;
    if (SkippedAsReport(input)) {
      o.skipped = true;
      speaker.Say(JobMessage::Kind::kWarning, BatchSkippedText(input), input);
      continue;
    }
    o.report = options.reportPath ? *options.reportPath : DeriveReportFileName(input);
    jobs.push_back({input, o.report, &o});
  }
  plan.force = options.force;
  for (const Job& job : jobs) plan.inputs.push_back(job.input);
  for (const Job& job : jobs) {
    plan.outputs.push_back({job.report, "the report of " + job.input, OutputKind::kReport});
  }
  if (options.csvPath) {
    plan.outputs.push_back({*options.csvPath, "the table", OutputKind::kResultsTable});
  }
  if (options.formulasPath) {
    plan.outputs.push_back(
        {*options.formulasPath, "the formulas table", OutputKind::kFormulasTable});
  }
  if (options.samplesPath) {
    plan.outputs.push_back({*options.samplesPath, "the sample table", OutputKind::kSampleTable});
  }
  if (options.methodsPath) {
    plan.outputs.push_back({*options.methodsPath, "the methods text", OutputKind::kMethodsText});
  }
  if (options.saveInputPath && !jobs.empty()) {
    plan.outputs.push_back({*options.saveInputPath, "the converted analyses of " + jobs[0].input,
                            OutputKind::kConvertedInput});
  }
  return jobs;
}

// --save-input: the converted analyses of a table as a text input, written
// aside with the run's other outputs. A text input has no place for a
// table's sds.
void SaveConvertedInput(const AnalysisSource& source, const std::string& path,
                        OutputCommit& commit, const Speaker& speaker) {
  const auto* table = dynamic_cast<const TableSource*>(&source);
  if (table == nullptr) return;
  if (table->Analyses().HasMeasuredSds()) {
    speaker.Warn(path, "the table's sd columns are not in a text input: its report takes the "
                       "error model's sds instead");
  }
  try {
    TextOutput& saved = commit.Start(path);
    WriteTextInput(table->Analyses(), saved);
    saved.Close();
  } catch (IoError& e) {
    e.SetFile(path);
    throw;
  }
}

// A table's garnet and plagioclase spots of each sample, for the sample
// table: the estimate takes the spots, not the analyses paired from them.
void HandSpots(const AnalysisSource& source, int input, SampleCollector& samples) {
  const auto* table = dynamic_cast<const TableSource*>(&source);
  if (table != nullptr) HandTableSpots(table->Analyses(), input, samples);
}

// --methods: the methods text, held for the commit from the start and
// written at the end. Both raise naming its file.
TextOutput& StartMethods(const std::string& path, OutputCommit& commit) {
  try {
    return commit.Start(path);
  } catch (IoError& e) {
    e.SetFile(path);
    throw;
  }
}
void WriteMethods(const std::string& text, TextOutput& methods) {
  try {
    methods.Write(text);
    methods.Close();
  } catch (IoError& e) {
    e.SetFile(methods.Path());
    throw;
  }
}

// The tables of the run: they span all its inputs.
struct Tables {
  ResultsTableWriter results;
  FormulasTableWriter formulas;
  SampleTableWriter samples;
};

// Opens the tables asked for, each held for the commit. Raises naming the
// table that could not be created.
void OpenTables(const RunPlan& options, Tables& tables, OutputCommit& commit) {
  if (options.csvPath) {
    tables.results.Open(*options.csvPath, options.monteCarlo.samples > 0, options.ferricBracket,
                        options.crossCheck);
    commit.Hold(tables.results.Output());
  }
  if (options.formulasPath) {
    tables.formulas.Open(*options.formulasPath);
    commit.Hold(tables.formulas.Output());
  }
  if (options.samplesPath) {
    tables.samples.Open(*options.samplesPath, options.monteCarlo.samples > 0,
                        options.crossCheck);
    commit.Hold(tables.samples.Output());
  }
}

// Every output of the run as written or kept in the outcome, and each
// input's report. `committed`: the outputs renamed into place; one written in
// place (a device) counts as written unless it failed, its bytes having gone
// out as the run went.
void TellOutputs(const OutputCommit& commit, const std::vector<const TextOutput*>& committed,
                 const std::vector<Job>& jobs, JobOutcome& outcome) {
  for (const TextOutput* out : commit.Outputs()) {
    const bool written =
        out->InPlace() ? !out->Failed()
                       : std::find(committed.begin(), committed.end(), out) != committed.end();
    (written ? outcome.written : outcome.kept).push_back(out->Path());
  }
  for (const Job& job : jobs) {
    job.outcome->reportWritten =
        std::find(outcome.written.begin(), outcome.written.end(), job.report) !=
        outcome.written.end();
  }
}

// Runs every job into its report and every analysis into the tables asked
// for, then commits the outputs. Returns whether all went well.
bool RunJobs(const RunPlan& options, const std::vector<Job>& jobs, const Speaker& speaker,
             const JobHooks& hooks, JobOutcome& outcome) {
  // The tables' files are held by the commit: it goes first, abandoning them
  // while they still exist.
  Tables tables;
  OutputCommit commit;
  ResultsTableWriter& table = tables.results;
  FormulasTableWriter& formulas = tables.formulas;
  SampleTableWriter& sampleTable = tables.samples;
  // The outputs that failed themselves end the run: nothing is replaced.
  const auto abandonAll = [&] {
    std::vector<const TextOutput*> all(commit.Outputs().begin(), commit.Outputs().end());
    const std::string kept = KeptList(all);
    commit.AbandonAll();
    TellOutputs(commit, {}, jobs, outcome);
    if (!kept.empty()) speaker.Outputs("no output of the run was replaced: " + kept);
    return false;
  };
  // The methods text is written at the end, as the tables are.
  TextOutput* methods = nullptr;
  try {
    OpenTables(options, tables, commit);
    if (options.methodsPath) methods = &StartMethods(*options.methodsPath, commit);
  } catch (const IoError& e) {
    speaker.Error(e, e.file());
    return abandonAll();
  }
  // --samples: every analysis' part kept by sample, the table written at the
  // end.
  std::unique_ptr<LabelSamplePattern> labels;
  if (options.sampleFromLabel) {
    labels = std::make_unique<LabelSamplePattern>(*options.sampleFromLabel);
  }
  SampleOptions sampleOptions = options.sampleOptions;
  sampleOptions.crossCheck = options.crossCheck;
  SampleCollector samples(labels.get(), options.monteCarlo.samples > 0, options.calibration,
                          sampleOptions);
  // The scratch of the ferric-iron bracket's evaluations, once per run.
  Workspace bracketWorkspace;
  std::unique_ptr<AnalysisResult> bracketScratch;
  if (options.ferricBracket) bracketScratch = std::make_unique<AnalysisResult>();
  InputOptions input;
  input.format = options.format;
  input.table = options.table;
  RunOptions run;
  run.calibration = &options.calibration;
  run.control = hooks.control;
  run.warningOutput = hooks.warningOutput;

  bool ok = true;
  std::string stoppedBy;          // the first input that stopped with an error
  bool outputFailed = false;      // an output failed itself
  std::vector<const TextOutput*> perInput;  // the reports and the converted analyses
  std::vector<bool> measuredSds(jobs.size());  // for the methods text: a table's sd columns
  for (std::size_t jobIndex = 0; jobIndex < jobs.size() && !outputFailed; ++jobIndex) {
    const Job& job = jobs[jobIndex];
    InputOutcome& told = *job.outcome;
    long withoutSample = 0;
    const NoticeReceiver notices = [&](const Notice& n) {
      speaker.Notice(job.input, n);
      if (told.notices.size() < hooks.noticesKept) {
        told.notices.push_back(n);
      } else {
        ++told.noticesLeftOut;
      }
    };
    const RecordReceiver records = [&](const AnalysisRecord& record) {
      ++told.analyses;
      if (sampleTable.IsOpen() && !samples.Add(record, static_cast<int>(jobIndex))) {
        ++withoutSample;
      }
      if (formulas.IsOpen() && formulas.Failure() == nullptr && !formulas.Add(record)) {
        speaker.Error(*formulas.Failure(), formulas.Path());
        ok = false;
      }
      if (table.IsOpen() && table.Failure() == nullptr) {
        FerricBracket bracket;
        if (options.ferricBracket) {
          bracket = EvaluateFerricBracket(record.Input(), options.calibration, bracketWorkspace,
                                          *bracketScratch);
        }
        // The cross-checks with a table's paired garnet and plagioclase, or
        // a text input's xAb alone (its ideal plagioclase).
        std::optional<CrossCheckResult> crossCheck;
        if (options.crossCheck) {
          crossCheck = CrossCheckOf(record.Input(), record.result, record.Origin());
        }
        const CrossCheckResult* checked = crossCheck ? &*crossCheck : nullptr;
        bool written;
        if (options.monteCarlo.samples > 0) {
          // The Monte Carlo streams of an analysis follow from its row in the
          // table.
          const MonteCarloResult mc = RunMonteCarlo(record.result, options.monteCarlo,
                                                    static_cast<std::uint64_t>(table.Rows()));
          written = table.Add(record, &mc, &bracket, checked);
        } else {
          written = table.Add(record, nullptr, &bracket, checked);
        }
        if (!written) {
          speaker.Error(*table.Failure(), table.Path());
          ok = false;
        }
      }
      if (hooks.records) hooks.records(record);
    };
    TextOutput* report = nullptr;
    bool creatingOutput = false;  // an error now is one of an output, not of the input
    try {
      const std::unique_ptr<AnalysisSource> source =
          OpenInput(job.input, input, notices,
                    hooks.control != nullptr ? &hooks.control->cancel : nullptr);
      if (sampleTable.IsOpen()) HandSpots(*source, static_cast<int>(jobIndex), samples);
      if (hooks.opened) hooks.opened(*source, jobIndex);
      if (const auto* t = dynamic_cast<const TableSource*>(source.get())) {
        measuredSds[jobIndex] = t->Analyses().HasMeasuredSds();
      }
      creatingOutput = true;
      if (options.saveInputPath) {
        try {
          SaveConvertedInput(*source, *options.saveInputPath, commit, speaker);
        } catch (...) {
          source->Abandon();
          throw;
        }
        perInput.push_back(commit.Outputs().back());
      }
      try {
        report = &commit.Start(job.report);
      } catch (IoError& e) {
        source->Abandon();
        e.SetFile(job.report);
        throw;
      }
      perInput.push_back(report);
      creatingOutput = false;
      RunCalculation(*source, *report, run, records, notices);
    } catch (const IoError& e) {
      speaker.Error(e, job.input, job.input);
      told.error = e;
      ok = false;
      // A failed input's samples would be short of analyses: none of them.
      samples.Forget(static_cast<int>(jobIndex));
      if (creatingOutput || (report != nullptr && report->Failed())) {
        outputFailed = true;
      } else if (stoppedBy.empty()) {
        stoppedBy = job.input;
      }
    }
    if (table.Failure() != nullptr || formulas.Failure() != nullptr) outputFailed = true;
    if (withoutSample > 0) {
      const bool one = withoutSample == 1;
      speaker.Warn(job.input,
                   std::to_string(withoutSample) + (one ? " analysis belongs" : " analyses belong") +
                       " to no sample" +
                       (!labels ? " (a text input needs --sample-from-label)"
                        : one   ? ": --sample-from-label does not match its label"
                                : ": --sample-from-label does not match their labels"));
    }
  }
  if (outputFailed) return abandonAll();

  // The tables span every input: written only when none stopped.
  std::vector<const TextOutput*> tableOutputs;
  if (stoppedBy.empty()) {
    try {
      if (sampleTable.IsOpen()) sampleTable.WriteAll(samples, options.monteCarlo);
      if (table.IsOpen()) table.Close();
      if (formulas.IsOpen()) formulas.Close();
      if (methods != nullptr) {
        std::vector<InputFacts> facts;
        for (std::size_t k = 0; k < jobs.size(); ++k) {
          facts.push_back(ReadInputFacts(jobs[k].input));
          facts.back().measuredSds = measuredSds[k];
        }
        WriteMethods(MethodsText(options, hooks.frontEnd, PlanSettings(options), facts), *methods);
      }
    } catch (const IoError& e) {
      speaker.Error(e, e.file());
      return abandonAll();
    }
    if (table.Failure() != nullptr) return abandonAll();
    if (formulas.Failure() != nullptr) return abandonAll();
  } else {
    for (TextOutput* out : {&table.Output(), &formulas.Output(), &sampleTable.Output()}) {
      if (!out->Path().empty()) tableOutputs.push_back(out);
    }
    if (!tableOutputs.empty()) {
      speaker.Outputs(std::string(tableOutputs.size() == 1 ? "the table was" : "the tables were") +
                      " not written, as " + stoppedBy + " stopped with an error: " +
                      KeptList(tableOutputs));
    }
    if (methods != nullptr) {
      speaker.Say(JobMessage::Kind::kError, "the methods text was not written, as " + stoppedBy +
                                                " stopped with an error: " + KeptList({methods}));
    }
  }
  if (hooks.keep && !hooks.keep()) throw RunCancelled();
  // What the commit renames into place: every output, or after a stopped
  // input only the reports (and converted analyses).
  std::vector<const TextOutput*> committing;
  for (const TextOutput* out : commit.Outputs()) {
    const bool wanted = stoppedBy.empty() ||
                        std::find(perInput.begin(), perInput.end(), out) != perInput.end();
    if (wanted && out->ReadyToCommit()) committing.push_back(out);
  }
  const OutputCommit::Outcome committed =
      commit.Commit(stoppedBy.empty() ? nullptr : &perInput);
  // A failed rename leaves that output and the ones after it where they were.
  for (const TextOutput* out : committed.kept) {
    committing.erase(std::remove(committing.begin(), committing.end(), out), committing.end());
  }
  TellOutputs(commit, committing, jobs, outcome);
  if (!committed.error.empty()) {
    std::string text = committed.error + "; ";
    if (!committed.replaced.empty()) {
      std::string names;
      for (std::size_t i = 0; i < committed.replaced.size(); ++i) {
        if (i > 0) names += i + 1 == committed.replaced.size() ? " and " : ", ";
        names += committed.replaced[i];
      }
      text += names + (committed.replaced.size() == 1 ? " was" : " were") + " replaced, ";
    }
    text += KeptList(committed.kept);
    speaker.Say(JobMessage::Kind::kError, text);
    return false;
  }
  return ok;
}

}  // namespace

JobOutcome RunJob(const RunPlan& plan, const JobMessageReceiver& say, const JobHooks& hooks) {
  const Speaker speaker(say);
  JobOutcome outcome;
  OutputPlan outputs;
  const std::vector<Job> jobs = PlanJobs(plan, speaker, outputs, outcome);
  outputs.forceHint = hooks.forceHint;
  // Before the run every output still holds what it held.
  const auto nothingWritten = [&](JobStatus status) {
    for (const PlannedOutput& out : outputs.outputs) outcome.kept.push_back(out.path);
    outcome.status = status;
    return outcome;
  };
  const std::vector<OutputRefusal> refusals = OutputRefusals(outputs);
  if (!refusals.empty()) {
    for (const OutputRefusal& r : refusals) speaker.Say(JobMessage::Kind::kError, r.text);
    speaker.Say(JobMessage::Kind::kError, "nothing was written");
    return nothingWritten(kJobRefused);
  }
  if (plan.monteCarlo.samples > 0) {
    // Every sample of an analysis is kept until its percentiles are taken.
    const long samples = plan.monteCarlo.samples;
    const std::string shortfall = MemoryShortfall(
        static_cast<std::uint64_t>(samples) * kMonteCarloBytesPerSample,
        "--monte-carlo " + std::to_string(samples) + " (" +
            std::to_string(kMonteCarloBytesPerSample) + " bytes a sample)");
    if (!shortfall.empty()) {
      speaker.Say(JobMessage::Kind::kError, shortfall + "; nothing was written");
      return nothingWritten(kJobFailed);
    }
  }
  outcome.status = RunJobs(plan, jobs, speaker, hooks, outcome) ? kJobOk : kJobFailed;
  // The outputs of the inputs never reached (an output failed first) were
  // not written either.
  for (const PlannedOutput& out : outputs.outputs) {
    const auto told = [&out](const std::vector<std::string>& list) {
      return std::find(list.begin(), list.end(), out.path) != list.end();
    };
    if (!told(outcome.written) && !told(outcome.kept)) outcome.kept.push_back(out.path);
  }
  return outcome;
}

}  // namespace pelorix
