// The cross-checks of one analysis as the run computes them for its results
// table: at the default places, with a table's paired garnet and plagioclase
// (its origin), or for a text input its xAb alone (the ideal plagioclase).
// The window's and the page's diagrams call this too, so that what they draw
// is what the table holds.
#pragma once

#include "calc/analysis.h"
#include "calc/crosscheck.h"
#include "report/origin.h"

namespace pelorix {

// origin: the analysis' row of a table, or null for a text input.
CrossCheckResult CrossCheckOf(const AnalysisInput& input, const AnalysisResult& result,
                              const TableOrigin* origin);

// The same with the minerals already taken from the origin
// (OriginCrossCheckMinerals) or, for a text input, CrossCheckMinerals():
// for a front end that keeps these four numbers instead of the whole origin.
CrossCheckResult CrossCheckOf(const AnalysisInput& input, const AnalysisResult& result,
                              const CrossCheckMinerals& minerals);

}  // namespace pelorix
