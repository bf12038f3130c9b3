// The browser's session with the calculation: one run of an input in the
// module's file system into a report and a results table by the run job, as
// pelorix-batch runs one input, and what the P–T diagram of that run draws,
// from the plot model. Plain C++ (bindings.cpp hands it to JavaScript).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "calc/analysis.h"
#include "calc/calibration.h"
#include "calc/crosscheck.h"
#include "calc/monte_carlo.h"
#include "plot/plot_model.h"
#include "report/origin.h"
#include "run/sample_table.h"

namespace pelorix::web {

// The page as its methods text names the front end of a run.
inline constexpr const char* kPageName = "pelorix (web page)";

// What the page asks for: the paths in the module's file system and the
// page's options as pelorix-batch's option arguments ({"--garnet-mn",
// "dilute"}), read with the batch command's parser, so that they take its
// words and its messages.
struct RunRequest {
  std::string input;
  std::string report;
  std::string table;  // empty: no results table
  std::string methods;  // empty: no methods text
  std::string samples;   // empty: no sample table (--samples)
  std::string formulas;  // empty: no formulas table (--formulas)
  // The converted analyses of a table input (--save-input); empty, or a text
  // input, for none: the page asks for them whatever its input is.
  std::string saveInput;
  std::vector<std::string> args;
};

// A notice or an error of the run in two wordings: as pelorix-batch writes
// it on standard error (without the program's name) and as the window shows
// it.
struct RunMessage {
  enum class Kind { kWarning, kInfo, kSiteWarning, kError };
  Kind kind = Kind::kWarning;
  long line = 0;       // 0 for the whole input
  std::string batch;   // "rock.txt:12: warning: analysis ..."
  std::string window;  // "Line 12: analysis ..."
};

struct RunOutcome {
  bool ok = true;        // pelorix-batch would exit 0
  bool skipped = false;  // the input is itself a report
  long analyses = 0;
  // The outputs in place: the report (also one stopped at an error) and the
  // table (not written when the input stopped with an error).
  bool reportWritten = false, tableWritten = false;
  bool methodsWritten = false;  // the methods text, kept as the table is
  bool samplesWritten = false, formulasWritten = false, saveInputWritten = false;
  std::vector<RunMessage> messages;
};

// Progress of a run: analyses done, bytes of the input read, its size.
using ProgressReceiver = std::function<void(long analyses, long long read, long long size)>;

class Session {
 public:
  Session();

  // Runs request.input into request.report (and request.table) with the
  // options of request.args, keeping what the diagram needs of every
  // analysis. Never raises for the run's own errors: they are messages of the
  // outcome, a wrong option argument among them.
  RunOutcome Run(const RunRequest& request, const ProgressReceiver& progress);

  long Analyses() const { return static_cast<long>(kept_.size()); }
  const std::string& Label(long index) const { return kept_[index].label; }
  // The summary of one analysis, evaluated again from its whole input (its
  // measured sds included) with the run's calibration: the same doubles as
  // the run's own.
  AnalysisSummary Summary(long index) const;

  // The cross-check calibrations of one analysis at their default places, as
  // the batch command's --cross-check columns give them (run/crosscheck_of.h):
  // a table's analysis with its paired garnet and plagioclase, a text
  // input's with its xAb alone. Evaluated again, with `result` its default
  // evaluation (the same doubles as Summary's).
  CrossCheckResult CrossChecks(long index, AnalysisResult* result = nullptr) const;

  // The Monte Carlo check of one analysis with `samples` draws: the numbers
  // of its row of the batch command's results table with --monte-carlo
  // samples --seed seed (its streams follow from its position in the run),
  // on one thread (they do not depend on the number). progress, when given,
  // is told the draws done after each block of them.
  MonteCarloResult MonteCarlo(long index, long samples, std::uint64_t seed,
                              const MonteCarloProgress& progress = {}) const;
  // The check as a table: "analysis" (from 1) and the results table's Monte
  // Carlo columns, their header and one row, formatted as that table
  // formats them.
  static std::string MonteCarloTable(long index, const MonteCarloResult& result);

  // How many samples the run's analyses belong to (a table's by its sample
  // column, a text input's by the label pattern); none when the input
  // stopped.
  std::size_t SampleCount() const;
  // The run's samples, combined as the batch command's --samples combines
  // them, in order of first appearance: combined when first asked for (each
  // sample's estimate evaluates its mean assemblage, which a run need not
  // wait for).
  const std::vector<SampleRow>& SampleRows();
  // The Monte Carlo check of sample k (from 0) with `samples` draws: its row
  // of the batch command's sample table with --monte-carlo samples --seed
  // seed, on one thread, and that row as a sample table (header and row,
  // formatted as that table formats them); progress as MonteCarlo's.
  SampleRow SampleMonteCarlo(std::size_t k, long samples, std::uint64_t seed,
                             const MonteCarloProgress& progress = {}) const;
  static std::string SampleTable(const SampleRow& row);
  // Per analysis its sample in SampleRows(), -1 for none (after SampleRows).
  const std::vector<std::int32_t>& SampleOf() const { return sampleOf_; }

  // Every intersection (°C, kbar) and its flags, for "All analyses".
  const std::vector<plot::Point>& Intersections() const { return points_; }
  const std::vector<std::uint8_t>& FlagBits() const { return flags_; }
  // The samples of a table's analyses ("" for a text input's).
  const std::vector<std::string>& Samples() const { return samples_; }
  // The 95 % ellipse of the intersection of one analysis.
  plot::Polyline Ellipse(long index) const;
  // The intersection's covariance of one analysis: sdT², covTP, sdP².
  const std::array<double, 3>& CrossCovariance(long index) const { return crossCov_.at(index); }

  // Bits of FlagBits().
  static constexpr std::uint8_t kWarned = 1, kExtrapolated = 2, kPoorFit = 4;

 private:
  // An analysis as the run read it: enough to evaluate it again. A table's
  // measured sds are kept apart, for the analyses that have any (a row of
  // measuredSds_), so that an input without them costs nothing more.
  struct KeptInput {
    std::string label;
    std::array<double, kOxideCount> oxides;
    std::array<double, kMineralCount> minerals;
    std::int32_t sdRow = -1;  // -1: no measured sds
    std::int32_t originRow = -1;  // -1: a text input's (no row of origins_)
  };
  struct KeptSds {
    std::array<double, kOxideCount> sd;
    std::uint16_t given = 0;  // bit i - 1: the sd of oxide i is given
  };
  // Analysis `index` as the run read it, its measured sds included.
  AnalysisInput InputAt(long index) const;

  Calibration calibration_ = DefaultCalibration();
  std::vector<KeptInput> kept_;
  std::vector<KeptSds> measuredSds_;
  // What the cross-checks read of a table's analysis: its paired garnet's
  // Mn and iron and its plagioclase's K and Al/Si (OriginCrossCheckMinerals).
  std::vector<CrossCheckMinerals> origins_;
  std::vector<plot::Point> points_;
  std::vector<std::uint8_t> flags_;
  std::vector<std::string> samples_;
  std::vector<std::array<double, 3>> crossCov_;  // sdT², covTP, sdP²
  // The run's samples as collected, each analysis's by its key (sample,
  // NUL, group; "" for none); then combined.
  std::unique_ptr<LabelSamplePattern> labels_;
  std::unique_ptr<SampleCollector> collector_;
  std::vector<std::string> sampleKeys_;
  bool samplesCombined_ = false;
  std::vector<SampleRow> sampleRows_;
  std::vector<std::int32_t> sampleOf_;
};

}  // namespace pelorix::web
