// The report file: banner, and one block per analysis.
#pragma once

#include "calc/state.h"

namespace pelorix {

// The three banner lines.
void WriteBanner(TextOutput& out);

// One analysis' block (the run driver writes the empty line before it); also
// computes the intersection of the thermometer line with the average line.
void WriteReportBlock(CalcState& state, const Vector20& oxides,
                      const Vector20& cations, int n, TextOutput& out);

}  // namespace pelorix
