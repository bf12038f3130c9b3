#include "run/run_job.h"

#include <memory>
#include <string>
#include <vector>

#include "run/formulas_table.h"
#include "run/memory.h"
#include "run/output_check.h"
#include "run/output_plan.h"
#include "run/results_table.h"
#include "run/sample_table.h"
#include "run/table_input.h"

namespace pelorix {

namespace {

struct Job {
  std::string input;
  std::string report;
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
  void Error(const IoError& e, const std::string& file, const std::string& input = {}) const {
    Say(JobMessage::Kind::kError, LocatedMessage(e, file), input);
  }
  void Warn(const std::string& where, const std::string& text) const {
    Say(JobMessage::Kind::kWarning, where + ": warning: " + text);
  }
  void Notice(const std::string& input, const pelorix::Notice& n) const {
    if (!say_) return;
    const std::string where = n.line > 0 ? input + ":" + std::to_string(n.line) : input;
    JobMessage m;
    m.kind = n.Info() ? JobMessage::Kind::kInfo
             : n.kind == NoticeKind::kSiteWarning ? JobMessage::Kind::kSiteWarning
                                                   : JobMessage::Kind::kWarning;
    m.text = n.Info() ? where + ": " + n.text : where + ": warning: " + n.text;
    m.notice = &n;
    m.input = input;
    say_(m);
  }

 private:
  const JobMessageReceiver& say_;
};

// The inputs to run (an input that is itself a report is skipped, and may be
// replaced by a new report) and every output they write, for the check
// before anything is written.
std::vector<Job> PlanJobs(const RunPlan& options, const Speaker& speaker, OutputPlan& plan) {
  std::vector<Job> jobs;
  for (const std::string& input : options.inputs) {
    if (IsPelorixReport(input)) {
      speaker.Warn(input, "skipped: it is a Pelorix report, not a file of analyses");
      continue;
    }
    jobs.push_back({input, options.reportPath ? *options.reportPath : DeriveReportFileName(input)});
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
void SaveConvertedInput(const AnalysisSource& source, const std::string& path,
                        const Speaker& speaker) {
  const auto* table = dynamic_cast<const TableSource*>(&source);
  if (table == nullptr) return;
  if (table->Analyses().HasMeasuredSds()) {
    speaker.Warn(path, "the table's sd columns are not in a text input: its report takes the "
                       "error model's sds instead");
  }
  TextOutput saved;
  try {
    saved.Replace(path);
    WriteTextInput(table->Analyses(), saved);
    saved.Close();
  } catch (IoError& e) {
    saved.Abandon();
    e.SetFile(path);
    throw;
  }
}

// Runs every job into its report and, with --csv, every analysis into the
// results table. Returns whether all went well.
bool RunJobs(const RunPlan& options, const std::vector<Job>& jobs, const Speaker& speaker,
             const JobHooks& hooks) {
  bool ok = true;
  ResultsTableWriter table;
  FormulasTableWriter formulas;
  if (options.csvPath) {
    try {
      table.Open(*options.csvPath, options.monteCarlo.samples > 0, options.ferricBracket);
    } catch (const IoError& e) {
      speaker.Error(e, *options.csvPath);
      return false;
    }
  }
  if (options.formulasPath) {
    try {
      formulas.Open(*options.formulasPath);
    } catch (const IoError& e) {
      speaker.Error(e, *options.formulasPath);
      table.Abandon();
      return false;
    }
  }
  // --samples: every analysis' part kept by sample, the table written at the
  // end.
  std::unique_ptr<LabelSamplePattern> labels;
  if (options.sampleFromLabel) {
    labels = std::make_unique<LabelSamplePattern>(*options.sampleFromLabel);
  }
  SampleCollector samples(labels.get(), options.monteCarlo.samples > 0);
  SampleTableWriter sampleTable;
  if (options.samplesPath) {
    try {
      sampleTable.Open(*options.samplesPath, options.monteCarlo.samples > 0);
    } catch (const IoError& e) {
      speaker.Error(e, *options.samplesPath);
      table.Abandon();
      formulas.Abandon();
      return false;
    }
  }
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

  for (std::size_t jobIndex = 0; jobIndex < jobs.size(); ++jobIndex) {
    const Job& job = jobs[jobIndex];
    long withoutSample = 0;
    const NoticeReceiver notices = [&](const Notice& n) { speaker.Notice(job.input, n); };
    const RecordReceiver records = [&](const AnalysisRecord& record) {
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
        bool written;
        if (options.monteCarlo.samples > 0) {
          // The Monte Carlo streams of an analysis follow from its row in the
          // table.
          const MonteCarloResult mc = RunMonteCarlo(record.result, options.monteCarlo,
                                                    static_cast<std::uint64_t>(table.Rows()));
          written = table.Add(record, &mc, &bracket);
        } else {
          written = table.Add(record, nullptr, &bracket);
        }
        if (!written) {
          // The table failed, not the run: said once, under the table's name.
          speaker.Error(*table.Failure(), table.Path());
          ok = false;
        }
      }
      if (hooks.records) hooks.records(record);
    };
    try {
      const std::unique_ptr<AnalysisSource> source =
          OpenInput(job.input, input, notices,
                    hooks.control != nullptr ? &hooks.control->cancel : nullptr);
      if (options.saveInputPath) SaveConvertedInput(*source, *options.saveInputPath, speaker);
      RunSource(*source, job.report, run, records, notices);
    } catch (const IoError& e) {
      speaker.Error(e, job.input, job.input);
      ok = false;
      // A failed input's samples would be short of analyses: none of them.
      samples.Forget(static_cast<int>(jobIndex));
    }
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
  if (sampleTable.IsOpen()) {
    try {
      sampleTable.WriteAll(samples, options.monteCarlo);
    } catch (const IoError& e) {
      speaker.Error(e, sampleTable.Path());
      ok = false;
    }
  }
  if (table.IsOpen()) {
    try {
      table.Close();
    } catch (const IoError& e) {
      speaker.Error(e, table.Path());
      ok = false;
    }
  }
  if (formulas.IsOpen()) {
    try {
      formulas.Close();
    } catch (const IoError& e) {
      speaker.Error(e, formulas.Path());
      ok = false;
    }
  }
  return ok && table.Failure() == nullptr && formulas.Failure() == nullptr;
}

}  // namespace

JobStatus RunJob(const RunPlan& plan, const JobMessageReceiver& say, const JobHooks& hooks) {
  const Speaker speaker(say);
  OutputPlan outputs;
  const std::vector<Job> jobs = PlanJobs(plan, speaker, outputs);
  outputs.forceHint = hooks.forceHint;
  const std::vector<OutputRefusal> refusals = OutputRefusals(outputs);
  if (!refusals.empty()) {
    for (const OutputRefusal& r : refusals) speaker.Say(JobMessage::Kind::kError, r.text);
    speaker.Say(JobMessage::Kind::kError, "nothing was written");
    return kJobRefused;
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
      return kJobFailed;
    }
  }
  return RunJobs(plan, jobs, speaker, hooks) ? kJobOk : kJobFailed;
}

}  // namespace pelorix
