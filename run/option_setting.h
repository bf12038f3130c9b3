// One option of the batch command as a run's plan holds it: what the methods
// text lists for every option, and what a front end shows as the options a
// run used.
#pragma once

#include <string>
#include <vector>

#include "run/run_job.h"

namespace pelorix {

struct OptionSetting {
  std::string name;        // as the batch command takes it: "--garnet-mn"
  std::string value;       // as its value is written: "exclude"; "" for a flag that is set
  bool isDefault = true;   // the plan holds the option's default
  std::string group;       // "conventions", "error model", "reading tables", "samples", "outputs"
};

// Every option of the options' description that a plan holds a value of, in
// the description's order (--help, --version and the inputs are not options
// of a plan).
std::vector<OptionSetting> PlanSettings(const RunPlan& plan);

}  // namespace pelorix
