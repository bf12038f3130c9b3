// The report file: banner, and one block per analysis.
#pragma once

#include <string>

#include "calc/analysis.h"

namespace pelorix {

// The three banner lines, appended to out.
void AppendBanner(std::string& out);

// The banner's first line, by which a file is recognised as a report.
extern const char* const kBannerFirstLine;

// One analysis' block, appended to out (the run driver writes the empty line
// before it).
void AppendReportBlock(std::string& out, const AnalysisResult& result);

// The average pressure's fit limit as the report prints it after the fits:
// AveragePressureFitLimit (FitLimit95 of the average's degrees of freedom,
// barometers - 1) with two decimals, "1.73" for three barometers.
const std::string& FitLimitText();

}  // namespace pelorix
