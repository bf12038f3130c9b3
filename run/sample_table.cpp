#include "run/sample_table.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "report/sample_csv.h"
#include "run/pattern.h"

namespace pelorix {

// The pattern's groups, in this order.
constexpr std::size_t kSampleGroup = 0, kGroupGroup = 1;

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
  if (!compiled_->pattern.HasGroup(kSampleGroup)) {
    throw std::invalid_argument("needs a named group (?<sample>...)");
  }
}

LabelSamplePattern::~LabelSamplePattern() = default;

bool LabelSamplePattern::Match(std::string_view label, std::string& sample,
                               std::string& group) const {
  std::vector<UserPattern::Group> groups;
  if (!compiled_->pattern.Match(label, groups)) return false;
  if (!groups[kSampleGroup].matched) return false;
  sample = std::string(groups[kSampleGroup].text);
  group = std::string(groups[kGroupGroup].text);
  return true;
}

SampleCollector::SampleCollector(const LabelSamplePattern* labels, bool drawPlans)
    : labels_(labels), drawPlans_(drawPlans) {}

namespace {

// A key of the bits of doubles: the same key for the same bits.
void AppendBits(std::string& key, double x) {
  char bytes[sizeof x];
  std::memcpy(bytes, &x, sizeof x);
  key.append(bytes, sizeof x);
}

int Number(std::unordered_map<std::string, int>& numbers, const std::string& key) {
  return numbers.try_emplace(key, static_cast<int>(numbers.size())).first->second;
}

}  // namespace

bool SampleCollector::Add(std::string_view inputName, int input, const AnalysisResult& result,
                          const TableOrigin* origin) {
  if (origin != nullptr) {
    sample_ = origin->sample;
    group_ = origin->group;
  } else if (labels_ == nullptr || !labels_->Match(result.label, sample_, group_)) {
    return false;
  }
  key_ = sample_;
  key_ += '\0';
  key_ += group_;
  auto [at, added] = index_.try_emplace(key_, samples_.size());
  if (added) {
    samples_.emplace_back();
    samples_.back().sample = sample_;
    samples_.back().group = group_;
    samples_.back().constants = ConstantsOf(result);
  }
  Sample& s = samples_[at->second];
  SampleMember member = MakeSampleMember(result);
  // The same spots of one input, or the same values: one mineral.
  auto spots = [&](const std::string& rows) {
    key_.assign(inputName);
    key_ += '\0';
    key_ += rows;
  };
  if (origin != nullptr && !origin->garnetRows.empty()) {
    spots(origin->garnetRows);
  } else {
    key_.assign(1, '\1');
    for (int k = kXMgGt; k <= kXFeGt; ++k) AppendBits(key_, result.minerals[k - kOxideCount]);
  }
  member.garnet = Number(s.garnets, key_);
  if (origin != nullptr && !origin->plagioclaseRows.empty()) {
    spots(origin->plagioclaseRows);
  } else {
    key_.assign(1, '\1');
    AppendBits(key_, result.minerals[kXAb - kOxideCount]);
  }
  member.plagioclase = Number(s.plagioclases, key_);
  s.members.push_back(member);
  s.inputs.push_back(input);
  if (drawPlans_) s.plans.push_back(MakeSampleDrawPlan(result));
  return true;
}

bool SampleCollector::Add(const AnalysisRecord& record, int input) {
  return Add(record.inputName, input, record.result, record.Origin());
}

void SampleCollector::Forget(int input) {
  std::vector<Sample> kept;
  index_.clear();
  for (Sample& s : samples_) {
    std::size_t to = 0;
    for (std::size_t k = 0; k < s.members.size(); ++k) {
      if (s.inputs[k] == input) continue;
      s.members[to] = s.members[k];
      s.inputs[to] = s.inputs[k];
      if (drawPlans_) s.plans[to] = s.plans[k];
      ++to;
    }
    if (to == 0) continue;
    s.members.resize(to);
    s.inputs.resize(to);
    if (drawPlans_) s.plans.resize(to);
    index_.emplace(s.sample + '\0' + s.group, kept.size());
    kept.push_back(std::move(s));
  }
  samples_ = std::move(kept);
}

SampleRow SampleCollector::Combine(std::size_t k, const MonteCarloOptions* monteCarlo) const {
  const Sample& s = samples_[k];
  SampleRow row;
  row.sample = s.sample;
  row.group = s.group;
  row.result = CombineSample(s.members, s.constants);
  if (monteCarlo != nullptr && monteCarlo->samples > 0 && drawPlans_) {
    row.monteCarlo = RunSampleMonteCarlo(s.members, s.plans, s.constants, row.result,
                                         *monteCarlo, static_cast<std::uint64_t>(k));
  }
  return row;
}

void SampleTableWriter::Open(const std::string& path, bool monteCarlo) {
  path_ = path;
  monteCarlo_ = monteCarlo;
  try {
    out_.Replace(path);
    out_.Write(SampleCsvHeader(monteCarlo));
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
                         row.monteCarlo ? &*row.monteCarlo : nullptr);
      out_.Write(text);
    }
    out_.Close();
  } catch (IoError& e) {
    out_.Abandon();
    e.SetFile(path_);
    throw;
  } catch (...) {
    out_.Abandon();
    throw;
  }
}

}  // namespace pelorix
