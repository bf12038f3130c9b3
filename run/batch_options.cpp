#include "run/batch_options.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "report/decimal.h"
#include "run/model_ranges.h"
#include "run/sample_table.h"
#include "run/table_words.h"

namespace pelorix {
namespace {

using Action = BatchCommand::Action;

// The parts of the help: the options of every run, then those of tables,
// each part with the text above its options and the column of their
// descriptions.
enum class Section { kGeneral, kModel, kTable };

// One option of the command. value names its value in the help and the
// synopsis ("TABLE", "mean|all|row"); a flag has none. take checks a value
// and stores it; it is given no value when the argument list ends where the
// value should be, and returns what is wrong, to follow the option's name in
// the message. help: the description, broken where its lines break.
struct OptionEntry {
  std::string name;
  std::string value;
  Section section = Section::kGeneral;
  std::string help;
  std::function<std::optional<std::string>(BatchOptions&, const std::string* value)> take;
  Action answer = Action::kRun;  // --help, --version: answered as soon as read
  bool repeatable = false;       // flags may be given more than once
};

using Setter = std::function<void(BatchOptions&, std::string)>;

// An option answered as soon as it is read, whatever else the list holds.
OptionEntry Answer(std::string name, Action answer, std::string help) {
  OptionEntry entry{std::move(name), "", Section::kGeneral, std::move(help), nullptr};
  entry.answer = answer;
  return entry;
}

// A flag: no value, and saying it twice says it once.
OptionEntry Flag(std::string name, Section section, std::string help,
                std::function<void(BatchOptions&)> set) {
  OptionEntry entry{std::move(name), "", section, std::move(help), nullptr};
  entry.take = [set = std::move(set)](BatchOptions& options, const std::string*) {
    set(options);
    return std::optional<std::string>();
  };
  entry.repeatable = true;
  return entry;
}

// A file to write: an empty name is refused, since no file has one.
OptionEntry FileOption(std::string name, std::string value, Section section, std::string help,
                      std::optional<std::string> BatchOptions::*field) {
  OptionEntry entry{std::move(name), std::move(value), section, std::move(help), nullptr};
  entry.take = [field](BatchOptions& options,
                      const std::string* path) -> std::optional<std::string> {
    if (path == nullptr) return "needs a file name";
    if (path->empty()) return "needs a file name, not an empty one";
    options.*field = *path;
    return std::nullopt;
  };
  return entry;
}

// Any text, the empty one included (a header may be empty).
OptionEntry TextOption(std::string name, std::string value, Section section, std::string help,
                      Setter set) {
  OptionEntry entry{std::move(name), std::move(value), section, std::move(help), nullptr};
  entry.take = [set = std::move(set)](BatchOptions& options,
                                     const std::string* text) -> std::optional<std::string> {
    if (text == nullptr) return "needs a value";
    set(options, *text);
    return std::nullopt;
  };
  return entry;
}

// One of a few words, each standing for a value of E; the help's value lists
// them ("mean|all|row"), the message too ("takes mean, all or row, not x").
template <typename E>
OptionEntry ChoiceOption(std::string name, Section section, std::string help,
                        std::vector<std::pair<std::string, E>> choices,
                        std::function<void(BatchOptions&, E)> set) {
  std::string value, listed;
  for (std::size_t k = 0; k < choices.size(); ++k) {
    value += (k > 0 ? "|" : "") + choices[k].first;
    listed += (k == 0 ? "" : k + 1 == choices.size() ? " or " : ", ") + choices[k].first;
  }
  OptionEntry entry{std::move(name), std::move(value), section, std::move(help), nullptr};
  entry.take = [choices = std::move(choices), listed, set = std::move(set)](
                  BatchOptions& options, const std::string* word) -> std::optional<std::string> {
    if (word == nullptr) return "needs a value";
    for (const auto& [text, choice] : choices) {
      if (*word == text) {
        set(options, choice);
        return std::nullopt;
      }
    }
    return "takes " + listed + ", not " + *word;
  };
  return entry;
}

// The same over the words a table option shares with the other front ends
// (run/table_words.h).
template <typename E, std::size_t N>
OptionEntry ChoiceOption(std::string name, Section section, std::string help,
                        const std::array<OptionWord<E>, N>& words,
                        std::function<void(BatchOptions&, E)> set) {
  std::vector<std::pair<std::string, E>> choices;
  for (const OptionWord<E>& w : words) choices.emplace_back(std::string(w.word), w.value);
  return ChoiceOption<E>(std::move(name), section, std::move(help), std::move(choices),
                         std::move(set));
}

// A whole decimal number from min to max, digits only (no sign, no spaces).
// wrong: the message for a missing or unfit value.
template <typename T>
OptionEntry CountOption(std::string name, std::string value, Section section, std::string help,
                       T min, T max, std::string wrong, std::function<void(BatchOptions&, T)> set) {
  OptionEntry entry{std::move(name), std::move(value), section, std::move(help), nullptr};
  entry.take = [min, max, wrong = std::move(wrong), set = std::move(set)](
                  BatchOptions& options, const std::string* text) -> std::optional<std::string> {
    T count{};
    if (text == nullptr) return wrong;
    const char* end = text->data() + text->size();
    const auto [ptr, ec] = std::from_chars(text->data(), end, count);
    if (ec != std::errc() || ptr != end || count < min || count > max) return wrong;
    set(options, count);
    return std::nullopt;
  };
  return entry;
}

// A regular expression for the sample of a label (LabelSamplePattern): one
// that cannot be used is refused with what is wrong.
OptionEntry PatternOption(std::string name, std::string value, Section section,
                         std::string help) {
  OptionEntry entry{std::move(name), std::move(value), section, std::move(help), nullptr};
  entry.take = [](BatchOptions& options,
                 const std::string* pattern) -> std::optional<std::string> {
    if (pattern == nullptr) return "needs a regular expression";
    const std::string wrong = LabelSamplePattern::Check(*pattern);
    if (!wrong.empty()) return wrong;
    options.sampleFromLabel = *pattern;
    return std::nullopt;
  };
  return entry;
}

// One item of an sd model, "rel:0.02" or "SiO2=0.3": its name and value.
struct SdItem {
  std::string name;
  double value = 0;
};

// The range of an sd option's item by its name (model_ranges.h); null for a
// name the option does not know, which its apply refuses.
using SdRangeOf = std::function<const ValueRange*(const std::string& name)>;

// The comma-separated items of an sd option's value, each NAME:VALUE or
// NAME=VALUE with VALUE a number within the range rangeOf gives its name;
// what is wrong otherwise.
std::optional<std::string> ReadSdItems(const std::string& text, const SdRangeOf& rangeOf,
                                       std::vector<SdItem>& items) {
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find(',', start), text.size());
    const std::string item = text.substr(start, end - start);
    const std::size_t mark = item.find_first_of(":=");
    if (mark == std::string::npos || mark == 0) {
      return "takes items such as rel:0.02, abs:0.01 or SiO2=0.3, not \"" + item + "\"";
    }
    SdItem sd{item.substr(0, mark), 0};
    const std::string number = item.substr(mark + 1);
#ifdef PELORIX_OWN_NUMBER_CONVERSION
    // WebAssembly's standard library has no from_chars for doubles.
    const bool read = ParseDecimal(number, sd.value);
#else
    const char* first = number.data();
    const char* last = first + number.size();
    const auto [ptr, ec] = std::from_chars(first, last, sd.value);
    const bool read = ec == std::errc() && ptr == last;
#endif
    const ValueRange* range = rangeOf(sd.name);
    if (number.empty() || !read || (range != nullptr && !range->Contains(sd.value))) {
      return "needs an sd " + (range != nullptr ? RangeText(*range) + " " : std::string()) +
             "for " + sd.name + ", not \"" + number + "\"";
    }
    for (const SdItem& seen : items) {
      if (seen.name == sd.name) return "names " + sd.name + " twice";
    }
    items.push_back(sd);
    start = end + 1;
  }
  return std::nullopt;
}

// An sd option: its items read by ReadSdItems within the ranges rangeOf
// gives and handed to `apply`, which returns what is wrong with an item it
// does not take.
OptionEntry SdOption(std::string name, std::string value, std::string help, SdRangeOf rangeOf,
                    std::function<std::optional<std::string>(BatchOptions&,
                                                             const std::vector<SdItem>&)>
                        apply) {
  OptionEntry entry{std::move(name), std::move(value), Section::kModel, std::move(help), nullptr};
  entry.take = [apply = std::move(apply), rangeOf = std::move(rangeOf)](
                  BatchOptions& options, const std::string* text) -> std::optional<std::string> {
    if (text == nullptr) return "needs a value";
    std::vector<SdItem> items;
    if (auto wrong = ReadSdItems(*text, rangeOf, items)) return wrong;
    return apply(options, items);
  };
  return entry;
}

// An sd option of one relative item, "rel:R" with R in the range of relative
// sds, handed to `set`.
OptionEntry RelativeSdOption(std::string name, std::string help,
                             std::function<void(BatchOptions&, double)> set) {
  return SdOption(
      std::move(name), "rel:R", std::move(help),
      [](const std::string& item) { return item == "rel" ? &kRelativeSdRange : nullptr; },
      [set = std::move(set)](BatchOptions& o, const std::vector<SdItem>& items) {
        for (const SdItem& item : items) {
          if (item.name != "rel") {
            return std::optional<std::string>("does not know \"" + item.name + "\" (rel only)");
          }
          set(o, item.value);
        }
        return std::optional<std::string>();
      });
}

// rel:R and abs:S into rel and abs (a part left out is 0); other names are
// refused unless `other` takes them.
std::optional<std::string> RelAbs(
    const std::vector<SdItem>& items, double& rel, double& abs, bool& any,
    const std::function<bool(const SdItem&)>& other = nullptr) {
  rel = abs = 0;
  any = false;
  for (const SdItem& item : items) {
    if (item.name == "rel") {
      rel = item.value;
      any = true;
    } else if (item.name == "abs") {
      abs = item.value;
      any = true;
    } else if (!other || !other(item)) {
      return "does not know \"" + item.name + "\"";
    }
  }
  return std::nullopt;
}

// The synopsis: -o, --csv and the Monte Carlo options show what needs what.
constexpr const char* kUsage =
    "usage: pelorix-batch [-o REPORT] [--csv TABLE [--ferric-bracket]]\n"
    "                     [--samples FILE [--sample-from-label REGEX]\n"
    "                      [--sample-method mean|spots] [--systematic-sd rel:R]]\n"
    "                     [--monte-carlo N [--seed S] [--threads N]] [--cross-check]\n"
    "                     [--formulas FILE] [--methods FILE] [--force] [--quiet]\n"
    "                     [--amphibole-ferric midpoint|min|max|none] [--oxide-sd MODEL]\n"
    "                     [--mineral-sd MODEL] [--ferric-sd rel:R]\n"
    "                     [--format text|table] [--sheet NAME]\n"
    "                     [--sample-column NAME] [--phase-column NAME]\n"
    "                     [--pairing mean|all|row] [--garnet-ferric none|charge-balance]\n"
    "                     [--garnet-mn exclude|dilute]\n"
    "                     [--garnet-spots auto|all|rim|core]\n"
    "                     [--plagioclase-spots all|matrix|inclusion]\n"
    "                     [--comment-pattern REGEX] [--save-input FILE] INPUT...\n";

// Every option, in the order of the help. A new option is one entry here,
// a field of BatchOptions, and its place in the synopsis above.
std::vector<OptionEntry> OptionTable() {
  const Section general = Section::kGeneral, model = Section::kModel, table = Section::kTable;
  return {
      FileOption("-o", "REPORT", general, "write the report to REPORT (one INPUT only)",
                 &BatchOptions::reportPath),
      FileOption("--csv", "TABLE", general,
                 "also write one CSV row of results per analysis of every INPUT",
                 &BatchOptions::csvPath),
      FileOption("--samples", "FILE", general,
                 "also write one CSV row per sample: one T and P from its\n"
                 "spots, with the errors they share counted once",
                 &BatchOptions::samplesPath),
      PatternOption("--sample-from-label", "REGEX", general,
                    "the sample of a text input's analysis: the named group\n"
                    "(?<sample>...) of REGEX in its label (needs --samples)"),
      ChoiceOption<SampleMethod>(
          "--sample-method", general,
          "a sample's P-T: that of its mean assemblage, the mean\n"
          "hornblende, garnet and plagioclase of its spots (default),\n"
          "or the weighted mean of its hornblende spots' intersections\n"
          "with the mean garnet and plagioclase (needs --samples)",
          {{"mean", SampleMethod::kMean}, {"spots", SampleMethod::kSpots}},
          [](BatchOptions& o, SampleMethod m) { o.sampleOptions.method = m; }),
      RelativeSdOption("--systematic-sd",
                       "the standardisation's sd of each analysed oxide and\n"
                       "mineral fraction in a sample's mean, a share R\n" +
                           RangeText(kRelativeSdRange) + " that no number of spots averages\n"
                       "away (default 0.01; 0: none; needs --samples)",
                       [](BatchOptions& o, double r) { o.sampleOptions.systematicRel = r; }),
      // Every sample of an analysis is kept for its percentiles: 56 bytes
      // each, so the limit bounds the memory to 560 MB.
      CountOption<long>("--monte-carlo", "N", general,
                        "also draw N samples of each analysis's inputs from their\n"
                        "covariance and add the Monte Carlo sds, means, 95 % intervals\n"
                        "and the unscaled linear sds to the table; with --samples,\n"
                        "N draws of each sample likewise (needs --csv or --samples)",
                        1, kMaxMonteCarloSamples,
                        "needs a number of samples from 1 to " +
                            std::to_string(kMaxMonteCarloSamples),
                        [](BatchOptions& o, long n) { o.monteCarlo.samples = n; }),
      CountOption<std::uint64_t>(
          "--seed", "S", general,
          "seed of the Monte Carlo (default " + std::to_string(kDefaultMonteCarloSeed) +
              "); the same seed gives\nthe same numbers with any number of threads",
          0, std::numeric_limits<std::uint64_t>::max(),
          "needs a whole number from 0 to " +
              std::to_string(std::numeric_limits<std::uint64_t>::max()),
          [](BatchOptions& o, std::uint64_t seed) { o.monteCarlo.seed = seed; }),
      CountOption<int>("--threads", "N", general,
                       "threads of the Monte Carlo (default: all cores)", 1,
                       std::numeric_limits<int>::max(), "needs a number of threads, 1 or more",
                       [](BatchOptions& o, int n) { o.monteCarlo.threads = n; }),
      Flag("--ferric-bracket", general,
           "also add the intersection's T and P with the least and the\n"
           "most ferric iron of the amphibole to the table (needs --csv)",
           [](BatchOptions& o) { o.ferricBracket = true; }),
      Flag("--cross-check", general,
           "also add six published calibrations of the same minerals and\n"
           "their garnet-free P-T, with their sds and range flags, to the\n"
           "tables (needs --csv or --samples)",
           [](BatchOptions& o) { o.crossCheck = true; }),
      FileOption("--formulas", "FILE", general,
                 "also write the mineral formulas of every analysis: the\n"
                 "amphibole on 23 oxygens with its site fractions, garnet on 12\n"
                 "and plagioclase on 8 oxygens with their end-members",
                 &BatchOptions::formulasPath),
      FileOption("--methods", "FILE", general,
                 "also write the methods text: the calibration by its reactions,\n"
                 "the error model, every option's value and each INPUT's size\n"
                 "and SHA-256",
                 &BatchOptions::methodsPath),
      Flag("--force", general, "replace an existing file that is not a Pelorix report or table",
           [](BatchOptions& o) { o.force = true; }),
      Flag("--quiet", general, "write no warnings (errors are still written)",
           [](BatchOptions& o) { o.quiet = true; }),
      Answer("--help", Action::kHelp, "show this help"),
      Answer("--version", Action::kVersion, "show the version"),

      ChoiceOption<AmphiboleFerric>(
          "--amphibole-ferric", model,
          "the amphibole's ferric iron when no Fe2O3 is\n"
          "given: the midpoint of its limits (default), the\n"
          "least (min) or the most (max) they allow, or none",
          {{"midpoint", AmphiboleFerric::kMidpoint},
           {"min", AmphiboleFerric::kMin},
           {"max", AmphiboleFerric::kMax},
           {"none", AmphiboleFerric::kNone}},
          [](BatchOptions& o, AmphiboleFerric f) { o.calibration.Ferric = f; }),
      SdOption("--oxide-sd", "MODEL",
               "the sd of each oxide in wt%: rel:R,abs:S for\n"
               "R x wt% + S (a part left out is 0), OXIDE=SD for\n"
               "single oxides (SiO2=0.3,Al2O3=0.15); R " + RangeText(kRelativeSdRange) + ",\n"
               "S and SD " + RangeText(kOxideSdRange) + "; default\n"
               "0.015 c + 0.005, c the oxide's cations per 23 O",
               [](const std::string& name) -> const ValueRange* {
                 if (name == "rel") return &kRelativeSdRange;
                 if (name == "abs") return &kOxideSdRange;
                 for (int i = 1; i <= kOxideCount; ++i) {
                   if (name == OxideName(i)) return &kOxideSdRange;
                 }
                 return nullptr;
               },
               [](BatchOptions& o, const std::vector<SdItem>& items) {
                 Calibration& c = o.calibration;
                 bool any = false;
                 double rel = 0, abs = 0;
                 const auto oxide = [&c](const SdItem& item) {
                   for (int i = 1; i <= kOxideCount; ++i) {
                     if (item.name == OxideName(i)) {
                       c.OxideSdGiven.given[i] = true;
                       c.OxideSdGiven.sd[i] = item.value;
                       return true;
                     }
                   }
                   return false;
                 };
                 if (auto wrong = RelAbs(items, rel, abs, any, oxide)) {
                   return std::optional<std::string>(*wrong + " (rel, abs or an oxide such as SiO2)");
                 }
                 if (any) {
                   c.OxideBasis = OxideSdBasis::kWtPercent;
                   c.OxideRelSd = rel;
                   c.OxideAbsSd = abs;
                 }
                 return std::optional<std::string>();
               }),
      SdOption("--mineral-sd", "MODEL",
               "the sd of garnet xMg, xCa, xFe and plagioclase\n"
               "xAb: rel:R,abs:S for R x + S, R " + RangeText(kRelativeSdRange) + ",\n"
               "S " + RangeText(kMineralSdRange) + " (default rel:0.025,abs:0.005)",
               [](const std::string& name) -> const ValueRange* {
                 if (name == "rel") return &kRelativeSdRange;
                 return name == "abs" ? &kMineralSdRange : nullptr;
               },
               [](BatchOptions& o, const std::vector<SdItem>& items) {
                 bool any = false;
                 if (auto wrong = RelAbs(items, o.calibration.MineralRelSd,
                                         o.calibration.MineralAbsSd, any)) {
                   return std::optional<std::string>(*wrong + " (rel or abs)");
                 }
                 return std::optional<std::string>();
               }),
      RelativeSdOption("--ferric-sd",
                       "the sd of the ferric iron as a share R " + RangeText(kRelativeSdRange) +
                           "\n"
                           "of its Fe2O3, FeO moving against it so that total\n"
                           "iron is kept (default: Fe2O3 and FeO each 0.25 Fe3+\n"
                           "per 23 O, independent)",
                       [](BatchOptions& o, double r) {
                         o.calibration.FerricShare = true;
                         o.calibration.FerricShareSd = r;
                       }),

      ChoiceOption<InputFormat>(
          "--format", table, "read every INPUT as that kind (default: by extension)",
          {{"text", InputFormat::kText}, {"table", InputFormat::kTable}},
          [](BatchOptions& o, InputFormat f) { o.format = f; }),
      TextOption("--sheet", "NAME", table, "the sheet of a workbook to read",
                 [](BatchOptions& o, std::string v) { o.table.sheet = std::move(v); }),
      TextOption("--sample-column", "NAME", table, "the header of the sample column",
                 [](BatchOptions& o, std::string v) { o.table.sampleColumn = std::move(v); }),
      TextOption("--phase-column", "NAME", table, "the header of the phase column",
                 [](BatchOptions& o, std::string v) { o.table.phaseColumn = std::move(v); }),
      ChoiceOption<Pairing>(
          "--pairing", table,
          "each amphibole with the mean garnet and plagioclase\n"
          "of its sample (default), with every combination,\n"
          "or within a row of a wide table (its default)",
          kPairingWords,
          [](BatchOptions& o, Pairing p) { o.table.pairing = p; }),
      ChoiceOption<GarnetFerric>(
          "--garnet-ferric", table, "garnet Fe3+ from 8 cations and 12 oxygens, or none",
          kGarnetFerricWords,
          [](BatchOptions& o, GarnetFerric g) { o.table.garnetFerric = g; }),
      ChoiceOption<GarnetMn>(
          "--garnet-mn", table,
          "garnet xMg, xCa, xFe over Fe + Mg + Ca (default), or\n"
          "over Fe + Mg + Ca + Mn",
          kGarnetMnWords,
          [](BatchOptions& o, GarnetMn m) { o.table.garnetMn = m; }),
      ChoiceOption<GarnetSpots>(
          "--garnet-spots", table,
          "the garnet spots a mean takes by their position\n"
          "(a Position column, or rim or core in the comment):\n"
          "auto (default: the rims where a sample marks any,\n"
          "all spots otherwise), all, rims only or cores only",
          kGarnetSpotsWords,
          [](BatchOptions& o, GarnetSpots g) { o.table.garnetSpots = g; }),
      ChoiceOption<PlagioclaseSpots>(
          "--plagioclase-spots", table,
          "the plagioclase spots a mean takes: all (default),\n"
          "those of the matrix or the inclusions",
          kPlagioclaseSpotsWords,
          [](BatchOptions& o, PlagioclaseSpots p) { o.table.plagioclaseSpots = p; }),
      TextOption("--comment-pattern", "REGEX", table,
                 "read a raw export's comments with a regular\n"
                 "expression with the named groups sample, phase and\n"
                 "position, (?<sample>...) and so on",
                 [](BatchOptions& o, std::string v) { o.table.commentPattern = std::move(v); }),
      FileOption("--save-input", "FILE", table,
                 "write the converted analyses as a text input (one\ntable INPUT only)",
                 &BatchOptions::saveInputPath),
  };
}

BatchCommand UsageError(std::string message) {
  BatchCommand command;
  command.action = Action::kUsageError;
  command.error = std::move(message);
  return command;
}

// The rules between options, checked once every argument is read.
std::optional<std::string> CheckTogether(const BatchOptions& options,
                                         const std::map<std::string, int>& given) {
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
    return std::string(was("--seed") ? "--seed" : "--threads") + " needs --monte-carlo";
  }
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
  const std::vector<OptionEntry> entries = OptionTable();
  BatchCommand command;
  BatchOptions& options = command.options;
  std::map<std::string, int> given;  // how often each option was read
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (optionsEnded || arg.size() <= 1 || arg[0] != '-') {
      options.inputs.push_back(arg);
      continue;
    }
    const OptionEntry* entry = nullptr;
    for (const OptionEntry& s : entries) {
      if (s.name == arg) entry = &s;
    }
    if (entry == nullptr) return UsageError("unknown option " + arg);
    if (entry->answer != Action::kRun) {
      command.action = entry->answer;
      return command;
    }
    if (given[arg]++ > 0 && !entry->repeatable) return UsageError(arg + " given twice");
    const std::string* value = nullptr;
    if (!entry->value.empty() && i + 1 < args.size()) value = &args[++i];
    if (const auto wrong = entry->take(options, value)) return UsageError(arg + " " + *wrong);
  }
  if (const auto wrong = CheckTogether(options, given)) return UsageError(*wrong);
  return command;
}


std::string BatchUsage() { return kUsage; }

std::string BatchHelp() {
  struct Part {
    Section section;
    std::string above;  // the text above the part's options
    std::size_t column;  // where the descriptions begin
  };
  const Part parts[] = {
      {Section::kGeneral,
       "Reads each INPUT file of analyses (a header of eleven oxide names, then per\n"
       "analysis a label line and fifteen numbers, and an end line beginning with \"*\")\n"
       "and writes its report beside it, the extension replaced by \"_o.txt\".\n"
       "Warnings about site occupancies of the amphibole, about the header and about\n"
       "garnet and plagioclase values go to standard error.\n\n",
       15},
      {Section::kModel,
       "The conventions of the calculation and the analytical error model\n"
       "(docs/science.md, docs/uncertainty.md):\n",
       26},
      {Section::kTable,
       "Tables of microprobe analyses (.csv, .tsv, .xlsx; one row per spot with a\n"
       "phase and a sample column, one sheet per mineral, or one row per assemblage\n"
       "with columns such as SiO2_Amp, SiO2_Gt, SiO2_Plag) are read directly: garnet\n"
       "and plagioclase are recalculated to mole fractions and paired with each\n"
       "amphibole of their sample.\n",
       26},
  };
  std::string help = std::string(kUsage) + "\n";
  for (const Part& part : parts) {
    help += part.above;
    for (const OptionEntry& entry : OptionTable()) {
      if (entry.section != part.section) continue;
      std::string line = "  " + entry.name + (entry.value.empty() ? "" : " " + entry.value);
      // A name too long for the column puts its description on the next line.
      if (line.size() + 2 > part.column) {
        help += line + "\n";
        line.clear();
      }
      line.resize(part.column, ' ');
      for (const char c : entry.help) {
        line += c;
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
