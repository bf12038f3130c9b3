/*
 * Holds the batch command's options in one table, so that reading a value, describing the options
 * as JSON and listing a plan's settings all work from the same entries. Most entries carry a take,
 * which checks the text, stores it in BatchOptions and returns what is wrong or nothing, and a
 * show, which turns the same field of a RunPlan back into text and says whether it is the default.
 * One factory per kind builds these closures, MakeOptionTable lists the entries, and OptionTable
 * builds the list once. A take and its show must use the same field, or the settings listed would
 * not be those the run used.
 */
#include "run/option_description.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "report/decimal.h"
#include "run/model_ranges.h"
#include "run/option_setting.h"
#include "run/sample_table.h"
#include "run/table_words.h"

namespace pelorix {
namespace {

using Action = BatchCommand::Action;
using Take = std::function<std::optional<std::string>(BatchOptions&, const std::string*)>;
using Show = std::function<ShownValue(const RunPlan&)>;

// What every entry states about itself beyond its kind and its check.
struct About {
  // The short name of the option for a reader; the JSON description carries it beside the option's
  // own name.
  std::string label;
  // The heading an option belongs under; it goes into both the JSON description and the settings
  // of PlanSettings, so a changed word shows in both.
  std::string group;
  // A documentation file and the anchor of its heading, joined by #; renaming that heading means
  // changing the text here as well.
  std::string docs;
  // The kind of input the option acts on. The default lets an entry that suits text inputs and
  // tables alike leave it out.
  OptionInputs inputs = OptionInputs::kBoth;
};

// Sets only what every kind has in common. The default's text, the range, the unit, the choices,
// take and show stay as OptionDescription initialises them, and the factory that calls this fills
// in those its kind needs.
OptionDescription Entry(std::string name, OptionKind kind, std::string value, HelpSection section,
                        std::string help, About about) {
  OptionDescription d;
  d.name = std::move(name);
  d.kind = kind;
  d.value = std::move(value);
  d.section = section;
  d.help = std::move(help);
  d.label = std::move(about.label);
  d.group = std::move(about.group);
  d.docs = std::move(about.docs);
  d.inputs = about.inputs;
  return d;
}

// An option answered as soon as it is read, whatever else the list holds.
OptionDescription Answer(std::string name, Action answer, std::string help) {
  // Neither take nor show is set here: the answer field says what to do instead, and PlanSettings
  // passes over an entry without show, so --help and --version are never listed as settings of a
  // run.
  OptionDescription d = Entry(std::move(name), OptionKind::kAnswer, "", HelpSection::kGeneral,
                              std::move(help), {"", "outputs", "README.md#set-up-run-and-test"});
  d.answer = answer;
  return d;
}

// A flag: no value, and saying it twice says it once. isSet: the plan's
// value (null for one a plan does not hold).
OptionDescription Flag(std::string name, HelpSection section, std::string help, About about,
                       std::function<void(BatchOptions&)> set,
                       std::function<bool(const RunPlan&)> isSet) {
  // The flag's setter and its reader are handed in separately, so the two lambdas of an entry must
  // name the same field of the options and the plan.
  OptionDescription d =
      Entry(std::move(name), OptionKind::kFlag, "", section, std::move(help), std::move(about));
  d.defaultValue = "off";
  // The text pointer is ignored, since a flag has no value to check.
  d.take = [set = std::move(set)](BatchOptions& options, const std::string*) {
    set(options);
    // An empty optional means that nothing was wrong; a take that fails returns the message
    // instead.
    return std::optional<std::string>();
  };
  // With a null isSet the entry gets no show and PlanSettings leaves it out. --quiet is such a
  // flag: it changes what is written about a run, and a plan does not hold it.
  if (isSet) {
    d.show = [isSet = std::move(isSet)](const RunPlan& plan) {
      // A flag that is set has no value to write, so its text is empty and only isDefault false
      // tells it from one that is off.
      return isSet(plan) ? ShownValue{"", false} : ShownValue{"off", true};
    };
  }
  // Setting the same bool again changes nothing, which is why a flag may be repeated.
  d.repeatable = true;
  return d;
}

// A file to write: an empty name is refused, since no file has one. none:
// what is written when the option is not given.
OptionDescription FileOption(std::string name, std::string value, HelpSection section,
                             std::string help, About about,
                             std::optional<std::string> RunPlan::*field, std::string none) {
  // The pointer to a member names a field of RunPlan, and take applies it to BatchOptions as well;
  // BatchOptions must therefore stay a RunPlan or a class derived from it.
  OptionDescription d = Entry(std::move(name), OptionKind::kFile, std::move(value), section,
                              std::move(help), std::move(about));
  d.defaultValue = none;
  // A null pointer means that no value came with the option, an empty string that an empty one
  // did; each has its own message. The name is only stored here, and whether the file can be
  // written is not looked at.
  d.take = [field](BatchOptions& options, const std::string* path) -> std::optional<std::string> {
    if (path == nullptr) return "needs a file name";
    if (path->empty()) return "needs a file name, not an empty one";
    options.*field = *path;
    return std::nullopt;
  };
  // The field is an optional, so a file the user named is never taken for the default, even if its
  // name happens to be the word that stands for none.
  d.show = [field, none](const RunPlan& plan) {
    const std::optional<std::string>& path = plan.*field;
    return path ? ShownValue{*path, false} : ShownValue{none, true};
  };
  return d;
}

// Any text, the empty one included (a header may be empty); "" is the
// default.
OptionDescription TextOption(std::string name, std::string value, HelpSection section,
                             std::string help, About about, std::string TableOptions::*field) {
  OptionDescription d = Entry(std::move(name), OptionKind::kText, std::move(value), section,
                              std::move(help), std::move(about));
  // A null pointer is refused but an empty string is stored, which puts the field back to its
  // default.
  d.take = [field](BatchOptions& options, const std::string* text) -> std::optional<std::string> {
    if (text == nullptr) return "needs a value";
    options.table.*field = *text;
    return std::nullopt;
  };
  d.show = [field](const RunPlan& plan) {
    const std::string& text = plan.table.*field;
    // The value and the default share one field with no separate mark, so giving the empty text
    // explicitly is reported as the default too.
    return ShownValue{text, text.empty()};
  };
  return d;
}

// One of a few words (run/table_words.h), each standing for a value of E;
// the help's value lists them ("mean|all|row"), the message too ("takes
// mean, all or row, not x"). fallback: E's default; defaultText describes it
// where no word stands for it (Pairing::kDefault).
template <typename E, std::size_t N>
OptionDescription ChoiceOption(std::string name, HelpSection section, std::string help,
                               About about, const std::array<OptionWord<E>, N>& words,
                               std::function<E&(BatchOptions&)> field,
                               std::function<E(const RunPlan&)> get, E fallback,
                               std::string defaultText = "") {
  // Two spellings of the same list are built side by side: value for the help and listed for the
  // message of a refused word.
  std::string value, listed;
  OptionDescription d =
      Entry(std::move(name), OptionKind::kChoice, "", section, std::move(help), std::move(about));
  for (std::size_t k = 0; k < N; ++k) {
    const std::string word(words[k].word);
    value += (k > 0 ? "|" : "") + word;
    // The last word is joined by "or" and those between by a comma. For mean, all and row the
    // steps give "mean", then "mean, all", then "mean, all or row"; with two words the second is
    // already the last, so no comma appears.
    listed += (k == 0 ? "" : k + 1 == N ? " or " : ", ") + word;
    d.choices.push_back({word, std::string(words[k].label)});
  }
  d.value = value;
  const std::string fallbackWord(ToWord(words, fallback));
  // ToWord gives an empty text for a value that no word of the list stands for, and defaultText
  // then describes it. An entry whose fallback has no word must therefore pass a defaultText, or
  // its default would be shown as nothing.
  d.defaultValue = fallbackWord.empty() ? defaultText : fallbackWord;
  // The list of words is captured by reference, here and in show, so it must live as long as the
  // option table does; an array local to the caller would leave both closures with a dangling
  // reference. The texts are copied.
  d.take = [&words, listed, field = std::move(field)](
               BatchOptions& options, const std::string* word) -> std::optional<std::string> {
    if (word == nullptr) return "needs a value";
    // FromWord looks the word up and puts its value straight into the field that field(options)
    // refers to; its result tells whether the word was known.
    if (FromWord(words, *word, field(options))) return std::nullopt;
    return "takes " + listed + ", not " + *word;
  };
  // The default is recognised by comparing values, not words, so a fallback without a word of its
  // own is still marked as the default.
  d.show = [&words, get = std::move(get), fallback, defaultText](const RunPlan& plan) {
    const E chosen = get(plan);
    const std::string word(ToWord(words, chosen));
    return ShownValue{word.empty() ? defaultText : word, chosen == fallback};
  };
  return d;
}

// The same for a field of the plan.
template <typename E, std::size_t N>
OptionDescription ChoiceOption(std::string name, HelpSection section, std::string help,
                               About about, const std::array<OptionWord<E>, N>& words,
                               E RunPlan::*planField, E fallback, std::string defaultText = "") {
  // E and N are spelled out because they cannot be deduced through the std::function parameters
  // from lambdas. The first lambda returns a reference, which take needs to write through; the
  // second returns a copy for show.
  return ChoiceOption<E, N>(
      std::move(name), section, std::move(help), std::move(about), words,
      [planField](BatchOptions& o) -> E& { return o.*planField; },
      [planField](const RunPlan& p) { return p.*planField; }, fallback, std::move(defaultText));
}

// A whole decimal number from min to max, digits only (no sign, no spaces).
// wrong: the message for a missing or unfit value. none: the default's
// description where 0 stands for it and no value spells it ("none", "all
// cores").
template <typename T>
OptionDescription CountOption(std::string name, std::string value, HelpSection section,
                              std::string help, About about, T min, T max, std::string wrong,
                              std::string unit, T MonteCarloOptions::*field,
                              T fallback, std::string none) {
  // The range text, the refusal and the check in take all come from min and max, except that the
  // message is passed in ready-made; a changed limit must be carried into the caller's wrong text
  // too.
  OptionDescription d = Entry(std::move(name), OptionKind::kCount, std::move(value), section,
                              std::move(help), std::move(about));
  d.range = "from " + std::to_string(min) + " to " + std::to_string(max);
  d.unit = std::move(unit);
  // Where 0 means "not given", the caller passes words for it; otherwise the number itself is the
  // default's text, as for --seed.
  d.defaultValue = none.empty() ? std::to_string(fallback) : none;
  d.take = [min, max, wrong = std::move(wrong), field](
               BatchOptions& options, const std::string* text) -> std::optional<std::string> {
    T count{};
    if (text == nullptr) return wrong;
    const char* end = text->data() + text->size();
    const auto [ptr, ec] = std::from_chars(text->data(), end, count);
    // Each test catches a different misfit: ec an empty text, letters or a number too large for T,
    // ptr != end a tail such as the k of "10k", and the last two a number outside the limits. A
    // minus sign is read for signed types, but -5 then falls below min; for an unsigned T it does
    // not read at all.
    if (ec != std::errc() || ptr != end || count < min || count > max) return wrong;
    // The field is written only after all the checks, so a refused text leaves the earlier count
    // as it was.
    options.monteCarlo.*field = count;
    return std::nullopt;
  };
  d.show = [field, fallback, none](const RunPlan& plan) {
    const T count = plan.monteCarlo.*field;
    // For --monte-carlo and --threads the fallback 0 lies below min, so no typed value can collide
    // with it: 0 is shown as "none" or "all cores", while 1000 samples are shown as "1000" and not
    // as the default. --seed passes no words, so its default is shown as a number.
    if (count == fallback && !none.empty()) return ShownValue{none, true};
    return ShownValue{std::to_string(count), count == fallback};
  };
  return d;
}

// A regular expression for the sample of a label (LabelSamplePattern): one
// that cannot be used is refused with what is wrong.
OptionDescription PatternOption(std::string name, std::string value, HelpSection section,
                                std::string help, About about) {
  // Checking the expression here lets a bad one be refused along with the other options, before an
  // input is read with it.
  OptionDescription d = Entry(std::move(name), OptionKind::kText, std::move(value), section,
                              std::move(help), std::move(about));
  d.defaultValue = "none";
  d.take = [](BatchOptions& options, const std::string* pattern) -> std::optional<std::string> {
    if (pattern == nullptr) return "needs a regular expression";
    // Check returns an empty text for a pattern that can be used and otherwise the message, which
    // is passed on unchanged.
    const std::string wrong = LabelSamplePattern::Check(*pattern);
    if (!wrong.empty()) return wrong;
    options.sampleFromLabel = *pattern;
    return std::nullopt;
  };
  d.show = [](const RunPlan& plan) {
    return plan.sampleFromLabel ? ShownValue{*plan.sampleFromLabel, false}
                                : ShownValue{"none", true};
  };
  return d;
}

// One item of an sd model, "rel:0.02" or "SiO2=0.3": its name and value.
struct SdItem {
  // The text before the first : or =, kept as typed; the names are compared exactly, so sio2 is
  // not SiO2.
  std::string name;
  // The number after the mark, in whatever unit the name calls for: a share for rel, weight per
  // cent for an oxide.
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
  // The loop runs while start is at most the size, not below it, so that an empty text and a
  // trailing comma still give one empty item, which is refused. For "rel:0.02,abs:0.01" (17
  // characters) the items end at 8 and 17, start goes 0, 9, 18, and the loop stops; for
  // "rel:0.02," start becomes 9, the size, and the empty item is caught.
  std::size_t start = 0;
  while (start <= text.size()) {
    // find returns npos for the last item, which the min turns into the end of the text. Without
    // it end + 1 would wrap round to 0 and the loop would start again.
    const std::size_t end = std::min(text.find(',', start), text.size());
    const std::string item = text.substr(start, end - start);
    // Either mark is taken with any name, so rel=0.02 and SiO2:0.3 read as well. A mark at 0 means
    // that the name is missing, as in ":0.02".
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
    // from_chars follows no locale, so the decimal mark is a point everywhere, and it skips no
    // spaces and takes no leading plus sign.
    const char* first = number.data();
    const char* last = first + number.size();
    const auto [ptr, ec] = std::from_chars(first, last, sd.value);
    // The whole text must be used up, or "0.3x" would pass as 0.3.
    const bool read = ec == std::errc() && ptr == last;
#endif
    // Null for a name the option does not know. Its number must still read, but no range is
    // applied; the item then goes on to apply, whose message names the unknown name.
    const ValueRange* range = rangeOf(sd.name);
    // from_chars also reads "inf" and "nan". Contains is false for both in a bounded range, so
    // neither gets through for a known name, and the message quotes the range.
    if (number.empty() || !read || (range != nullptr && !range->Contains(sd.value))) {
      return "needs an sd " + (range != nullptr ? RangeText(*range) + " " : std::string()) +
             "for " + sd.name + ", not \"" + number + "\"";
    }
    // Two values for one name would leave it open which counts, so "rel:0.02,rel:0.03" is refused
    // instead of letting the last win. Only the items of this one value are compared.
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
OptionDescription SdOption(std::string name, std::string value, std::string help, About about,
                           SdRangeOf rangeOf,
                           std::function<std::optional<std::string>(BatchOptions&,
                                                                    const std::vector<SdItem>&)>
                               apply,
                           Show show) {
  // The range field is left empty, because an option may have a different range for each name;
  // RelativeSdOption, with its single name, fills it in.
  OptionDescription d = Entry(std::move(name), OptionKind::kSdModel, std::move(value),
                              HelpSection::kModel, std::move(help), std::move(about));
  d.take = [apply = std::move(apply), rangeOf = std::move(rangeOf)](
               BatchOptions& options, const std::string* text) -> std::optional<std::string> {
    if (text == nullptr) return "needs a value";
    std::vector<SdItem> items;
    // All items are read and checked before apply sees the first, so a bad number late in the text
    // changes nothing in the options.
    if (auto wrong = ReadSdItems(*text, rangeOf, items)) return wrong;
    return apply(options, items);
  };
  d.show = std::move(show);
  return d;
}

// An sd option of one relative item, "rel:R" with R in the range of relative
// sds, handed to `set`.
OptionDescription RelativeSdOption(std::string name, std::string help, About about,
                                   std::function<void(BatchOptions&, double)> set, Show show) {
  // The range function knows only "rel". For another name it returns null, which lets the item
  // through to the check below for a message that says which name is taken.
  OptionDescription d = SdOption(
      std::move(name), "rel:R", std::move(help), std::move(about),
      [](const std::string& item) { return item == "rel" ? &kRelativeSdRange : nullptr; },
      [set = std::move(set)](BatchOptions& o, const std::vector<SdItem>& items) {
        // ReadSdItems yields at least one item and no name twice, so on success this loop calls
        // set exactly once.
        for (const SdItem& item : items) {
          if (item.name != "rel") {
            return std::optional<std::string>("does not know \"" + item.name + "\" (rel only)");
          }
          set(o, item.value);
        }
        return std::optional<std::string>();
      },
      std::move(show));
  d.range = RangeText(kRelativeSdRange);
  return d;
}

// rel:R and abs:S into rel and abs (a part left out is 0); other names are
// refused unless `other` takes them.
std::optional<std::string> RelAbs(
    const std::vector<SdItem>& items, double& rel, double& abs, bool& any,
    const std::function<bool(const SdItem&)>& other = nullptr) {
  // Both parts are cleared first, so a part left out becomes 0 and does not keep its earlier or
  // default value: after "abs:0.01" rel is 0.
  rel = abs = 0;
  // Tells the caller whether rel or abs occurred at all. Zero in both cannot say that, since
  // "rel:0" is a value a user may give.
  any = false;
  for (const SdItem& item : items) {
    if (item.name == "rel") {
      rel = item.value;
      any = true;
    } else if (item.name == "abs") {
      abs = item.value;
      any = true;
    } else if (!other || !other(item)) {
      // Names are tried in the order rel, abs, other, so other never sees the first two. Without
      // an other every further name ends here.
      return "does not know \"" + item.name + "\"";
    }
  }
  return std::nullopt;
}

// "rel:0.02,abs:0.01" as an sd option takes it back.
std::string RelAbsText(double rel, double abs) {
  // Both parts are written even when one is 0. RangeNumber writes numbers that read back, so the
  // text can be given to the option again for the same model.
  return "rel:" + RangeNumber(rel) + ",abs:" + RangeNumber(abs);
}

// The plan's oxide sds as --oxide-sd writes them: rel:R,abs:S when the model
// is in weight per cent, then each oxide given its own sd.
ShownValue OxideSdShown(const RunPlan& plan) {
  // The plan is compared field by field with a fresh default calibration, so a change of the
  // defaults needs no change here.
  const Calibration& c = plan.calibration;
  const Calibration standard = DefaultCalibration();
  std::string text;
  bool isDefault = c.OxideBasis == standard.OxideBasis && c.OxideRelSd == standard.OxideRelSd &&
                   c.OxideAbsSd == standard.OxideAbsSd;
  // Under another basis the two numbers are not shares of weight per cent, and writing them as rel
  // and abs would describe a different model when read back.
  if (c.OxideBasis == OxideSdBasis::kWtPercent) text = RelAbsText(c.OxideRelSd, c.OxideAbsSd);
  // Oxides are numbered from 1 to kOxideCount inclusive, here and in the option's own lambdas; the
  // arrays are indexed the same way.
  for (int i = 1; i <= kOxideCount; ++i) {
    if (!c.OxideSdGiven.given[i]) continue;
    // An oxide with an sd of its own departs from the default model whatever its number is, so no
    // value is compared.
    isDefault = false;
    // The comma goes only between items: a plan with rel 0.02, abs 0 and SiO2 at 0.3 gives
    // "rel:0.02,abs:0,SiO2=0.3", while SiO2 alone gives "SiO2=0.3".
    if (!text.empty()) text += ',';
    text += OxideName(i);
    text += '=';
    text += RangeNumber(c.OxideSdGiven.sd[i]);
  }
  // No rel or abs can spell the model on cations, so words stand for it. They repeat its two
  // numbers and must be changed together with the calibration's defaults and the help of
  // --oxide-sd.
  if (text.empty()) text = "0.015 c + 0.005, c the oxide's cations per 23 O";
  return {text, isDefault};
}

// Shown for --ferric-sd as long as no share is given. It describes two independent sds, which
// rel:R cannot express, so this text is not one the option would read.
constexpr const char* kFerricSdDefault =
    "Fe2O3 and FeO each 0.25 Fe3+ per 23 O, independent";

// This helper and the four after it each fix one group name, so that entries of a group cannot
// differ in its spelling.
About Conventions(std::string label, std::string docs,
                  OptionInputs inputs = OptionInputs::kBoth) {
  return {std::move(label), "conventions", std::move(docs), inputs};
}
// The error model acts on the analyses whatever file they came from, so the inputs are not a
// parameter here.
About ErrorModel(std::string label, std::string docs) {
  return {std::move(label), "error model", std::move(docs), OptionInputs::kBoth};
}
// Everything in this group acts on tables only, except --format, which has to work on either kind
// of input and therefore writes its four fields out itself.
About Tables(std::string label, std::string docs) {
  return {std::move(label), "reading tables", std::move(docs), OptionInputs::kTable};
}
// Takes the inputs as a parameter because --sample-from-label is for text inputs only, while the
// other sample options serve both.
About Samples(std::string label, std::string docs, OptionInputs inputs = OptionInputs::kBoth) {
  return {std::move(label), "samples", std::move(docs), inputs};
}
// Takes the inputs as a parameter for --save-input, which converts a table and has no meaning for
// a text input.
About Outputs(std::string label, std::string docs, OptionInputs inputs = OptionInputs::kBoth) {
  return {std::move(label), "outputs", std::move(docs), inputs};
}

// Every option, in the order of the help. A new option is one entry here,
// a field of the plan, and its place in the synopsis (batch_options.cpp).
std::vector<OptionDescription> MakeOptionTable() {
  const HelpSection general = HelpSection::kGeneral, model = HelpSection::kModel,
                    table = HelpSection::kTable;
  // The order here is kept by OptionTable, the JSON description and PlanSettings, so moving an
  // entry also moves its setting in whatever lists them.
  std::vector<OptionDescription> entries = {
      FileOption("-o", "REPORT", general, "write the report to REPORT (one INPUT only)",
                 Outputs("Report", "README.md#the-report"), &RunPlan::reportPath,
                 "beside the input, its extension replaced by _o.txt"),
      FileOption("--csv", "TABLE", general,
                 "also write one CSV row of results per analysis of every INPUT",
                 Outputs("Results table", "README.md#the-report"), &RunPlan::csvPath, "none"),
      FileOption("--samples", "FILE", general,
                 "also write one CSV row per sample: one T and P from its\n"
                 "spots, with the errors they share counted once",
                 Samples("Sample table", "docs/samples.md#the-table"), &RunPlan::samplesPath,
                 "none"),
      PatternOption("--sample-from-label", "REGEX", general,
                    "the sample of a text input's analysis: the named group\n"
                    "(?<sample>...) of REGEX in its label (needs --samples)",
                    Samples("Sample from label", "docs/samples.md#the-samples-spots",
                            OptionInputs::kText)),
      ChoiceOption<SampleMethod>(
          "--sample-method", general,
          "a sample's P-T: that of its mean assemblage, the mean\n"
          "hornblende, garnet and plagioclase of its spots (default),\n"
          "or the weighted mean of its hornblende spots' intersections\n"
          "with the mean garnet and plagioclase (needs --samples)",
          Samples("Sample method", "docs/samples.md#the-other-estimate-the-spots-weighted-mean"),
          kSampleMethodWords,
          [](BatchOptions& o) -> SampleMethod& { return o.sampleOptions.method; },
          [](const RunPlan& p) { return p.sampleOptions.method; }, SampleOptions().method),
      RelativeSdOption("--systematic-sd",
                       "the standardisation's sd of each analysed oxide and\n"
                       "mineral fraction in a sample's mean, a share R\n" +
                           RangeText(kRelativeSdRange) + " that no number of spots averages\n"
                       "away (default 0.01; 0: none; needs --samples)",
                       Samples("Systematic sd",
                               "docs/samples.md#how-to-read-the-shared-error-floor"),
                       [](BatchOptions& o, double r) { o.sampleOptions.systematicRel = r; },
                       [](const RunPlan& p) {
                         // The default is told by the number, not by whether the option was given,
                         // so typing the default's own share is still shown as the default.
                         const double r = p.sampleOptions.systematicRel;
                         return ShownValue{"rel:" + RangeNumber(r),
                                           r == SampleOptions().systematicRel};
                       }),
      // Every sample of an analysis is kept for its percentiles: 56 bytes
      // each, so the limit bounds the memory to 560 MB.
      CountOption<long>("--monte-carlo", "N", general,
                        "also draw N samples of each analysis's inputs from their\n"
                        "covariance and add the Monte Carlo sds, means, 95 % intervals\n"
                        "and the unscaled linear sds to the table; with --samples,\n"
                        "N draws of each sample likewise (needs --csv or --samples)",
                        ErrorModel("Monte Carlo samples",
                                   "docs/uncertainty.md#the-monte-carlo-check"),
                        1, kMaxMonteCarloSamples,
                        "needs a number of samples from 1 to " +
                            std::to_string(kMaxMonteCarloSamples),
                        "samples", &MonteCarloOptions::samples, 0L, "none"),
      CountOption<std::uint64_t>(
          "--seed", "S", general,
          "seed of the Monte Carlo (default " + std::to_string(kDefaultMonteCarloSeed) +
              "); the same seed gives\nthe same numbers with any number of threads",
          ErrorModel("Seed", "docs/uncertainty.md#reproducibility"), 0,
          std::numeric_limits<std::uint64_t>::max(),
          "needs a whole number from 0 to " +
              std::to_string(std::numeric_limits<std::uint64_t>::max()),
          "", &MonteCarloOptions::seed, kDefaultMonteCarloSeed, ""),
      CountOption<int>("--threads", "N", general,
                       "threads of the Monte Carlo (default: all cores)",
                       ErrorModel("Threads", "docs/uncertainty.md#speed"), 1,
                       std::numeric_limits<int>::max(), "needs a number of threads, 1 or more",
                       "threads", &MonteCarloOptions::threads, 0, "all cores"),
      Flag("--ferric-bracket", general,
           "also add the intersection's T and P with the least and the\n"
           "most ferric iron of the amphibole to the table (needs --csv)",
           Outputs("Ferric-iron bracket", "docs/science.md#where-the-convention-applies"),
           [](BatchOptions& o) { o.ferricBracket = true; },
           [](const RunPlan& p) { return p.ferricBracket; }),
      Flag("--cross-check", general,
           "also add six published calibrations of the same minerals and\n"
           "their garnet-free P-T, with their sds and range flags, to the\n"
           "tables (needs --csv or --samples)",
           Outputs("Cross-check calibrations", "docs/calibrations.md#in-the-tables-and-in-python"),
           [](BatchOptions& o) { o.crossCheck = true; },
           [](const RunPlan& p) { return p.crossCheck; }),
      FileOption("--formulas", "FILE", general,
                 "also write the mineral formulas of every analysis: the\n"
                 "amphibole on 23 oxygens with its site fractions, garnet on 12\n"
                 "and plagioclase on 8 oxygens with their end-members",
                 Outputs("Formulas table", "docs/import.md#the-formulas-table"),
                 &RunPlan::formulasPath, "none"),
      FileOption("--methods", "FILE", general,
                 "also write the methods text: the calibration by its reactions,\n"
                 "the error model, every option's value and each INPUT's size\n"
                 "and SHA-256",
                 Outputs("Methods text", "docs/methods.md#the-methods-text"),
                 &RunPlan::methodsPath, "none"),
      Flag("--force", general, "replace an existing file that is not a Pelorix report or table",
           Outputs("Replace files", "README.md#the-report"),
           [](BatchOptions& o) { o.force = true; }, [](const RunPlan& p) { return p.force; }),
      Flag("--quiet", general, "write no warnings (errors are still written)",
           Outputs("Quiet", "README.md#the-report"), [](BatchOptions& o) { o.quiet = true; },
           nullptr),
      Answer("--help", Action::kHelp, "show this help"),
      Answer("--version", Action::kVersion, "show the version"),

      ChoiceOption<AmphiboleFerric>(
          "--amphibole-ferric", model,
          "the amphibole's ferric iron when no Fe2O3 is\n"
          "given: the midpoint of its limits (default), the\n"
          "least (min) or the most (max) they allow, or none",
          Conventions("Amphibole Fe³⁺", "docs/science.md#ferric-iron"), kAmphiboleFerricWords,
          [](BatchOptions& o) -> AmphiboleFerric& { return o.calibration.Ferric; },
          [](const RunPlan& p) { return p.calibration.Ferric; }, DefaultCalibration().Ferric),
      SdOption("--oxide-sd", "MODEL",
               "the sd of each oxide in wt%: rel:R,abs:S for\n"
               "R x wt% + S (a part left out is 0), OXIDE=SD for\n"
               "single oxides (SiO2=0.3,Al2O3=0.15); R " + RangeText(kRelativeSdRange) + ",\n"
               "S and SD " + RangeText(kOxideSdRange) + "; default\n"
               "0.015 c + 0.005, c the oxide's cations per 23 O",
               ErrorModel("Oxide sd", "docs/uncertainty.md#choosing-the-model"),
               [](const std::string& name) -> const ValueRange* {
                 // The ranges are constants of the whole program, so their addresses stay valid
                 // after the lambda returns.
                 if (name == "rel") return &kRelativeSdRange;
                 if (name == "abs") return &kOxideSdRange;
                 // Each oxide name is compared with its exact spelling. The lambda of the option
                 // below searches in the same way, and the two must accept the same names, or an
                 // oxide could be stored without its range being checked.
                 for (int i = 1; i <= kOxideCount; ++i) {
                   if (name == OxideName(i)) return &kOxideSdRange;
                 }
                 return nullptr;
               },
               [](BatchOptions& o, const std::vector<SdItem>& items) {
                 Calibration& c = o.calibration;
                 bool any = false;
                 double rel = 0, abs = 0;
                 // Handed to RelAbs for the names that are neither rel nor abs. It stores the
                 // oxide's sd at once and returns false for a name that is no oxide, which RelAbs
                 // then refuses.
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
                   return std::optional<std::string>(*wrong +
                                                     " (rel, abs or an oxide such as SiO2)");
                 }
                 // The basis changes only when rel or abs was given. "SiO2=0.3" alone sets that
                 // oxide's sd and leaves the model of the others as it was, whereas
                 // "rel:0.02,SiO2=0.3" puts them on weight per cent with R 0.02 and S 0.
                 if (any) {
                   c.OxideBasis = OxideSdBasis::kWtPercent;
                   c.OxideRelSd = rel;
                   c.OxideAbsSd = abs;
                 }
                 return std::optional<std::string>();
               },
               OxideSdShown),
      SdOption("--mineral-sd", "MODEL",
               "the sd of garnet xMg, xCa, xFe and plagioclase\n"
               "xAb: rel:R,abs:S for R x + S, R " + RangeText(kRelativeSdRange) + ",\n"
               "S " + RangeText(kMineralSdRange) + " (default rel:0.025,abs:0.005)",
               ErrorModel("Mineral sd", "docs/uncertainty.md#choosing-the-model"),
               [](const std::string& name) -> const ValueRange* {
                 // The abs of a mole fraction has its own range from 0 to 1, not the 0 to 100 of
                 // an oxide's weight per cent.
                 if (name == "rel") return &kRelativeSdRange;
                 return name == "abs" ? &kMineralSdRange : nullptr;
               },
               [](BatchOptions& o, const std::vector<SdItem>& items) {
                 // RelAbs asks for it, but it is not needed afterwards: without an other function,
                 // a value that passes holds rel or abs. RelAbs writes straight into the
                 // calibration, so "abs:0.01" also sets the relative part to 0 and does not leave
                 // the default 0.025.
                 bool any = false;
                 if (auto wrong = RelAbs(items, o.calibration.MineralRelSd,
                                         o.calibration.MineralAbsSd, any)) {
                   return std::optional<std::string>(*wrong + " (rel or abs)");
                 }
                 return std::optional<std::string>();
               },
               [](const RunPlan& p) {
                 const Calibration& c = p.calibration;
                 const Calibration standard = DefaultCalibration();
                 return ShownValue{RelAbsText(c.MineralRelSd, c.MineralAbsSd),
                                   c.MineralRelSd == standard.MineralRelSd &&
                                       c.MineralAbsSd == standard.MineralAbsSd};
               }),
      RelativeSdOption("--ferric-sd",
                       "the sd of the ferric iron as a share R " + RangeText(kRelativeSdRange) +
                           "\n"
                           "of its Fe2O3, FeO moving against it so that total\n"
                           "iron is kept (default: Fe2O3 and FeO each 0.25 Fe3+\n"
                           "per 23 O, independent)",
                       ErrorModel("Ferric-iron sd", "docs/uncertainty.md#choosing-the-model"),
                       [](BatchOptions& o, double r) {
                         // The flag chooses the model and the number belongs to it; setting the sd
                         // without the flag would leave the independent sds shown by --ferric-sd.
                         o.calibration.FerricShare = true;
                         o.calibration.FerricShareSd = r;
                       },
                       [](const RunPlan& p) {
                         const Calibration& c = p.calibration;
                         // The flag decides, not the number: even rel:0.25 is not the default,
                         // since FeO then moves against Fe2O3 while the default's two sds are
                         // independent.
                         return c.FerricShare
                                    ? ShownValue{"rel:" + RangeNumber(c.FerricShareSd), false}
                                    : ShownValue{kFerricSdDefault, true};
                       }),

      ChoiceOption<InputFormat>(
          "--format", table, "read every INPUT as that kind (default: by extension)",
          {"Format", "reading tables", "docs/import.md#files", OptionInputs::kBoth},
          kInputFormatWords, &RunPlan::format, InputFormat::kAuto, "by extension"),
      TextOption("--sheet", "NAME", table, "the sheet of a workbook to read",
                 Tables("Sheet", "docs/import.md#layouts"), &TableOptions::sheet),
      TextOption("--sample-column", "NAME", table, "the header of the sample column",
                 Tables("Sample column", "docs/import.md#columns"), &TableOptions::sampleColumn),
      TextOption("--phase-column", "NAME", table, "the header of the phase column",
                 Tables("Phase column", "docs/import.md#columns"), &TableOptions::phaseColumn),
      ChoiceOption<Pairing>(
          "--pairing", table,
          "each amphibole with the mean garnet and plagioclase\n"
          "of its sample (default), with every combination,\n"
          "or within a row of a wide table (its default)",
          Tables("Pairing", "docs/import.md#pairing"), kPairingWords,
          [](BatchOptions& o) -> Pairing& { return o.table.pairing; },
          [](const RunPlan& p) { return p.table.pairing; }, TableOptions().pairing,
          "row for wide tables, else mean"),
      ChoiceOption<GarnetFerric>(
          "--garnet-ferric", table, "garnet Fe3+ from 8 cations and 12 oxygens, or none",
          Conventions("Garnet Fe³⁺", "docs/import.md#recalculation", OptionInputs::kTable),
          kGarnetFerricWords,
          [](BatchOptions& o) -> GarnetFerric& { return o.table.garnetFerric; },
          [](const RunPlan& p) { return p.table.garnetFerric; }, TableOptions().garnetFerric),
      ChoiceOption<GarnetMn>(
          "--garnet-mn", table,
          "garnet xMg, xCa, xFe over Fe + Mg + Ca (default), or\n"
          "over Fe + Mg + Ca + Mn",
          Conventions("Garnet Mn", "docs/import.md#recalculation", OptionInputs::kTable),
          kGarnetMnWords, [](BatchOptions& o) -> GarnetMn& { return o.table.garnetMn; },
          [](const RunPlan& p) { return p.table.garnetMn; }, TableOptions().garnetMn),
      ChoiceOption<GarnetSpots>(
          "--garnet-spots", table,
          "the garnet spots a mean takes by their position\n"
          "(a Position column, or rim or core in the comment):\n"
          "auto (default: the rims where a sample marks any,\n"
          "all spots otherwise), all, rims only or cores only",
          Tables("Garnet spots", "docs/import.md#positions"), kGarnetSpotsWords,
          [](BatchOptions& o) -> GarnetSpots& { return o.table.garnetSpots; },
          [](const RunPlan& p) { return p.table.garnetSpots; }, TableOptions().garnetSpots),
      ChoiceOption<PlagioclaseSpots>(
          "--plagioclase-spots", table,
          "the plagioclase spots a mean takes: all (default),\n"
          "those of the matrix or the inclusions",
          Tables("Plagioclase spots", "docs/import.md#positions"), kPlagioclaseSpotsWords,
          [](BatchOptions& o) -> PlagioclaseSpots& { return o.table.plagioclaseSpots; },
          [](const RunPlan& p) { return p.table.plagioclaseSpots; },
          TableOptions().plagioclaseSpots),
      TextOption("--comment-pattern", "REGEX", table,
                 "read a raw export's comments with a regular\n"
                 "expression with the named groups sample, phase and\n"
                 "position, (?<sample>...) and so on",
                 Tables("Comment pattern", "docs/import.md#patterns"),
                 &TableOptions::commentPattern),
      FileOption("--save-input", "FILE", table,
                 "write the converted analyses as a text input (one\ntable INPUT only)",
                 Outputs("Saved input", "docs/import.md#examples", OptionInputs::kTable),
                 &RunPlan::saveInputPath, "none"),
  };
  // The default text of an sd option is what its show gives for a fresh plan, so it follows the
  // defaults in the structures and cannot drift from what PlanSettings reports. It relies on a
  // default-made RunPlan holding those defaults. The other kinds have set theirs in their
  // factories.
  for (OptionDescription& d : entries) {
    if (d.kind == OptionKind::kSdModel && d.show) d.defaultValue = d.show(RunPlan()).value;
  }
  return entries;
}

// A JSON string of text (UTF-8 passed through).
std::string JsonString(const std::string& text) {
  // Quotes and backslashes must be escaped for the string to end where it should, and the help
  // texts hold line breaks, which JSON does not allow raw.
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default:
        // The cast matters where char is signed: there the bytes of UTF-8 letters are negative,
        // would count as below 0x20 and be written as escapes, breaking letters such as the ³⁺ of
        // the labels.
        if (static_cast<unsigned char>(c) < 0x20) {
          static const char hex[] = "0123456789abcdef";
          out += "\\u00";
          out += hex[(c >> 4) & 0xf];
          out += hex[c & 0xf];
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

// These words are part of the JSON, so a reader of it depends on their spelling. The switch has no
// default case, which lets a compiler warn when a new kind has no word; the return after it serves
// only a value outside the enumeration.
const char* KindName(OptionKind kind) {
  switch (kind) {
    case OptionKind::kFlag: return "flag";
    case OptionKind::kChoice: return "choice";
    case OptionKind::kCount: return "count";
    case OptionKind::kSdModel: return "sd model";
    case OptionKind::kText: return "text";
    case OptionKind::kFile: return "file";
    case OptionKind::kAnswer: return "answer";
  }
  return "";
}

// Built like KindName, for the inputs key of the JSON.
const char* InputsName(OptionInputs inputs) {
  switch (inputs) {
    case OptionInputs::kBoth: return "both";
    case OptionInputs::kText: return "text";
    case OptionInputs::kTable: return "table";
  }
  return "";
}

}  // namespace

// Built at the first call and kept to the end of the program; the language makes that first call
// safe to race between threads. Nothing changes the list afterwards, so references and pointers
// into it stay valid.
const std::vector<OptionDescription>& OptionTable() {
  static const std::vector<OptionDescription> entries = MakeOptionTable();
  return entries;
}

// Compares the full name, dashes included, and returns null for an unknown one, so callers must
// test the result. The pointer belongs to OptionTable and is not to be freed.
const OptionDescription* FindOption(const std::string& name) {
  for (const OptionDescription& d : OptionTable()) {
    if (d.name == name) return &d;
  }
  return nullptr;
}

// An array with one object per option, one object to a line. Every object has the same keys, with
// an empty string or array where a kind has nothing to say, so a reader need not test for a
// missing key. The section, whether an option may be repeated and its closures are not written.
std::string OptionDescriptionJson() {
  std::string json = "[";
  bool first = true;
  for (const OptionDescription& d : OptionTable()) {
    // The separator comes before each object and not after it, so the last one has no trailing
    // comma, which JSON forbids.
    json += first ? "\n" : ",\n";
    first = false;
    json += "{\"name\":" + JsonString(d.name) + ",\"kind\":" + JsonString(KindName(d.kind)) +
            ",\"value\":" + JsonString(d.value) + ",\"choices\":[";
    for (std::size_t k = 0; k < d.choices.size(); ++k) {
      if (k > 0) json += ',';
      json += "{\"word\":" + JsonString(d.choices[k].word) +
              ",\"label\":" + JsonString(d.choices[k].label) + "}";
    }
    json += "],\"range\":" + JsonString(d.range) + ",\"default\":" + JsonString(d.defaultValue) +
            ",\"unit\":" + JsonString(d.unit) + ",\"label\":" + JsonString(d.label) +
            ",\"help\":" + JsonString(d.help) + ",\"group\":" + JsonString(d.group) +
            ",\"docs\":" + JsonString(d.docs) + ",\"inputs\":" + JsonString(InputsName(d.inputs)) +
            "}";
  }
  return json + "\n]";
}

// Runs each entry's show on the plan and returns the results in the table's order, defaults
// included and marked, as MethodsText takes them.
std::vector<OptionSetting> PlanSettings(const RunPlan& plan) {
  std::vector<OptionSetting> settings;
  for (const OptionDescription& d : OptionTable()) {
    // Skips the entries without a show, which are --quiet, --help and --version; calling an empty
    // std::function would throw.
    if (!d.show) continue;
    const ShownValue shown = d.show(plan);
    settings.push_back({d.name, shown.value, shown.isDefault, d.group});
  }
  return settings;
}

}  // namespace pelorix
