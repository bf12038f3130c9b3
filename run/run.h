// The run driver: every analysis of the input file through the calculation
// into the report and to any receiver.
#pragma once

#include <functional>
#include <string>

#include "calc/analysis.h"
#include "run/io_error.h"
#include "run/state.h"

namespace pelorix {

// Called for each analysis after its block has been written, with the line
// of its label in the input.
using AnalysisReceiver = std::function<void(const AnalysisResult& result, long labelLine)>;

// Processes InputFile (open for reading at its start) into ReportFile (open
// for writing, empty). Both files are closed on return, also when an IoError
// ends the run: the report then holds everything written before the failure.
void RunCalculation(CalcState& state, const AnalysisReceiver& receiver = {});

// The report's path for an input path: the file-name part loses its last "."
// and what follows, then "_o.txt" is appended; the directory stays.
std::string DeriveReportFileName(const std::string& inputPath);

// The file-name part of a path: what follows its last "/" or "\".
std::string FileNamePart(const std::string& path);

// Opens the input and creates the report for the given paths, then runs.
void RunFiles(CalcState& state, const std::string& inputPath, const std::string& reportPath,
              const AnalysisReceiver& receiver = {});

}  // namespace pelorix
