// The report file: banner, and one block per analysis.
#pragma once

#include "calc/analysis.h"
#include "run/textfile.h"

namespace pelorix {

// The three banner lines.
void WriteBanner(TextOutput& out);

// The banner's first line, by which a file is recognised as a report.
extern const char* const kBannerFirstLine;

// One analysis' block (the run driver writes the empty line before it).
void WriteReportBlock(const AnalysisResult& result, TextOutput& out);

}  // namespace pelorix
