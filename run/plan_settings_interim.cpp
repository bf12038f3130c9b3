// Placeholder until the options' description defines PlanSettings: two options only.
#include "run/option_setting.h"

namespace pelorix {

std::vector<OptionSetting> PlanSettings(const RunPlan& plan) {
  const char* const ferric[] = {"midpoint", "min", "max", "none"};
  const auto f = plan.calibration.Ferric;
  const bool mn = plan.table.garnetMn == GarnetMn::kDilute;
  return {
      {"--amphibole-ferric", ferric[static_cast<int>(f)], f == AmphiboleFerric::kMidpoint,
       "conventions"},
      {"--garnet-mn", mn ? "dilute" : "exclude", !mn, "conventions"},
  };
}

}  // namespace pelorix
