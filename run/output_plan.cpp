/*
 * Checks each planned output against the inputs, then the outputs listed after it, then the file
 * already at its path, gathering every refusal instead of stopping at the first.
 */
#include "run/output_plan.h"

#include "run/output_check.h"

namespace pelorix {

std::vector<OutputRefusal> OutputRefusals(const OutputPlan& plan) {
  std::vector<OutputRefusal> refusals;
  const std::vector<PlannedOutput>& outputs = plan.outputs;
  for (std::size_t k = 0; k < outputs.size(); ++k) {
    const std::string& path = outputs[k].path;
    const std::string& kind = outputs[k].kind;
    // Keeps the replacement check below from refusing the same output again with a hint to force,
    // which does not lift a clash with an input.
    bool isInput = false;
    for (const std::string& input : plan.inputs) {
      if (SameFile(path, input)) {
        refusals.push_back({OutputRefusal::kIsInput,
                            path + " would be both the input " + input + " and " + kind});
        isInput = true;
      }
    }
    // Starting at k + 1 reports a pair once: outputs 0, 1 and 2 in one regular file give (0,1),
    // (0,2) and (1,2).
    for (std::size_t l = k + 1; l < outputs.size(); ++l) {
      if (IsRegularOrNew(path) && SameFile(path, outputs[l].path)) {
        refusals.push_back({OutputRefusal::kSameFile,
                            path + " would hold both " + kind + " and " + outputs[l].kind});
      }
    }
    if (!plan.force && !isInput && !MayReplace(path, outputs[k].type)) {
      const std::optional<OutputKind> held = PelorixOutputKind(path, true);
      const std::string what =
          held ? "is " + OutputKindName(*held, true) + ", not " + OutputKindName(outputs[k].type)
               : std::string("exists and is not a Pelorix report or results table");
      refusals.push_back(
          {OutputRefusal::kNotPelorixFile, path + " (" + kind + ") " + what + "; " + plan.forceHint});
    }
  }
  return refusals;
}

}  // namespace pelorix
