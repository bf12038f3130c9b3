/*
 * Turns the argument list of pelorix-batch into a BatchCommand and writes its usage and help
 * texts. All three work from OptionTable, where an entry's take checks a value and stores it in
 * the options. ParseBatchOptions goes through the arguments once from left to right, then has
 * CheckTogether test the rules that involve several options. A wrong argument is not thrown but
 * returned as a command whose action is kUsageError.
 */
#include "run/batch_options.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "run/option_description.h"
#include "run/table_source.h"

namespace pelorix {
namespace {

using Action = BatchCommand::Action;

// The synopsis: -o, --csv and the Monte Carlo options show what needs what.
// "@" stands for the words of the choice before it (UsageText).
constexpr const char* kUsageForm =
    "usage: pelorix-batch [-o REPORT] [--csv TABLE [--ferric-bracket]]\n"
    "                     [--samples FILE [--sample-from-label REGEX]\n"
    "                      [--sample-method @] [--systematic-sd rel:R]]\n"
    "                     [--monte-carlo N [--seed S] [--threads N]] [--cross-check]\n"
    "                     [--formulas FILE] [--methods FILE] [--force] [--quiet]\n"
    "                     [--amphibole-ferric @] [--oxide-sd MODEL]\n"
    "                     [--mineral-sd MODEL] [--ferric-sd rel:R]\n"
    "                     [--format @] [--sheet NAME]\n"
    "                     [--sample-column NAME] [--phase-column NAME]\n"
    "                     [--pairing @] [--garnet-ferric @]\n"
    "                     [--garnet-mn @]\n"
    "                     [--garnet-spots @]\n"
    "                     [--plagioclase-spots @]\n"
    "                     [--comment-pattern REGEX] [--save-input FILE] INPUT...\n";

// The synopsis with each choice's words from its description.
std::string UsageText() {
  std::string usage = kUsageForm;
  // Each "@" must directly follow the name of an option in the table. For "--pairing @" the search
  // stops at the space, rfind goes back to the "--", the text between is looked up, and the "@"
  // alone is replaced by that entry's value text.
  for (std::size_t at = usage.find(" @"); at != std::string::npos; at = usage.find(" @", at)) {
    const std::size_t name = usage.rfind("--", at);
    usage.replace(at + 1, 1, FindOption(usage.substr(name, at - name))->value);
    ++at;
  }
  return usage;
}

BatchCommand UsageError(std::string message) {
  // Starts from a fresh command, so the options read before the error are dropped.
  BatchCommand command;
  command.action = Action::kUsageError;
  command.error = std::move(message);
  return command;
}

// The rules between options, checked once every argument is read.
std::optional<std::string> CheckTogether(const BatchOptions& options,
                                         const std::map<std::string, int>& given) {
  // Asks whether the option was written, not what it is set to, so an option given with its
  // default value still needs its partner. The tests run in order and the first that fails gives
  // the message.
  auto was = [&given](const char* name) { return given.contains(name); };
  if (options.inputs.empty()) return "no input file given";
  if (was("-o") && options.inputs.size() != 1) return "-o takes one input only";
  if (was("--monte-carlo") && !was("--csv") && !was("--samples")) {
    return "--monte-carlo needs --csv TABLE or --samples FILE: its results go to a table";
  }
  for (const char* option : {"--sample-method", "--systematic-sd"}) {
    if (was(option) && !was("--samples")) {
      return std::string(option) + " needs --samples FILE: it is how the sample table is made";
    }
  }
  if (was("--sample-from-label") && !was("--samples")) {
    return "--sample-from-label needs --samples FILE";
  }
  if (was("--ferric-bracket") && !was("--csv")) {
    return "--ferric-bracket needs --csv TABLE: its columns go to the table";
  }
  if (was("--cross-check") && !was("--csv") && !was("--samples")) {
    return "--cross-check needs --csv TABLE or --samples FILE: its columns go to a table";
  }
  if ((was("--seed") || was("--threads")) && !was("--monte-carlo")) {
    // With both options given and no --monte-carlo, the message names --seed.
    return std::string(was("--seed") ? "--seed" : "--threads") + " needs --monte-carlo";
  }
  // The size is tested first, so inputs[0] is looked at only when it is the single input. The
  // format is final by now, even if --format came after the input.
  if (was("--save-input") &&
      (options.inputs.size() != 1 || !IsTableInput(options.inputs[0], options.format))) {
    return "--save-input takes one table input only";
  }
  return std::nullopt;
}

}  // namespace

// Read here rather than by an option library, since what counts as an option
// is part of the command's behaviour: "-5", "--csv=t.csv" and "-or.txt" are
// unknown options, not an input or a value, and a value is the next argument
// whatever it looks like. The error reported is the first in the list.
BatchCommand ParseBatchOptions(const std::vector<std::string>& args) {
  const std::vector<OptionDescription>& entries = OptionTable();
  BatchCommand command;
  BatchOptions& options = command.options;
  std::map<std::string, int> given;  // how often each option was read
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Only the first "--" ends the options; a second one is taken as an input of that name.
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
      continue;
    }
    // The size test comes before arg[0] and makes an empty argument an input, as well as "-".
    if (optionsEnded || arg.size() <= 1 || arg[0] != '-') {
      options.inputs.push_back(arg);
      continue;
    }
    const OptionDescription* entry = nullptr;
    for (const OptionDescription& s : entries) {
      if (s.name == arg) entry = &s;
    }
    if (entry == nullptr) return UsageError("unknown option " + arg);
    // Help and version answer at once: "--help --bad" gives the help, while "--bad --help" is an
    // error because the unknown option is met first.
    if (entry->answer != Action::kRun) {
      command.action = entry->answer;
      return command;
    }
    // The count is raised after the comparison: the first time it is 0 and passes, the second time
    // it is 1 and is refused unless the entry is repeatable.
    if (given[arg]++ > 0 && !entry->repeatable) return UsageError(arg + " given twice");
    const std::string* value = nullptr;
    // value stays null both for an option that takes none and for one that is the last argument;
    // take gets the null and answers for it. The ++i uses up the next argument, so in "-o --quiet"
    // the report is named "--quiet" and the warnings stay on.
    if (!entry->value.empty() && i + 1 < args.size()) value = &args[++i];
    if (const auto wrong = entry->take(options, value)) return UsageError(arg + " " + *wrong);
  }
  if (const auto wrong = CheckTogether(options, given)) return UsageError(*wrong);
  return command;
}


std::string BatchUsage() { return UsageText(); }

std::string BatchHelp() {
  struct Part {
    HelpSection section;
    std::string above;  // the text above the part's options
    std::size_t column;  // where the descriptions begin
  };
  // The parts are printed in this order, and an option is shown only if its section is listed
  // here. Within a part the options keep the order of OptionTable.
  const Part parts[] = {
      {HelpSection::kGeneral,
       "Reads each INPUT file of analyses (a header of eleven oxide names, then per\n"
       "analysis a label line and fifteen numbers, and an end line beginning with \"*\")\n"
       "and writes its report beside it, the extension replaced by \"_o.txt\".\n"
       "Warnings about site occupancies of the amphibole, about the header and about\n"
       "garnet and plagioclase values go to standard error.\n\n",
       15},
      {HelpSection::kModel,
       "The conventions of the calculation and the analytical error model\n"
       "(docs/science.md, docs/uncertainty.md):\n",
       26},
      {HelpSection::kTable,
       "Tables of microprobe analyses (" + TableExtensionsText() +
           "; one row per spot with a\n"
       "phase and a sample column, one sheet per mineral, or one row per assemblage\n"
       "with columns such as SiO2_Amp, SiO2_Gt, SiO2_Plag) are read directly: garnet\n"
       "and plagioclase are recalculated to mole fractions and paired with each\n"
       "amphibole of their sample.\n",
       26},
  };
  std::string help = UsageText() + "\n";
  for (const Part& part : parts) {
    help += part.above;
    for (const OptionDescription& entry : OptionTable()) {
      if (entry.section != part.section) continue;
      std::string line = "  " + entry.name + (entry.value.empty() ? "" : " " + entry.value);
      // A name too long for the column puts its description on the next line.
      if (line.size() + 2 > part.column) {
        help += line + "\n";
        line.clear();
      }
      // Pads the name up to the column, or makes a whole indent when the name has just been put on
      // its own line.
      line.resize(part.column, ' ');
      for (const char c : entry.help) {
        line += c;
        // Indents the next line of a description that has several; a line break at the very end of
        // an entry's help would leave a line of spaces.
        if (c == '\n') line.append(part.column, ' ');
      }
      help += line + "\n";
    }
    help += "\n";
  }
  help +=
      "An INPUT that is itself a Pelorix report is skipped. A report or table is\n"
      "written whole or not at all; a run that fails ends its report with a line\n"
      "\"Run stopped:\" that says why and where.\n\n"
      "Exit status: 0 when every input gave its report, 1 when any failed, 2 on bad\n"
      "usage or refused outputs.\n";
  return help;
}

}  // namespace pelorix
