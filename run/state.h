// What a run needs between its steps: the files and their names, the
// reader's state and the header's column map. The calculation itself keeps
// no state between analyses.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

#include "calc/analysis.h"
#include "calc/calibration.h"
#include "calc/vector20.h"
#include "run/textfile.h"

namespace pelorix {

// Progress of a run for another thread to watch, and its request to stop.
// The driver stores the counts after every analysis and looks at `cancel`
// there: a run that finds it set stops after that analysis as if interrupted
// (RunCancelled), leaving the previous report as it was.
struct RunControl {
  std::atomic<long> analyses{0};       // analyses written to the report
  std::atomic<long long> bytesRead{0}; // of the input
  std::atomic<long long> inputSize{-1};  // of a regular input file; -1 otherwise
  std::atomic<bool> cancel{false};
};

struct CalcState {
  // files and names
  TextInput InputFile;
  TextOutput ReportFile;
  std::string InputFileName;
  std::string ReportFileName;

  // where the amphibole warnings are written as text (standard output in the
  // window program); null writes none
  std::FILE* WarningOutput = stdout;
  std::string WarningText;  // one analysis' warning text, reused

  // the program's calibration, the same for every run
  const Calibration* Calib = &DefaultCalibration();

  // reader state
  bool EndOfInput = false;
  bool HeaderPending = false;
  std::string HeaderName;           // at most 5 characters
  Array20<std::int32_t> ColumnMap;  // VarVector position of input column 1..11
  std::string HeaderNames[12];      // the names as read, 1..11
  bool HeaderLeftover = false;      // the header's last line goes on after its 11th name
  long AnalysisCount = 0;           // analyses read in this run

  // watched by another thread while the run lasts; null when nobody watches
  RunControl* Control = nullptr;

  // the analysis being read and its results; reused from one analysis to the
  // next so that a run allocates nothing per analysis
  AnalysisInput Analysis;
  long AnalysisLine = 0;  // line of its label, from 1
  AnalysisResult Result;
  Workspace Scratch;
};

}  // namespace pelorix
