// Where the analyses of a run come from: a text input, a microprobe table or
// analyses in memory. The run loop (run/run.h) takes any of them; OpenInput
// (run/input.h) opens a file as the right one.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include "calc/analysis.h"
#include "report/origin.h"
#include "run/notice.h"

namespace pelorix {

// One analysis as its source gives it.
struct SourceAnalysis {
  AnalysisInput input;
  long line = 0;           // the label's line in a text input, the amphibole's row in a table
  bool fromTable = false;  // origin holds the table's sample, group and rows
  TableOrigin origin;
};

class AnalysisSource {
 public:
  virtual ~AnalysisSource() = default;

  // The input's name in messages and in the results table.
  virtual const std::string& Name() const = 0;
  // Reads what stands before the first analysis (a text input's header);
  // notices go to `notices`. Called once, after the report was created.
  virtual void Start(const NoticeReceiver& notices) { (void)notices; }
  // The next analysis into `next`; false at the end of the input.
  virtual bool Next(SourceAnalysis& next) = 0;
  // Closes the input; a failing close raises.
  virtual void Finish() {}
  // Closes the input after a failure; raises nothing.
  virtual void Abandon() noexcept {}

  // The flag that stops the reading (RunCancelled) where it may wait, as a
  // read from a pipe does.
  virtual void SetCancel(const std::atomic<bool>* cancel) { (void)cancel; }

  // Progress: bytes of the input read so far and its size (-1 when the
  // source cannot tell, as for a pipe or analyses in memory).
  virtual long long BytesRead() const { return -1; }
  virtual long long Size() const { return -1; }
};

// Analyses given in memory (Python, tests): line i + 1 for analysis i unless
// lines are given.
class MemorySource : public AnalysisSource {
 public:
  MemorySource(std::string name, std::vector<AnalysisInput> analyses,
               std::vector<long> lines = {});
  const std::string& Name() const override { return name_; }
  bool Next(SourceAnalysis& next) override;

 private:
  std::string name_;
  std::vector<AnalysisInput> analyses_;
  std::vector<long> lines_;
  std::size_t next_ = 0;
};

}  // namespace pelorix
