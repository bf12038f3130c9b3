// The options of a run, each described once: its name, its kind, the words
// or the range it takes, its default, its unit, its help line, its group,
// the section of the docs that explains it and the inputs it applies to.
// The batch command's parser and help, Python's keyword arguments, the
// page's form and PlanSettings are all made from this one list.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "run/batch_options.h"

namespace pelorix {

enum class OptionKind { kFlag, kChoice, kCount, kSdModel, kText, kFile, kAnswer };

// The inputs an option is about: every input, text inputs or tables.
enum class OptionInputs { kBoth, kText, kTable };

// The part of the batch command's help an option is listed in: the options
// of every run, the conventions and error model, those of tables.
enum class HelpSection { kGeneral, kModel, kTable };

// One word of a choice and how a form shows it ("charge-balance", "charge
// balance").
struct OptionChoice {
  std::string word;
  std::string label;
};

// An option's value as a plan holds it: as written for the batch command, or
// for a default that no option value spells ("by extension"), its description.
struct ShownValue {
  std::string value;
  bool isDefault = true;
};

struct OptionDescription {
  std::string name;             // "--garnet-mn", "-o"
  OptionKind kind = OptionKind::kFlag;
  std::string value;            // the value's name in the help: "TABLE", "mean|all|row"
  std::vector<OptionChoice> choices;  // a choice's words, in the help's order
  std::string range;            // a count's or an sd's values: "from 1 to 10000000"
  std::string defaultValue;     // as written ("exclude", "rel:0.01") or described
  std::string unit;             // "wt%", "samples"; "" where the value has none
  std::string label;            // a form's short name: "Garnet Mn"
  std::string help;             // the help's description, broken where its lines break
  HelpSection section = HelpSection::kGeneral;
  // "conventions", "error model", "reading tables", "samples" or "outputs"
  std::string group;
  std::string docs;             // "docs/science.md#ferric-iron"
  OptionInputs inputs = OptionInputs::kBoth;
  bool repeatable = false;      // a flag may be given more than once
  BatchCommand::Action answer = BatchCommand::Action::kRun;  // --help, --version
  // Checks a value and stores it; given no value when the argument list ends
  // where the value should be. Returns what is wrong, to follow the option's
  // name in the message.
  std::function<std::optional<std::string>(BatchOptions&, const std::string* value)> take;
  // The plan's value of the option; null for an option a plan does not hold
  // (--help, --version, --quiet).
  std::function<ShownValue(const RunPlan&)> show;
};

// Every option, in the order of the help.
const std::vector<OptionDescription>& OptionTable();

// The option of that name ("--pairing"); null for none.
const OptionDescription* FindOption(const std::string& name);

// The description as JSON, for the page: an array of objects with name,
// kind, value, choices [{word, label}], range, default, unit, label, help,
// group, docs and inputs.
std::string OptionDescriptionJson();

}  // namespace pelorix
