// What a run needs between its steps: the files and their names, the
// reader's state and the header's column map. The calculation itself keeps
// no state between analyses.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "calc/analysis.h"
#include "calc/calibration.h"
#include "calc/vector20.h"
#include "run/textfile.h"

namespace pelorix {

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

  // the analysis being read and its results; reused from one analysis to the
  // next so that a run allocates nothing per analysis
  AnalysisInput Analysis;
  long AnalysisLine = 0;  // line of its label, from 1
  AnalysisResult Result;
  Workspace Scratch;
};

}  // namespace pelorix
