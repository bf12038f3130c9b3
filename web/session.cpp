/*
 * Runs one input through the batch command's option parser and run job, and keeps per analysis
 * only what the page asks for afterwards. Run fills vectors that share one index, an analysis's
 * position in the run, while measured sds and origins sit in side tables reached by row number.
 * Full results are not stored: the summary, Monte Carlo and cross-check methods rebuild an
 * analysis's input and evaluate it again with the calibration saved by Run. Samples gather in a
 * collector during the run and are combined at the first call of SampleRows, which SampleOf
 * depends on. Each Run begins by discarding the previous run's data.
 */
#include "web/session.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <new>
#include <unordered_map>

#include "report/columns.h"
#include "report/results_columns.h"
#include "report/sample_csv.h"
#include "run/batch_options.h"
#include "run/crosscheck_of.h"
#include "run/input.h"
#include "run/run.h"
#include "run/run_job.h"
#include "run/state.h"
#include "run/table_input.h"
#include "run/wording.h"

namespace pelorix::web {

namespace {

// A message of the job in its batch wording and in the window's.
// (The input skipped as a report is worded by Run, which knows it from the
// job's outcome.)
RunMessage MessageOf(const JobMessage& m, const std::string& input) {
  RunMessage r;
  r.batch = m.text;
  switch (m.kind) {
    case JobMessage::Kind::kWarning: r.kind = RunMessage::Kind::kWarning; break;
    case JobMessage::Kind::kInfo: r.kind = RunMessage::Kind::kInfo; break;
    case JobMessage::Kind::kSiteWarning: r.kind = RunMessage::Kind::kSiteWarning; break;
    case JobMessage::Kind::kError: r.kind = RunMessage::Kind::kError; break;
  }
  // A notice is preferred to an error. With neither, the line stays 0 and both wordings are the
  // job's own text.
  if (m.notice != nullptr) {
    r.line = m.notice->line;
    r.window = WindowNoticeText(*m.notice);
  } else if (m.error != nullptr) {
    r.line = m.error->line();
    // An error that names no input of its own is worded with the run's input.
    r.window = WindowErrorText(*m.error, m.input.empty() ? input : m.input);
  } else {
    r.window = m.text;
  }
  return r;
}

RunMessage ErrorMessage(const std::string& text) {
  RunMessage m;
  m.kind = RunMessage::Kind::kError;
  m.batch = m.window = text;
  return m;
}

RunMessage OutOfMemory() {
  RunMessage m;
  m.kind = RunMessage::Kind::kError;
  m.batch = "out of memory; the outputs not yet closed keep their previous contents";
  m.window = "Out of memory: the browser gave the page no more memory for this run.";
  return m;
}

// The empty path stands for an output that was not asked for, so it never counts as written.
bool Holds(const std::vector<std::string>& paths, const std::string& path) {
  return !path.empty() && std::find(paths.begin(), paths.end(), path) != paths.end();
}

// The flags combine as bits: an analysis both warned and poorly fitted gives 1 + 4 = 5.
std::uint8_t FlagBitsOf(const plot::Flags& f) {
  return static_cast<std::uint8_t>((f.warned ? Session::kWarned : 0) |
                                   (f.extrapolated ? Session::kExtrapolated : 0) |
                                   (f.poorFit ? Session::kPoorFit : 0));
}

}  // namespace

// With 022 a file created as 0666 ends up 0644, where 0777 would leave it 0. The mask belongs to
// the whole process, so it is set before a run creates files.
Session::Session() {
  // Emscripten's file system starts with the file-creation mask 0777, which
  // makes every report created unreadable (TextOutput gives a new file
  // 0666 less the mask); a shell's usual mask instead.
  ::umask(022);
}

RunOutcome Session::Run(const RunRequest& request, const ProgressReceiver& progress) {
  kept_.clear();
  measuredSds_.clear();
  origins_.clear();
  points_.clear();
  flags_.clear();
  samples_.clear();
  crossCov_.clear();
  // collector_ was built with labels_'s raw pointer, so it goes before the pattern it points to.
  collector_.reset();
  labels_.reset();
  sampleKeys_.clear();
  samplesCombined_ = false;
  sampleRows_.clear();
  sampleOf_.clear();
  // clear() keeps the capacity; this asks for the memory back before the next input needs its own.
  kept_.shrink_to_fit();
  measuredSds_.shrink_to_fit();
  origins_.shrink_to_fit();

  RunOutcome outcome;
  const std::string& input = request.input;
  // The page's options, then its outputs and its input, as the batch
  // command reads them.
  std::vector<std::string> args = request.args;
  args.insert(args.end(), {"-o", request.report});
  if (!request.table.empty()) args.insert(args.end(), {"--csv", request.table});
  if (!request.methods.empty()) args.insert(args.end(), {"--methods", request.methods});
  if (!request.samples.empty()) args.insert(args.end(), {"--samples", request.samples});
  if (!request.formulas.empty()) args.insert(args.end(), {"--formulas", request.formulas});
  if (!request.saveInput.empty()) {
    // Only a table has converted analyses: whether the input is one follows
    // from its name and the page's --format, read as the run reads them.
    std::vector<std::string> own = args;
    // This trial parse runs without --save-input, only to learn the format in force; the real
    // parse follows below.
    own.insert(own.end(), {"--", input});
    const BatchCommand asked = ParseBatchOptions(own);
    if (asked.action == BatchCommand::Action::kRun && IsTableInput(input, asked.options.format)) {
      args.insert(args.end(), {"--save-input", request.saveInput});
    }
  }
  args.insert(args.end(), {"--", input});
  const BatchCommand command = ParseBatchOptions(args);
  // A return here leaves the session empty: no analyses, no collector, and no call of progress.
  if (command.action != BatchCommand::Action::kRun) {
    outcome.messages.push_back(ErrorMessage(
        command.error.empty() ? "the page's options ask for no run" : command.error));
    outcome.ok = false;
    return outcome;
  }
  const RunPlan& plan = command.options;
  // Later evaluations use this copy, since the plan ends with this call. Changing it between runs
  // would make Summary disagree with the points kept here.
  calibration_ = plan.calibration;

  // The samples for the Samples view, collected as the batch command's
  // sample table collects them; each analysis's sample by its name and
  // group ("" for none), told apart once they are combined.
  if (plan.sampleFromLabel) labels_ = std::make_unique<LabelSamplePattern>(*plan.sampleFromLabel);
  // With the plans of the draws, for a sample's Monte Carlo check.
  collector_ = std::make_unique<SampleCollector>(labels_.get(), true, plan.calibration,
                                                 plan.sampleOptions);
  SampleCollector& collector = *collector_;
  LabelSamplePattern* labels = labels_.get();

  RunControl control;
  JobHooks hooks;
  hooks.control = &control;
  hooks.frontEnd = kPageName;
  using Clock = std::chrono::steady_clock;
  Clock::time_point lastProgress = Clock::now();
  hooks.records = [&](const AnalysisRecord& record) {
    const AnalysisInput& in = record.Input();
    KeptInput k;
    k.label = in.label;
    // The calculation's arrays count from 1 and the kept ones from 0, hence the shift; InputAt
    // undoes it.
    for (int i = 1; i <= kOxideCount; ++i) k.oxides[i - 1] = in.oxides[i];
    for (int j = 1; j <= kMineralCount; ++j) k.minerals[j - 1] = in.minerals[j];
    KeptSds sds{};
    for (int i = 1; i <= kOxideCount; ++i) {
      if (!in.measuredSd.given[i]) continue;
      sds.sd[i - 1] = in.measuredSd.sd[i];
      // Oxide 3, for example, sets bit 2 and adds 4 to the mask, so a given sd of zero still
      // differs from one not given.
      sds.given = static_cast<std::uint16_t>(sds.given | (1u << (i - 1)));
    }
    if (sds.given != 0) {
      // The size is read before the push, so it is the index the new row will get.
      k.sdRow = static_cast<std::int32_t>(measuredSds_.size());
      measuredSds_.push_back(sds);
    }
    if (const TableOrigin* o = record.Origin()) {
      k.originRow = static_cast<std::int32_t>(origins_.size());
      origins_.push_back(OriginCrossCheckMinerals(*o));
    }
    kept_.push_back(std::move(k));
    const AnalysisSummary summary = Summarize(record.result);
    points_.push_back({summary.crossT, summary.crossP});
    flags_.push_back(FlagBitsOf(plot::AnalysisFlags(summary)));
    const IntersectionUncertainty& u = summary.cross;
    // The order T variance, covariance, P variance is what Ellipse passes on. Standard deviations
    // of 20 and 0.5 are kept as 400 and 0.25.
    crossCov_.push_back({u.crossSdT * u.crossSdT, u.crossCovTP, u.crossSdP * u.crossSdP});
    samples_.push_back(record.Origin() != nullptr ? record.Origin()->sample : std::string());
    std::string key;
    // When the collector does not take the analysis, its key stays empty, and SampleRows then
    // leaves it without a sample.
    if (collector.Add(record, 0)) {
      std::string sample, group;
      if (record.Origin() != nullptr) {
        sample = record.Origin()->sample;
        group = record.Origin()->group;
      } else {
        // labels is null unless the plan has a label pattern, so this branch relies on Add taking
        // an analysis without an origin only when there is one.
        labels->Match(in.label, sample, group);
      }
      // The NUL keeps "AB" with group "C" apart from "A" with group "BC". It also makes the key
      // non-empty even when both names are empty, so an empty key can only mean no sample.
      key = sample + '\0' + group;
    }
    sampleKeys_.push_back(std::move(key));

    // The counts of the control are those of the analyses before this one.
    if (progress && (kept_.size() & 63) == 0) {
      const Clock::time_point now = Clock::now();
      if (now - lastProgress >= std::chrono::milliseconds(100)) {
        lastProgress = now;
        progress(static_cast<long>(kept_.size()), control.bytesRead.load(),
                 control.inputSize.load());
      }
    }
  };
  // What became of the outputs is told by the outcome: the page does not
  // list it among the errors.
  hooks.opened = [&collector](const AnalysisSource& source, std::size_t) {
    // The samples take the table's spots, as the batch command's do.
    if (const auto* table = dynamic_cast<const TableSource*>(&source)) {
      HandTableSpots(table->Analyses(), 0, collector);
    }
  };
  const JobMessageReceiver say = [&](const JobMessage& m) {
    if (!m.aboutOutputs) outcome.messages.push_back(MessageOf(m, input));
  };

  try {
    const JobOutcome job = RunJob(plan, say, hooks);
    outcome.ok = job.status == kJobOk;
    outcome.skipped = !job.inputs.empty() && job.inputs.front().skipped;
    // The skip is the first thing the job says, before any output is begun.
    if (outcome.skipped && !outcome.messages.empty()) {
      outcome.messages.front().window = WindowSkippedText(input);
    }
    outcome.reportWritten = Holds(job.written, request.report);
    outcome.tableWritten = Holds(job.written, request.table);
    outcome.methodsWritten = Holds(job.written, request.methods);
    outcome.samplesWritten = Holds(job.written, request.samples);
    outcome.formulasWritten = Holds(job.written, request.formulas);
    // For a text input --save-input was not passed on, so this stays false even though the request
    // names a path.
    outcome.saveInputWritten = Holds(job.written, request.saveInput);
  } catch (const std::bad_alloc&) {
    // The written flags are set only after RunJob returns, so they all remain false here, while
    // analyses already kept still count below.
    outcome.messages.push_back(OutOfMemory());
    outcome.ok = false;
  }
  outcome.analyses = static_cast<long>(kept_.size());
  // Without the collector SampleCount gives 0 and SampleRows an empty list; the analyses kept
  // before the stop can still be evaluated.
  if (!outcome.ok) {
    collector_.reset();
    sampleKeys_.clear();
  }
  // This last report ignores the 100 ms limit, so the page gets the final counts even of a short
  // run.
  if (progress) progress(outcome.analyses, control.bytesRead.load(), control.inputSize.load());
  return outcome;
}

std::size_t Session::SampleCount() const {
  return collector_ ? collector_->SampleCount() : 0;
}

const std::vector<SampleRow>& Session::SampleRows() {
  // Later calls return the same rows without combining again. With no collector the flag stays
  // unset and the list is empty.
  if (samplesCombined_ || !collector_) return sampleRows_;
  samplesCombined_ = true;
  std::unordered_map<std::string, std::int32_t> position;
  for (std::size_t k = 0; k < collector_->SampleCount(); ++k) {
    sampleRows_.push_back(collector_->Combine(k));
    const SampleRow& row = sampleRows_.back();
    // The key must be built exactly as in Run, or the lookup below finds nothing.
    position.emplace(row.sample + '\0' + row.group, static_cast<std::int32_t>(k));
  }
  // Every analysis starts at -1 and keeps it if its key is empty or matches no combined row.
  sampleOf_.assign(sampleKeys_.size(), -1);
  for (std::size_t i = 0; i < sampleKeys_.size() && !position.empty(); ++i) {
    if (sampleKeys_[i].empty()) continue;
    const auto at = position.find(sampleKeys_[i]);
    if (at != position.end()) sampleOf_[i] = at->second;
  }
  return sampleRows_;
}

// Needs the collector of a run that ended well, and k below SampleCount(). The rows cached by
// SampleRows are left as they are.
SampleRow Session::SampleMonteCarlo(std::size_t k, long samples, std::uint64_t seed,
                                    const MonteCarloProgress& progress) const {
  MonteCarloOptions options;
  options.samples = samples;
  options.seed = seed;
  options.threads = 1;
  options.progress = progress;
  return collector_->Combine(k, &options);
}

std::string Session::SampleTable(const SampleRow& row) {
  // The header and the row test the same condition, so the Monte Carlo columns appear in both or
  // in neither.
  std::string out = SampleCsvHeaderLine(row.monteCarlo.has_value());
  AppendSampleCsvRow(out, row.sample, row.group, row.result,
                     row.monteCarlo ? &*row.monteCarlo : nullptr);
  return out;
}

AnalysisInput Session::InputAt(long index) const {
  // at() throws for an index out of range; a negative one becomes a huge unsigned number and
  // throws too.
  const KeptInput& k = kept_.at(static_cast<std::size_t>(index));
  AnalysisInput in;
  in.label = k.label;
  for (int i = 1; i <= kOxideCount; ++i) in.oxides[i] = k.oxides[i - 1];
  for (int j = 1; j <= kMineralCount; ++j) in.minerals[j] = k.minerals[j - 1];
  if (k.sdRow >= 0) {
    const KeptSds& sds = measuredSds_[static_cast<std::size_t>(k.sdRow)];
    for (int i = 1; i <= kOxideCount; ++i) {
      // Only oxides whose bit is set are filled in; the others keep the state of a fresh
      // AnalysisInput.
      if ((sds.given >> (i - 1)) & 1u) {
        in.measuredSd.given[i] = true;
        in.measuredSd.sd[i] = sds.sd[i - 1];
      }
    }
  }
  return in;
}

AnalysisSummary Session::Summary(long index) const {
  return Summarize(EvaluateAnalysis(InputAt(index), calibration_));
}

MonteCarloResult Session::MonteCarlo(long index, long samples, std::uint64_t seed,
                                     const MonteCarloProgress& progress) const {
  MonteCarloOptions options;
  options.samples = samples;
  options.seed = seed;
  options.threads = 1;
  options.progress = progress;
  // The position in the run is passed along with the seed, so the same index, seed and draw count
  // ask for the same check.
  return RunMonteCarlo(EvaluateAnalysis(InputAt(index), calibration_), options,
                       static_cast<std::uint64_t>(index));
}

std::string Session::MonteCarloTable(long index, const MonteCarloResult& result) {
  std::string out = "analysis";
  AppendColumnNames(out, MonteCarloColumns());
  // Index 0 is written as analysis 1. Each cell then puts its comma in front, as this number
  // already opens the row.
  out += "\r\n" + std::to_string(index + 1);
  for (const Column<MonteCarloResult>& c : MonteCarloColumns()) {
    out.push_back(',');
    AppendCell(out, c, result);
  }
  out += "\r\n";
  return out;
}

plot::Polyline Session::Ellipse(long index) const {
  const auto i = static_cast<std::size_t>(index);
  const std::array<double, 3>& c = crossCov_.at(i);
  return plot::CovarianceEllipse(points_.at(i), c[0], c[1], c[2],
                                 plot::EllipseScale(plot::kEllipseCoverage));
}

CrossCheckResult Session::CrossChecks(long index, AnalysisResult* result) const {
  const AnalysisInput input = InputAt(index);
  const AnalysisResult base = EvaluateAnalysis(input, calibration_);
  // The caller's copy is filled before the cross-checks, from the same evaluation they start from;
  // null means it is not wanted.
  if (result != nullptr) *result = base;
  const KeptInput& k = kept_.at(static_cast<std::size_t>(index));
  // A text input's analysis has no origin row, and the null pointer tells CrossCheckOf that there
  // are no paired minerals.
  if (k.originRow < 0) return CrossCheckOf(input, base, nullptr);
  return CrossCheckOf(input, base, origins_[static_cast<std::size_t>(k.originRow)]);
}

}  // namespace pelorix::web
