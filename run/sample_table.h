// Results per sample: the collection of each analysis' part by sample and
// group as the run loop hands over its records, their combination
// (calc/samples.h), and the sample table as a file, written aside and
// renamed into place as the results table is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <array>
#include <vector>

#include "calc/analysis.h"
#include "calc/calibration.h"
#include "calc/monte_carlo.h"
#include "calc/samples.h"
#include "report/origin.h"
#include "run/io_error.h"
#include "run/run.h"
#include "run/table_input.h"
#include "run/textfile.h"

namespace pelorix {

// The sample of a text input's analysis, from its label: a regular
// expression (run/pattern.h) with a named group (?<sample>...) and,
// optionally, (?<group>...), searched for in the label.
class LabelSamplePattern {
 public:
  // What is wrong with a pattern, for a usage error; empty when it can be used.
  static std::string Check(const std::string& pattern);
  // A pattern that Check accepts (otherwise it raises std::invalid_argument).
  explicit LabelSamplePattern(const std::string& pattern);
  ~LabelSamplePattern();

  // The label's sample and group; false when the pattern does not match it
  // (or its sample group takes no part in the match).
  bool Match(std::string_view label, std::string& sample, std::string& group) const;

 private:
  // The compiled expression (RE2, kept out of this header).
  struct Compiled;
  std::unique_ptr<Compiled> compiled_;
};

// One sample's row of the sample table.
struct SampleRow {
  std::string sample, group;
  SampleResult result;
  std::optional<SampleMonteCarloResult> monteCarlo;
};

// Collects the spots of a run by sample and group. A table's analysis
// belongs to the sample and group of its origin; a text input's (or one in
// memory without an origin) to those its label gives by the pattern, and to
// none without a pattern. A sample's hornblende spots are its analyses'
// distinct amphiboles: a table's by their row, others by their oxides
// (equal within a relative 1e-9: one spot). Its garnet and plagioclase spots
// are those the table hands over for it (AddMineralSpots), or else its
// analyses' distinct garnet and plagioclase values by the same rule. The
// estimate (calc/samples.h) therefore does not depend on the pairing.
class SampleCollector {
 public:
  // drawPlans: with --monte-carlo (Combine draws only then).
  explicit SampleCollector(const LabelSamplePattern* labels = nullptr, bool drawPlans = false,
                           const Calibration& calibration = DefaultCalibration(),
                           const SampleOptions& options = {});

  // The garnet spots (xMg, xCa, xFe) and plagioclase spots (xAb) that the
  // table of input number `input` pairs for a sample, each recalculated
  // alone, with the sums of their oxides; taken when the sample's first
  // analysis of that input comes. The sample's mean garnet and plagioclase
  // are its spots' mean oxides recalculated once when every spot of the
  // phase came with its oxides (over all its inputs), the mean of the
  // fractions otherwise.
  void AddMineralSpots(int input, const std::string& sample, const std::string& group,
                       TableAnalyses::UnitSpots spots);
  // Spots without their oxides.
  void AddMineralSpots(int input, const std::string& sample, const std::string& group,
                       std::vector<GarnetSpot> garnets, std::vector<double> plagioclases);

  // Adds one analysis of input number `input` (any number that names the
  // input, for Forget); false when it belongs to no sample.
  bool Add(int input, const AnalysisInput& analysis, const AnalysisResult& result,
           const TableOrigin* origin);
  bool Add(const AnalysisRecord& record, int input);

  // Drops every spot of input number `input` (an input that failed), and
  // the samples left without analyses.
  void Forget(int input);

  std::size_t SampleCount() const { return samples_.size(); }

  // The row of sample k (in order of first appearance, from 0), estimated;
  // with monteCarlo (samples > 0) also its Monte Carlo, whose streams follow
  // from the seed and k.
  SampleRow Combine(std::size_t k, const MonteCarloOptions* monteCarlo = nullptr) const;

 private:
  struct Sample {
    std::string sample, group;
    SampleSpots spots;
    // The input of each spot, for Forget.
    std::vector<int> hornblendeInput, garnetInput, plagioclaseInput;
    std::unordered_set<std::uint64_t> rows;  // input << 32 | amphibole row, of the spots
    // The spots told apart by their values, by the bucket of their sum.
    std::unordered_multimap<std::int64_t, int> hornblendeBuckets, garnetBuckets,
        plagioclaseBuckets;
    std::vector<std::array<double, 1>> plagioclaseValues;
    std::vector<int> tableInputs;  // the inputs whose mineral spots were taken
    // The oxide sums of each of those inputs, for Forget.
    std::vector<std::pair<MineralOxideSum, MineralOxideSum>> tableOxides;
  };
  using Pending = TableAnalyses::UnitSpots;
  const LabelSamplePattern* labels_;
  bool drawPlans_;
  Calibration calibration_;
  SampleOptions options_;
  std::vector<Sample> samples_;
  std::unordered_map<std::string, std::size_t> index_;  // sample '\0' group -> position
  std::unordered_map<std::string, Pending> pending_;    // input '\0' sample '\0' group
  std::string sample_, group_, key_;                    // scratch
};

// A table's garnet and plagioclase spots of each sample, handed to the
// collector for input number `input`.
void HandTableSpots(const TableAnalyses& table, int input, SampleCollector& collector);

// The samples of one table input as a run of it with --samples collects
// them: the table read with options, its spots handed over, each analysis
// evaluated with calibration and added as input 0. Raises what reading the
// table raises.
void CollectTableSamples(const std::string& path, const TableOptions& options,
                         const Calibration& calibration, SampleCollector& collector);

// The sample table as a file: the header, then one row per sample.
class SampleTableWriter {
 public:
  // Starts the table at path (a replacement of what is there) with its
  // header, with the Monte Carlo and the cross-check columns when asked
  // for; raises when it cannot be created.
  void Open(const std::string& path, bool monteCarlo = false, bool crossCheck = false);
  bool IsOpen() const { return out_.IsOpen(); }
  const std::string& Path() const { return path_; }
  // The file itself, for a commit of the run's outputs together.
  TextOutput& Output() { return out_; }

  // Writes every sample of collector (combined, with monteCarlo when the
  // table has its columns) and ends the table. Raises on a failed write or
  // close; the previous file then stays as it was.
  void WriteAll(const SampleCollector& collector, const MonteCarloOptions& monteCarlo);
  // Ends the table without keeping it.
  void Abandon() noexcept { out_.Abandon(); }

 private:
  TextOutput out_;
  std::string path_;
  bool monteCarlo_ = false;
  bool crossCheck_ = false;
};

}  // namespace pelorix
