#include "run/crosscheck_of.h"

#include "report/results_columns.h"

namespace pelorix {

CrossCheckResult CrossCheckOf(const AnalysisInput& input, const AnalysisResult& result,
                              const TableOrigin* origin) {
  return EvaluateCrossChecks(
      input, result, CrossCheckPlaces(),
      origin != nullptr ? OriginCrossCheckMinerals(*origin) : CrossCheckMinerals());
}

}  // namespace pelorix
