/*
 * Hands out analyses held in memory one by one, in the order given.
 */
#include "run/source.h"

#include <utility>

namespace pelorix {

MemorySource::MemorySource(std::string name, std::vector<AnalysisInput> analyses,
                           std::vector<long> lines)
    : name_(std::move(name)), analyses_(std::move(analyses)), lines_(std::move(lines)) {}

bool MemorySource::Next(SourceAnalysis& next) {
  if (next_ >= analyses_.size()) return false;
  next.input = analyses_[next_];
  // With lines {7}, the first analysis gets 7 and the second 2.
  next.line = next_ < lines_.size() ? lines_[next_] : static_cast<long>(next_ + 1);
  next.fromTable = false;
  ++next_;
  return true;
}

}  // namespace pelorix
