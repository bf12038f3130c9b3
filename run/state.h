// What a run needs besides its source: its options (the calibration, where
// the warning text goes, who watches it) and the scratch of the evaluation,
// reused from one analysis to the next so that a run allocates nothing per
// analysis.
#pragma once

#include <atomic>
#include <cstdio>
#include <string>

#include "calc/analysis.h"
#include "calc/calibration.h"
#include "run/source.h"

namespace pelorix {

// Progress of a run for another thread to watch, and its request to stop.
// The run loop stores the counts after every analysis and looks at `cancel`
// there: a run that finds it set stops after that analysis as if interrupted
// (RunCancelled), leaving the previous report as it was.
struct RunControl {
  std::atomic<long> analyses{0};         // analyses written to the report
  std::atomic<long long> bytesRead{0};   // of the input
  std::atomic<long long> inputSize{-1};  // of a regular input file; -1 otherwise
  std::atomic<bool> cancel{false};
};

struct RunOptions {
  // The calibration of the equilibria and the analytical error model.
  const Calibration* calibration = &DefaultCalibration();
  // Where the amphibole warnings are written as the window program's text
  // (its standard output); null writes none.
  std::FILE* warningOutput = nullptr;
  // Watched by another thread while the run lasts; null when nobody watches.
  RunControl* control = nullptr;
};

// The scratch of one run's evaluations: the analysis being evaluated, its
// results and the calculation's workspace.
struct CalcState {
  SourceAnalysis Analysis;
  AnalysisResult Result;
  Workspace Scratch;
  std::string Text;  // one analysis' report block or warning text
};

}  // namespace pelorix
