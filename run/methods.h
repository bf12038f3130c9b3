// The methods text of a run (--methods FILE): for a paper's methods section
// and its supplement, the program and its version, the calibration by its
// reactions, the error model as the run applied it, the sample method, every
// option with its value and each input with its size and SHA-256. It holds
// no date, no host and no path the user did not give, so that the same run
// gives the same bytes from every front end but for the front end's name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "run/option_setting.h"
#include "run/run_job.h"

namespace pelorix {

// The first line of every methods text, by which a rerun knows its own file.
extern const char* const kMethodsFirstLine;

// One input of a run as the methods text lists it.
struct InputFacts {
  std::string path;                // as the user gave it
  std::optional<std::uint64_t> bytes;  // its size; none when it is not a regular file
  std::string sha256;              // lower-case hex; empty when it could not be read
  bool measuredSds = false;        // a table whose amphibole analyses carry sd columns
};

// The SHA-256 of bytes as 64 lower-case hex digits.
std::string Sha256Hex(std::string_view bytes);

// The size and SHA-256 of the file at path, read in pieces. A device or a
// pipe is not read (what it gave the run cannot be read again): its facts
// are its path alone.
InputFacts ReadInputFacts(const std::string& path);

// A further calibration (a cross-check of the default one) as the methods
// text cites it: by journal, volume, pages and year.
struct CalibrationCitation {
  std::string what;      // what it calibrates: "P (tr-ts), cross-check"
  std::string citation;  // "Journal 12, 345-367 (1999)"
};

// The further calibrations a plan uses, in the order the text cites them.
std::vector<CalibrationCitation> PlanCitations(const RunPlan& plan);

// The methods text of plan run from frontEnd ("pelorix-batch", "pelorix
// (Python)"), with its options' settings (PlanSettings) and its inputs'
// facts, in the order of the plan's inputs.
std::string MethodsText(const RunPlan& plan, std::string_view frontEnd,
                        const std::vector<OptionSetting>& settings,
                        const std::vector<InputFacts>& inputs);

}  // namespace pelorix
