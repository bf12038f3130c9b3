/*
 * Computes the cross-checks of one analysis at the default places. The form with an origin only
 * chooses the minerals, default ones when it is null, and calls the other, so both share one
 * calculation.
 */
#include "run/crosscheck_of.h"

#include "report/results_columns.h"

namespace pelorix {

CrossCheckResult CrossCheckOf(const AnalysisInput& input, const AnalysisResult& result,
                              const TableOrigin* origin) {
  return CrossCheckOf(input, result,
                      origin != nullptr ? OriginCrossCheckMinerals(*origin) : CrossCheckMinerals());
}

CrossCheckResult CrossCheckOf(const AnalysisInput& input, const AnalysisResult& result,
                              const CrossCheckMinerals& minerals) {
  return EvaluateCrossChecks(input, result, CrossCheckPlaces(), minerals);
}

}  // namespace pelorix
