/*
 * Gathers a run's analyses by sample and group and writes one table row for each sample gathered.
 * A table's garnet and plagioclase spots are handed over first and wait in pending_; Add then
 * finds an analysis' sample, takes over the waiting spots and keeps the hornblende, garnet and
 * plagioclase spots not met before. Spots must therefore be handed over before the first Add of
 * their input. Beside each list of spots runs a list of the inputs they came from, and Forget
 * relies on it to take a failed input out again. Combine turns a gathered sample into its
 * estimate, which SampleTableWriter writes under the header its Open wrote.
 */
#include "run/sample_table.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <cstring>
#include <stdexcept>

#include "report/sample_csv.h"
#include "run/pattern.h"

namespace pelorix {

// The pattern's groups, in this order.
constexpr std::size_t kSampleGroup = 0, kGroupGroup = 1;

// Compiles the pattern only to see whether it can be used: the constructor's exception text
// becomes the answer, and an empty string means that a LabelSamplePattern can be made from it.
std::string LabelSamplePattern::Check(const std::string& pattern) {
  try {
    const LabelSamplePattern compiled(pattern);
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  return {};
}

struct LabelSamplePattern::Compiled {
  explicit Compiled(const std::string& pattern)
      : pattern(pattern, {"sample", "group"}, UserPattern::Extent::kPart) {}
  UserPattern pattern;
};

LabelSamplePattern::LabelSamplePattern(const std::string& pattern)
    : compiled_(std::make_unique<Compiled>(pattern)) {
  // Only the sample group is required. A pattern without a group named "group" is accepted.
  if (!compiled_->pattern.HasGroup(kSampleGroup)) {
    throw std::invalid_argument("needs a named group (?<sample>...)");
  }
}

LabelSamplePattern::~LabelSamplePattern() = default;

// Sample and group are assigned only on success, so a caller's strings keep their old contents
// when this returns false. A match in which the sample group took no part, as in one branch of an
// alternation, counts as no match.
bool LabelSamplePattern::Match(std::string_view label, std::string& sample,
                               std::string& group) const {
  std::vector<UserPattern::Group> groups;
  if (!compiled_->pattern.Match(label, groups)) return false;
  if (!groups[kSampleGroup].matched) return false;
  sample = std::string(groups[kSampleGroup].text);
  group = std::string(groups[kGroupGroup].text);
  return true;
}

// The label pattern is held by pointer and may be null, when only analyses with a table origin
// find a sample. It must outlive the collector.
SampleCollector::SampleCollector(const LabelSamplePattern* labels, bool drawPlans,
                                 const Calibration& calibration, const SampleOptions& options)
    : labels_(labels), drawPlans_(drawPlans), calibration_(calibration), options_(options) {}

namespace {

// Values equal within a relative 1e-9: the same spot.
bool Same(double a, double b) {
  // The first comparison settles two zeros and equal infinities, whose difference would be NaN.
  // Around 50 the tolerance is 5e-8: 50 and 50.00000004 are the same, 50 and 50.0000001 are not. A
  // NaN equals nothing, itself included.
  return a == b || std::fabs(a - b) <= 1e-9 * std::max(std::fabs(a), std::fabs(b));
}

// The bucket of values by their sum's logarithm in steps of 1e-8: values
// equal within a relative 1e-9 each have sums within that, so that a spot
// equal to x lies in x's bucket or a neighbour.
template <class Values>
std::int64_t Bucket(const Values& x) {
  double sum = 0;
  for (double v : x) sum += std::fabs(v);
  // Written as a negation so that a NaN sum is caught too. For a sum of 100 the logarithm
  // 4.60517018599 gives bucket 460517018; a relative change of 1e-9 moves it by a tenth of a step,
  // so it crosses at most one boundary.
  if (!(sum > 0) || !std::isfinite(sum)) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(std::floor(std::log(sum) / 1e-8));
}

// The index of a spot equal to x by Same in every value, or -1; buckets
// holds the spots by Bucket.
template <class T, class Values>
int FindSame(const std::vector<T>& spots, const Values& x, const Values& (*values)(const T&),
             const std::unordered_multimap<std::int64_t, int>& buckets) {
  const std::int64_t centre = Bucket(x);
  // The bucket of sums that are zero or not finite is the lowest value: it
  // has no neighbours (and centre - 1 would overflow).
  const std::int64_t reach = centre == std::numeric_limits<std::int64_t>::min() ? 0 : 1;
  for (std::int64_t b = centre - reach; b <= centre + reach; ++b) {
    const auto [first, last] = buckets.equal_range(b);
    for (auto it = first; it != last; ++it) {
      // A shared bucket only means similar sums: (1, 2, 3) and (3, 2, 1) fall together. Every
      // value is therefore compared before the spot counts as found.
      const Values& y = values(spots[static_cast<std::size_t>(it->second)]);
      bool same = true;
      for (std::size_t k = 0; k < x.size() && same; ++k) same = Same(x[k], y[k]);
      if (same) return it->second;
    }
  }
  return -1;
}

const std::array<double, kOxideCount>& OxidesOf(const HornblendeSpot& h) { return h.oxides; }
const GarnetSpot& GarnetOf(const GarnetSpot& g) { return g; }
const std::array<double, 1>& ValueOf(const std::array<double, 1>& x) { return x; }

// The start of a pending_ key. The closing NUL keeps input 1 from being a prefix of input 12,
// which Forget needs when it erases by prefix.
std::string InputKey(int input) {
  std::string key = std::to_string(input);
  key += '\0';
  return key;
}

}  // namespace

void SampleCollector::AddMineralSpots(int input, const std::string& sample,
                                      const std::string& group, TableAnalyses::UnitSpots spots) {
  // A second handover for the same input, sample and group replaces the first; nothing is merged
  // here.
  pending_[InputKey(input) + sample + '\0' + group] = std::move(spots);
}

void SampleCollector::AddMineralSpots(int input, const std::string& sample,
                                      const std::string& group, std::vector<GarnetSpot> garnets,
                                      std::vector<double> plagioclases) {
  TableAnalyses::UnitSpots spots;
  spots.garnets = std::move(garnets);
  spots.plagioclases = std::move(plagioclases);
  AddMineralSpots(input, sample, group, std::move(spots));
}

namespace {

void AddOxides(MineralOxideSum& to, const MineralOxideSum& from) {
  for (int k = 0; k < kOxideCount; ++k) to.sum[k] += from.sum[k];
  to.count += from.count;
}

}  // namespace

// Returns false, with nothing stored, when the analysis has no table origin and its label gives no
// sample. Otherwise the sample is created on first sight, and a repeated spot is left out while
// the call still returns true.
bool SampleCollector::Add(int input, const AnalysisInput& analysis,
                          const AnalysisResult& result, const TableOrigin* origin) {
  if (origin != nullptr) {
    sample_ = origin->sample;
    group_ = origin->group;
  } else if (labels_ == nullptr || !labels_->Match(result.label, sample_, group_)) {
    return false;
  }
  // The NUL keeps the two names apart: sample "ab" with group "c" and sample "a" with group "bc"
  // would otherwise share a key.
  key_ = sample_;
  key_ += '\0';
  key_ += group_;
  // The size before the insertion is the position a new sample is about to take, so samples stay
  // in the order they were first met.
  auto [at, added] = index_.try_emplace(key_, samples_.size());
  if (added) {
    samples_.emplace_back();
    samples_.back().sample = sample_;
    samples_.back().group = group_;
  }
  Sample& s = samples_[at->second];
  // The table's garnet and plagioclase spots of this sample, once per input.
  if (std::find(s.tableInputs.begin(), s.tableInputs.end(), input) == s.tableInputs.end()) {
    const auto spots = pending_.find(InputKey(input) + key_);
    if (spots != pending_.end()) {
      s.tableInputs.push_back(input);
      for (const GarnetSpot& g : spots->second.garnets) {
        s.spots.garnet.push_back(g);
        s.garnetInput.push_back(input);
      }
      for (double x : spots->second.plagioclases) {
        s.spots.plagioclase.push_back(x);
        s.plagioclaseInput.push_back(input);
      }
      AddOxides(s.spots.garnetOxides, spots->second.garnetOxides);
      AddOxides(s.spots.plagioclaseOxides, spots->second.plagioclaseOxides);
      // The garnet settings come from the latest input that brought garnet oxides; one without
      // them leaves the earlier settings alone.
      if (spots->second.garnetOxides.count > 0) {
        s.spots.garnetFerric = spots->second.garnetFerric;
        s.spots.garnetMn = spots->second.garnetMn;
      }
      // Kept for each input, in step with tableInputs, so that Forget can build the sums again
      // without one of them.
      s.tableOxides.emplace_back(spots->second.garnetOxides, spots->second.plagioclaseOxides);
      pending_.erase(spots);
    }
  }
  // The hornblende spot: a table's by its row, others by their oxides.
  std::uint32_t row = 0;
  const std::string* rowText = origin != nullptr ? &origin->amphiboleRow : nullptr;
  // The digits must run to the end of the text: a row given as "12a" stops the parse early, and
  // the spot is then told apart by its oxides.
  const bool byRow = rowText != nullptr && !rowText->empty() &&
                     std::from_chars(rowText->data(), rowText->data() + rowText->size(), row).ptr ==
                         rowText->data() + rowText->size();
  bool known;
  if (byRow) {
    // The input fills the upper 32 bits and the row the lower: input 2, row 15 becomes 8589934607.
    // The same row number in two inputs thus stays two spots.
    known = !s.rows.insert(static_cast<std::uint64_t>(static_cast<std::uint32_t>(input)) << 32 | row)
                 .second;
  } else {
    std::array<double, kOxideCount> oxides;
    // The analysis counts its oxides from 1, the spot from 0.
    for (int k = 1; k <= kOxideCount; ++k) oxides[k - 1] = analysis.oxides[k];
    known = FindSame(s.spots.hornblende, oxides, &OxidesOf, s.hornblendeBuckets) >= 0;
    if (!known) {
      // The index is taken before the spot is appended below, so the current size is the place it
      // will have.
      s.hornblendeBuckets.emplace(Bucket(oxides), static_cast<int>(s.spots.hornblende.size()));
    }
  }
  if (!known) {
    s.spots.hornblende.push_back(MakeHornblendeSpot(analysis, result));
    s.hornblendeInput.push_back(input);
  }
  // Without the table's spots, the analyses' distinct minerals.
  const bool fromTable =
      std::find(s.tableInputs.begin(), s.tableInputs.end(), input) != s.tableInputs.end();
  // Once an input's table spots are in, the minerals paired into its analyses are ignored; adding
  // them as well would count the same spots again.
  if (!fromTable) {
    const GarnetSpot g{analysis.minerals[1], analysis.minerals[2], analysis.minerals[3]};
    if (FindSame(s.spots.garnet, g, &GarnetOf, s.garnetBuckets) < 0) {
      s.garnetBuckets.emplace(Bucket(g), static_cast<int>(s.spots.garnet.size()));
      s.spots.garnet.push_back(g);
      s.garnetInput.push_back(input);
    }
    const std::array<double, 1> x{analysis.minerals[4]};
    if (FindSame(s.plagioclaseValues, x, &ValueOf, s.plagioclaseBuckets) < 0) {
      // These indexes point into plagioclaseValues, not into spots.plagioclase, which may be
      // longer as a table's spots are appended only there.
      s.plagioclaseBuckets.emplace(Bucket(x), static_cast<int>(s.plagioclaseValues.size()));
      s.plagioclaseValues.push_back(x);
      s.spots.plagioclase.push_back(x[0]);
      s.plagioclaseInput.push_back(input);
    }
  }
  return true;
}

bool SampleCollector::Add(const AnalysisRecord& record, int input) {
  return Add(input, record.Input(), record.result, record.Origin());
}

namespace {

// Keeps the items whose input is not `input`.
template <class T>
void Drop(std::vector<T>& items, std::vector<int>& inputs, int input) {
  // Closes the gaps in place and keeps the order; both lists must have the same length. With
  // inputs 0, 1, 0 and input 1 dropped, the third item moves to the second place.
  std::size_t to = 0;
  for (std::size_t k = 0; k < items.size(); ++k) {
    if (inputs[k] == input) continue;
    items[to] = items[k];
    inputs[to] = inputs[k];
    ++to;
  }
  items.resize(to);
  inputs.resize(to);
}

}  // namespace

// Takes out what an input brought, including spots still waiting. A spot is marked with the input
// that first brought it, so one already known from an earlier input stays. Samples left without
// hornblende disappear and later ones move up, so positions held from before are no longer valid.
void SampleCollector::Forget(int input) {
  std::vector<Sample> kept;
  index_.clear();
  for (Sample& s : samples_) {
    Drop(s.spots.hornblende, s.hornblendeInput, input);
    Drop(s.spots.garnet, s.garnetInput, input);
    Drop(s.spots.plagioclase, s.plagioclaseInput, input);
    if (s.spots.hornblende.empty()) continue;
    // The rows and buckets name spots by their index: built again.
    s.rows.clear();
    s.hornblendeBuckets.clear();
    s.garnetBuckets.clear();
    s.plagioclaseBuckets.clear();
    s.plagioclaseValues.clear();
    for (std::size_t k = 0; k < s.spots.hornblende.size(); ++k) {
      s.hornblendeBuckets.emplace(Bucket(s.spots.hornblende[k].oxides), static_cast<int>(k));
    }
    for (std::size_t k = 0; k < s.spots.garnet.size(); ++k) {
      s.garnetBuckets.emplace(Bucket(s.spots.garnet[k]), static_cast<int>(k));
    }
    for (std::size_t k = 0; k < s.spots.plagioclase.size(); ++k) {
      const std::array<double, 1> x{s.spots.plagioclase[k]};
      s.plagioclaseBuckets.emplace(Bucket(x), static_cast<int>(k));
      s.plagioclaseValues.push_back(x);
    }
    // The oxide sums again from the inputs kept, in their order.
    s.spots.garnetOxides = s.spots.plagioclaseOxides = {};
    std::size_t to = 0;
    for (std::size_t k = 0; k < s.tableInputs.size(); ++k) {
      if (s.tableInputs[k] == input) continue;
      AddOxides(s.spots.garnetOxides, s.tableOxides[k].first);
      AddOxides(s.spots.plagioclaseOxides, s.tableOxides[k].second);
      s.tableInputs[to] = s.tableInputs[k];
      s.tableOxides[to] = s.tableOxides[k];
      ++to;
    }
    s.tableInputs.resize(to);
    s.tableOxides.resize(to);
    // The key must have the form Add builds, or later analyses would open a second sample of the
    // same name. It is made before the sample is moved from.
    index_.emplace(s.sample + '\0' + s.group, kept.size());
    kept.push_back(std::move(s));
  }
  samples_ = std::move(kept);
  const std::string prefix = InputKey(input);
  for (auto it = pending_.begin(); it != pending_.end();) {
    it = it->first.rfind(prefix, 0) == 0 ? pending_.erase(it) : std::next(it);
  }
}

// The position k must be below SampleCount and is not checked. It is also passed to the Monte
// Carlo estimate, which runs only if the collector was made with drawPlans and samples are asked
// for.
SampleRow SampleCollector::Combine(std::size_t k, const MonteCarloOptions* monteCarlo) const {
  const Sample& s = samples_[k];
  SampleRow row;
  row.sample = s.sample;
  row.group = s.group;
  if (monteCarlo != nullptr && monteCarlo->samples > 0 && drawPlans_) {
    SampleMonteCarloResult mc;
    row.result = EstimateSample(s.spots, calibration_, options_, monteCarlo,
                                static_cast<std::uint64_t>(k), &mc);
    row.monteCarlo = mc;
  } else {
    row.result = EstimateSample(s.spots, calibration_, options_);
  }
  return row;
}

void HandTableSpots(const TableAnalyses& t, int input, SampleCollector& collector) {
  for (std::size_t u = 0; u < t.unitSpots_.size() && u < t.units_.size(); ++u) {
    const TableAnalyses::UnitSpots& spots = t.unitSpots_[u];
    // A unit with neither kind of spot is not handed over, so Add falls back on the distinct
    // minerals of its analyses.
    if (spots.garnets.empty() && spots.plagioclases.empty()) continue;
    collector.AddMineralSpots(input, t.units_[u].sample, t.units_[u].group, spots);
  }
}

// Gathers a single table without a run. It uses input number 0 throughout, so a collector that
// already holds an input 0 would take both for one.
void CollectTableSamples(const std::string& path, const TableOptions& options,
                         const Calibration& calibration, SampleCollector& collector) {
  TableSource source(path, options);
  HandTableSpots(source.Analyses(), 0, collector);
  SourceAnalysis a;
  Workspace workspace;
  auto result = std::make_unique<AnalysisResult>();
  while (source.Next(a)) {
    EvaluateAnalysis(a.input, calibration, workspace, *result);
    collector.Add(0, a.input, *result, a.fromTable ? &a.origin : nullptr);
  }
}

// Writes the header at once, so a file that cannot be created is known before any row is computed.
// The two flags are kept because the rows must have the header's columns.
void SampleTableWriter::Open(const std::string& path, bool monteCarlo, bool crossCheck) {
  path_ = path;
  monteCarlo_ = monteCarlo;
  crossCheck_ = crossCheck;
  try {
    out_.Replace(path);
    out_.Write(SampleCsvHeaderLine(monteCarlo, crossCheck));
  } catch (IoError& e) {
    out_.Abandon();
    e.SetFile(path);
    throw;
  }
}

void SampleTableWriter::WriteAll(const SampleCollector& collector,
                                 const MonteCarloOptions& monteCarlo) {
  std::string text;
  try {
    for (std::size_t k = 0; k < collector.SampleCount(); ++k) {
      const SampleRow row = collector.Combine(k, monteCarlo_ ? &monteCarlo : nullptr);
      text.clear();
      AppendSampleCsvRow(text, row.sample, row.group, row.result,
                         row.monteCarlo ? &*row.monteCarlo : nullptr, crossCheck_);
      out_.Write(text);
    }
    // Closing belongs inside the try: buffered output may fail only here, and the file must then
    // be abandoned as after a failed write.
    out_.Close();
  } catch (IoError& e) {
    out_.Abandon();
    e.SetFile(path_);
    throw;
  } catch (...) {
    // Errors other than IoError abandon the file too, but pass on unchanged as they have no file
    // name to set.
    out_.Abandon();
    throw;
  }
}

}  // namespace pelorix
