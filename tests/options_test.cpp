// The batch command's argument lists, read in memory: each row an argument
// list and what it asks for (the options of a run, the help or the version)
// or the usage error it gives, word for word.
#include "run/batch_options.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "run/option_description.h"
#include "run/option_setting.h"

namespace pelorix {
namespace {

using Action = BatchCommand::Action;

// The tests compare these words with EXPECT_STREQ, so a failing row prints "usage error" against
// "run" and not two numbers. The switch has no default label, which lets a compiler that warns
// about unhandled enumerators point here when an action is added.
const char* Name(Action action) {
  switch (action) {
    case Action::kRun: return "run";
    case Action::kHelp: return "help";
    case Action::kVersion: return "version";
    case Action::kUsageError: return "usage error";
  }
  // Reached only by a value that is none of the named actions; without it such a value would run
  // off the end of a function that must return something.
  return "?";
}

// Every field of the options, one per line, so that a failing row shows
// which one differs.
std::string Describe(const BatchOptions& o) {
  // The tests compare two option sets by this text alone. A field added to BatchOptions needs its
  // own entry here too, or two sets that differ only in that field count as equal.
  std::ostringstream out;
  // A path that is set stands in brackets and one that is not set is the bare word none, so a file
  // called none shows as [none] and an empty name as []. The optional is read only when it holds a
  // value. Enums are cast to int and flags print as 0 or 1; doubles take the stream's default of
  // six significant digits.
  out << "reportPath " << (o.reportPath ? "[" + *o.reportPath + "]" : "none") << "\n"
      << "csvPath " << (o.csvPath ? "[" + *o.csvPath + "]" : "none") << "\n"
      << "samplesPath " << (o.samplesPath ? "[" + *o.samplesPath + "]" : "none")
      << " sampleFromLabel " << (o.sampleFromLabel ? "[" + *o.sampleFromLabel + "]" : "none")
      << "\n"
      << "samples " << o.monteCarlo.samples << " seed " << o.monteCarlo.seed << " threads "
      << o.monteCarlo.threads << " cloud " << o.monteCarlo.cloudSize << "\n"
      << "force " << o.force << " quiet " << o.quiet << "\n"
      << "format " << static_cast<int>(o.format) << "\n"
      << "sheet [" << o.table.sheet << "] sample [" << o.table.sampleColumn << "] phase ["
      << o.table.phaseColumn << "]\n"
      << "pairing " << static_cast<int>(o.table.pairing) << " garnetFerric "
      << static_cast<int>(o.table.garnetFerric) << "\n"
      << "garnetMn " << static_cast<int>(o.table.garnetMn) << " garnetSpots "
      << static_cast<int>(o.table.garnetSpots) << " plagioclaseSpots "
      << static_cast<int>(o.table.plagioclaseSpots) << "\n"
      << "commentPattern [" << o.table.commentPattern << "]\n"
      << "sampleMethod " << static_cast<int>(o.sampleOptions.method) << " systematic "
      << o.sampleOptions.systematicRel << "\n"
      << "saveInputPath " << (o.saveInputPath ? "[" + *o.saveInputPath + "]" : "none") << "\n"
      << "formulasPath " << (o.formulasPath ? "[" + *o.formulasPath + "]" : "none") << "\n"
      << "ferricBracket " << o.ferricBracket << "\n";
  // Bound by reference: the error model is read from the options being described, not from a fresh
  // set of defaults.
  const Calibration& c = o.calibration;
  out << "ferric " << static_cast<int>(c.Ferric) << " oxide basis "
      << static_cast<int>(c.OxideBasis) << " rel " << c.OxideRelSd << " abs " << c.OxideAbsSd
      << " given";
  // Oxides are counted from 1 to kOxideCount inclusive, and the loop follows their index, so the
  // order in which --oxide-sd named them does not affect the text.
  for (int i = 1; i <= kOxideCount; ++i) {
    // The flag decides, not the sd: FeO=0 is printed because it was given, while an oxide that was
    // not given prints nothing, whatever its sd slot holds. An sd of zero and no sd at all
    // therefore stay different.
    if (c.OxideSdGiven.given[i]) out << " " << OxideName(i) << "=" << c.OxideSdGiven.sd[i];
  }
  out << "\nmineral " << c.MineralRelSd << " " << c.MineralAbsSd << " ferric share "
      << c.FerricShare << " " << c.FerricShareSd << " ferric rel " << c.FerricRelSd << "\n"
      << "inputs";
  // Inputs keep their order and each has its own brackets, so the list {"-", ""} reads " [-] []"
  // and the empty name still counts as an input.
  for (const std::string& input : o.inputs) out << " [" << input << "]";
  return out.str();
}

// Labels a failing row with its arguments. The brackets make blanks visible: the refused sample
// count " 5" shows as [ 5], and an empty value as [].
std::string Show(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& a : args) text += " [" + a + "]";
  // The test is on the joined text, which is empty only for an empty list; a list holding one
  // empty argument has already become " []".
  return text.empty() ? " (none)" : text;
}

// Argument lists that give a run: the options they set, over the defaults.
TEST(BatchOptions, RunsAndTheirOptions) {
  struct Case {
    std::vector<std::string> args;
    // Applied to a default BatchOptions, so it names only what the arguments change. An option
    // that alters a field not listed here makes its row fail, which is how the rows also check for
    // side effects.
    std::function<void(BatchOptions&)> set;
  };
  // Where a row spells out a value and its function has no line for it, the row expects that value
  // to be the default already.
  const Case cases[] = {
      {{"rock.txt"}, [](BatchOptions& o) { o.inputs = {"rock.txt"}; }},
      {{"a.txt", "b.csv", "c.xlsx"},
       [](BatchOptions& o) { o.inputs = {"a.txt", "b.csv", "c.xlsx"}; }},
      {{"-o", "report.txt", "rock.txt"},
       [](BatchOptions& o) {
         o.reportPath = "report.txt";
         o.inputs = {"rock.txt"};
       }},
      // The sample table, its label pattern and its Monte Carlo without --csv.
      {{"--sample-from-label", "^(?<sample>\\S+) ", "--monte-carlo", "50", "--samples", "s.csv",
        "rock.txt"},
       [](BatchOptions& o) {
         // The pattern and the Monte Carlo both come before --samples in this list, so whether
         // they have the table they need can be judged only after the last argument is read.
         o.samplesPath = "s.csv";
         o.sampleFromLabel = "^(?<sample>\\S+) ";
         o.monteCarlo.samples = 50;
         o.inputs = {"rock.txt"};
       }},
      // Options and inputs in any order; the Monte Carlo before its --csv.
      {{"a.txt", "--threads", "3", "--monte-carlo", "100", "b.txt", "--seed", "0", "--csv",
        "t.csv"},
       [](BatchOptions& o) {
         // --threads stands before the --monte-carlo it depends on, and an input stands between
         // options; neither may be refused while the list is still being read.
         o.csvPath = "t.csv";
         o.monteCarlo.samples = 100;
         // Zero is a seed like any other and must not be taken for "no seed given".
         o.monteCarlo.seed = 0;
         o.monteCarlo.threads = 3;
         o.inputs = {"a.txt", "b.txt"};
       }},
      // The largest values each count takes.
      {{"--csv", "t.csv", "--monte-carlo", "10000000", "--seed", "18446744073709551615",
        "--threads", "2147483647", "a.txt"},
       [](BatchOptions& o) {
         o.csvPath = "t.csv";
         // One more, 10000001, is refused in UsageErrors below.
         o.monteCarlo.samples = 10000000;
         // This is 2^64 - 1, the top of an unsigned 64-bit number; 18446744073709551616 must be
         // refused and not wrap round to 0.
         o.monteCarlo.seed = 18446744073709551615u;
         // This is 2^31 - 1, the largest value of a 32-bit int; UsageErrors refuses 2147483648.
         o.monteCarlo.threads = 2147483647;
         o.inputs = {"a.txt"};
       }},
      // The seed's default stays when only the samples are given.
      {{"--csv", "t.csv", "--monte-carlo", "1", "a.txt"},
       [](BatchOptions& o) {
         o.csvPath = "t.csv";
         // The smallest count taken, since 0 is a usage error.
         o.monteCarlo.samples = 1;
         o.inputs = {"a.txt"};
       }},
      // Flags may be repeated.
      {{"--force", "--quiet", "--force", "--quiet", "a.txt"},
       [](BatchOptions& o) {
         // Options that take a value give a "given twice" error when repeated. A flag says the
         // same thing each time, so repeating it is harmless and allowed.
         o.force = o.quiet = true;
         o.inputs = {"a.txt"};
       }},
      {{"--format", "table", "--sheet", "", "--sample-column", "Comment", "--phase-column",
        "Phase", "--pairing", "all", "--garnet-ferric", "charge-balance", "probe.dat"},
       [](BatchOptions& o) {
         o.format = InputFormat::kTable;
         o.table.sampleColumn = "Comment";
         o.table.phaseColumn = "Phase";
         o.table.pairing = Pairing::kAll;
         o.table.garnetFerric = GarnetFerric::kChargeBalance;
         o.inputs = {"probe.dat"};
       }},
      {{"--format", "text", "--pairing", "row", "--garnet-ferric", "none", "probe.csv"},
       [](BatchOptions& o) {
         // --garnet-ferric none has no line here, because none is the default and the field must
         // stay as it was.
         o.format = InputFormat::kText;
         o.table.pairing = Pairing::kRow;
         o.inputs = {"probe.csv"};
       }},
      {{"--pairing", "mean", "--sheet", "Garnet rims", "probe.xlsx"},
       [](BatchOptions& o) {
         o.table.pairing = Pairing::kMean;
         o.table.sheet = "Garnet rims";
         o.inputs = {"probe.xlsx"};
       }},
      // --save-input with a table by its extension (in any case) or by --format.
      {{"--save-input", "probe.txt", "PROBE.CSV"},
       [](BatchOptions& o) {
         o.saveInputPath = "probe.txt";
         o.inputs = {"PROBE.CSV"};
       }},
      {{"--save-input", "probe.txt", "--format", "table", "probe.dat"},
       [](BatchOptions& o) {
         o.saveInputPath = "probe.txt";
         // The .dat extension does not mark the input as a table, so --format table is what lets
         // --save-input accept it.
         o.format = InputFormat::kTable;
         o.inputs = {"probe.dat"};
       }},
      // The conventions and the error model.
      {{"--amphibole-ferric", "min", "--garnet-mn", "dilute", "a.csv"},
       [](BatchOptions& o) {
         o.calibration.Ferric = AmphiboleFerric::kMin;
         o.table.garnetMn = GarnetMn::kDilute;
         o.inputs = {"a.csv"};
       }},
      {{"--amphibole-ferric", "none", "--garnet-mn", "exclude", "a.csv"},
       [](BatchOptions& o) {
         // --garnet-mn exclude restates the default (DefaultsAreDefaults pins it), so only the
         // amphibole's convention changes.
         o.calibration.Ferric = AmphiboleFerric::kNone;
         o.inputs = {"a.csv"};
       }},
      // rel and abs set the weight-per-cent model, a part left out is 0.
      {{"--oxide-sd", "rel:0.02", "a.txt"},
       [](BatchOptions& o) {
         o.calibration.OxideBasis = OxideSdBasis::kWtPercent;
         o.calibration.OxideRelSd = 0.02;
         // Set to 0 explicitly: naming rel alone must clear the absolute part and not leave the
         // default's in place.
         o.calibration.OxideAbsSd = 0;
         o.inputs = {"a.txt"};
       }},
      {{"--oxide-sd", "abs:0.01,rel:0", "a.txt"},
       [](BatchOptions& o) {
         // The items may come in either order, and writing rel:0 has the same effect as leaving
         // rel out.
         o.calibration.OxideBasis = OxideSdBasis::kWtPercent;
         o.calibration.OxideRelSd = 0;
         o.calibration.OxideAbsSd = 0.01;
         o.inputs = {"a.txt"};
       }},
      // Single oxides alone keep the default model for the others.
      {{"--oxide-sd", "SiO2=0.3,Al2O3=0.15,FeO=0", "a.txt"},
       [](BatchOptions& o) {
         // OxideBasis, OxideRelSd and OxideAbsSd are left alone here, so the row fails if a single
         // oxide's sd also switches the model for the rest. FeO gets its flag but no sd line: its
         // sd must print as the 0 that was given.
         OxideSds& given = o.calibration.OxideSdGiven;
         given.given[SiO2] = given.given[Al2O3] = given.given[FeO] = true;
         given.sd[SiO2] = 0.3;
         given.sd[Al2O3] = 0.15;
         o.inputs = {"a.txt"};
       }},
      {{"--mineral-sd", "rel:0.05", "--ferric-sd", "rel:0.3", "a.txt"},
       [](BatchOptions& o) {
         o.calibration.MineralRelSd = 0.05;
         // The default is rel:0.025,abs:0.005, so this row fails if the 0.005 survives when only
         // rel is given.
         o.calibration.MineralAbsSd = 0;
         // --ferric-sd has to set both the switch and the sd; FerricRelSd is a separate field and
         // stays at its default.
         o.calibration.FerricShare = true;
         o.calibration.FerricShareSd = 0.3;
         o.inputs = {"a.txt"};
       }},
      // The ends of the ranges are taken.
      {{"--oxide-sd", "rel:1,abs:100", "--mineral-sd", "rel:1,abs:1", "--ferric-sd", "rel:1",
        "a.txt"},
       [](BatchOptions& o) {
         // The limits belong to the range. Values just past some of them are refused in
         // UsageErrors: 100.5 for an oxide's abs, 1.01 for a mineral's rel and 1.5 for the ferric
         // rel.
         o.calibration.OxideBasis = OxideSdBasis::kWtPercent;
         o.calibration.OxideRelSd = 1;
         o.calibration.OxideAbsSd = 100;
         o.calibration.MineralRelSd = 1;
         o.calibration.MineralAbsSd = 1;
         o.calibration.FerricShare = true;
         o.calibration.FerricShareSd = 1;
         o.inputs = {"a.txt"};
       }},
      {{"--csv", "t.csv", "--ferric-bracket", "--formulas", "f.csv", "a.txt"},
       [](BatchOptions& o) {
         // --csv is here because --ferric-bracket is a usage error without it, whereas --formulas
         // names a file of its own.
         o.csvPath = "t.csv";
         o.ferricBracket = true;
         o.formulasPath = "f.csv";
         o.inputs = {"a.txt"};
       }},
      // After "--" everything is an input, "--" itself and --help included.
      {{"a.txt", "--", "-o", "--help", "--"},
       [](BatchOptions& o) { o.inputs = {"a.txt", "-o", "--help", "--"}; }},
      // "-" and the empty name are inputs (the run reports them as files).
      {{"-", ""}, [](BatchOptions& o) { o.inputs = {"-", ""}; }},
      // A value is taken as it is, even when it looks like an option.
      {{"-o", "--csv", "--sheet", "--", "--sample-column", "-x", "a.txt"},
       [](BatchOptions& o) {
         // An option that takes a value uses up the next argument without looking at it. The "--"
         // after --sheet is therefore a sheet name and does not end the options: --sample-column
         // after it is still read as an option.
         o.reportPath = "--csv";
         o.table.sheet = "--";
         o.table.sampleColumn = "-x";
         o.inputs = {"a.txt"};
       }},
  };
  for (const Case& c : cases) {
    const BatchCommand command = ParseBatchOptions(c.args);
    EXPECT_STREQ(Name(command.action), "run") << Show(c.args) << ": " << command.error;
    EXPECT_EQ(command.error, "") << Show(c.args);
    // Starts from the defaults for each row, so nothing set by an earlier row carries over.
    BatchOptions expected;
    c.set(expected);
    // Compared as text, so a mismatch prints both option sets line by line and the differing field
    // can be found by eye.
    EXPECT_EQ(Describe(command.options), Describe(expected)) << Show(c.args);
  }
}

// --help and --version answer as soon as they are read; an error before
// them is still an error.
TEST(BatchOptions, HelpAndVersion) {
  struct Case {
    std::vector<std::string> args;
    Action action;
  };
  // Several rows differ only in order. "--help --monte-carlo 0" is help because the bad count is
  // never reached, while "--monte-carlo 0 --version" fails at the count first. --help alone is no
  // error either, although it names no input: the checks on the whole list are skipped once help
  // is chosen.
  const Case cases[] = {
      {{"--help"}, Action::kHelp},
      {{"--version"}, Action::kVersion},
      {{"rock.txt", "--help", "--bogus"}, Action::kHelp},
      {{"--help", "--monte-carlo", "0"}, Action::kHelp},
      {{"--version", "--help"}, Action::kVersion},
      {{"-o", "--help", "--version"}, Action::kVersion},  // --help is -o's value
      {{"--bogus", "--help"}, Action::kUsageError},
      {{"--monte-carlo", "0", "--version"}, Action::kUsageError},
      {{"--", "--help"}, Action::kRun},
  };
  for (const Case& c : cases) {
    // Only the action is compared; the messages of the error rows belong to UsageErrors.
    EXPECT_STREQ(Name(ParseBatchOptions(c.args).action), Name(c.action)) << Show(c.args);
  }
}

// Every usage error, with its message as the command prints it after
// "pelorix-batch: ".
TEST(BatchOptions, UsageErrors) {
  // Each row should hold one mistake, or several with the expected message showing which one wins.
  struct Case {
    std::vector<std::string> args;
    // Compared for full equality, so a change of wording in the parser has to be made here as
    // well.
    std::string error;
  };
  // The rows fix the order of the checks. A repeat is noticed before its value is looked at: "-o
  // r.txt -o" says given twice, not that a name is missing. A count must be plain digits, so "+5",
  // " 5" and "1e3" are refused, and twenty nines, too large for 64 bits, give the ordinary range
  // message. Splitting "rel:0.02," at the comma leaves an empty last item, which is why that
  // message ends in a pair of empty quotes.
  const Case cases[] = {
      // Inputs.
      {{}, "no input file given"},
      {{"--quiet", "--force"}, "no input file given"},
      {{"--"}, "no input file given"},
      // Options the command does not have; only the exact spelling is one.
      {{"-x", "a.txt"}, "unknown option -x"},
      {{"a.txt", "--Help"}, "unknown option --Help"},
      {{"--csv=t.csv", "a.txt"}, "unknown option --csv=t.csv"},
      {{"-ot.txt", "a.txt"}, "unknown option -ot.txt"},
      {{"--force=yes", "a.txt"}, "unknown option --force=yes"},
      {{"-5", "a.txt"}, "unknown option -5"},
      {{"---o", "a.txt"}, "unknown option ---o"},
      // The first wrong argument is the one reported.
      {{"-x", "--monte-carlo", "0", "a.txt"}, "unknown option -x"},
      {{"--monte-carlo", "0", "-x", "a.txt"},
       "--monte-carlo needs a number of samples from 1 to 10000000"},
      {{"-y", "-o", "a.txt", "b.txt"}, "unknown option -y"},
      // -o.
      {{"-o", "r.txt", "-o", "s.txt", "a.txt"}, "-o given twice"},
      {{"-o", "r.txt", "-o"}, "-o given twice"},
      {{"a.txt", "-o"}, "-o needs a file name"},
      {{"-o", "", "a.txt"}, "-o needs a file name, not an empty one"},
      {{"-o", "r.txt", "a.txt", "b.txt"}, "-o takes one input only"},
      {{"-o", "r.txt"}, "no input file given"},
      // --csv.
      {{"--csv", "t.csv", "--csv", "u.csv", "a.txt"}, "--csv given twice"},
      {{"a.txt", "--csv"}, "--csv needs a file name"},
      {{"--csv", "", "a.txt"}, "--csv needs a file name, not an empty one"},
      // --monte-carlo: a whole number of samples, with --csv.
      {{"--csv", "t.csv", "a.txt", "--monte-carlo"},
       "--monte-carlo needs a number of samples from 1 to 10000000"},
      {{"--csv", "t.csv", "--monte-carlo", "0", "a.txt"},
       "--monte-carlo needs a number of samples from 1 to 10000000"},
      {{"--csv", "t.csv", "--monte-carlo", "10000001", "a.txt"},
       "--monte-carlo needs a number of samples from 1 to 10000000"},
      {{"--csv", "t.csv", "--monte-carlo", "1e3", "a.txt"},
       "--monte-carlo needs a number of samples from 1 to 10000000"},
      {{"--csv", "t.csv", "--monte-carlo", "-1", "a.txt"},
       "--monte-carlo needs a number of samples from 1 to 10000000"},
      {{"--csv", "t.csv", "--monte-carlo", "+5", "a.txt"},
       "--monte-carlo needs a number of samples from 1 to 10000000"},
      {{"--csv", "t.csv", "--monte-carlo", " 5", "a.txt"},
       "--monte-carlo needs a number of samples from 1 to 10000000"},
      {{"--csv", "t.csv", "--monte-carlo", "99999999999999999999", "a.txt"},
       "--monte-carlo needs a number of samples from 1 to 10000000"},
      {{"--csv", "t.csv", "--monte-carlo", "5", "--monte-carlo", "6", "a.txt"},
       "--monte-carlo given twice"},
      {{"--monte-carlo", "5", "a.txt"},
       "--monte-carlo needs --csv TABLE or --samples FILE: its results go to a table"},
      // --seed and --threads: numbers, with --monte-carlo.
      {{"--csv", "t.csv", "--monte-carlo", "5", "--seed", "-1", "a.txt"},
       "--seed needs a whole number from 0 to 18446744073709551615"},
      {{"--csv", "t.csv", "--monte-carlo", "5", "--seed", "18446744073709551616", "a.txt"},
       "--seed needs a whole number from 0 to 18446744073709551615"},
      {{"--csv", "t.csv", "--monte-carlo", "5", "--seed", "abc", "a.txt"},
       "--seed needs a whole number from 0 to 18446744073709551615"},
      {{"--csv", "t.csv", "--monte-carlo", "5", "a.txt", "--seed"},
       "--seed needs a whole number from 0 to 18446744073709551615"},
      {{"--seed", "1", "--seed", "2", "a.txt"}, "--seed given twice"},
      {{"--csv", "t.csv", "--seed", "5", "a.txt"}, "--seed needs --monte-carlo"},
      {{"--csv", "t.csv", "--threads", "2", "--seed", "5", "a.txt"}, "--seed needs --monte-carlo"},
      {{"--csv", "t.csv", "--monte-carlo", "5", "--threads", "0", "a.txt"},
       "--threads needs a number of threads, 1 or more"},
      {{"--csv", "t.csv", "--monte-carlo", "5", "--threads", "2147483648", "a.txt"},
       "--threads needs a number of threads, 1 or more"},
      {{"a.txt", "--threads"}, "--threads needs a number of threads, 1 or more"},
      {{"--threads", "1", "--threads", "1", "a.txt"}, "--threads given twice"},
      {{"--csv", "t.csv", "--threads", "2", "a.txt"}, "--threads needs --monte-carlo"},
      // Choices: the exact words only.
      {{"--format", "Text", "a.txt"}, "--format takes text or table, not Text"},
      {{"--format", "", "a.txt"}, "--format takes text or table, not "},
      {{"a.txt", "--format"}, "--format needs a value"},
      {{"--format", "text", "--format", "text", "a.txt"}, "--format given twice"},
      {{"--format", "text", "--format"}, "--format given twice"},
      {{"--pairing", "pairs", "a.csv"}, "--pairing takes mean, all or row, not pairs"},
      {{"a.csv", "--pairing"}, "--pairing needs a value"},
      {{"--pairing", "all", "--pairing", "all", "a.csv"}, "--pairing given twice"},
      {{"--garnet-ferric", "charge", "a.csv"},
       "--garnet-ferric takes none or charge-balance, not charge"},
      {{"a.csv", "--garnet-ferric"}, "--garnet-ferric needs a value"},
      {{"--garnet-ferric", "none", "--garnet-ferric", "none", "a.csv"},
       "--garnet-ferric given twice"},
      {{"--garnet-mn", "with", "a.csv"}, "--garnet-mn takes exclude or dilute, not with"},
      {{"--amphibole-ferric", "mid", "a.csv"},
       "--amphibole-ferric takes midpoint, min, max or none, not mid"},
      // The sd models: items NAME:VALUE or NAME=VALUE, each sd within its
      // range (run/model_ranges.h): a relative sd or a mole fraction's from 0
      // to 1, an oxide's from 0 to 100 wt%.
      {{"--oxide-sd", "0.02", "a.txt"},
       "--oxide-sd takes items such as rel:0.02, abs:0.01 or SiO2=0.3, not \"0.02\""},
      {{"--oxide-sd", "rel:-0.02", "a.txt"},
       "--oxide-sd needs an sd from 0 to 1 for rel, not \"-0.02\""},
      {{"--oxide-sd", "rel:nan", "a.txt"},
       "--oxide-sd needs an sd from 0 to 1 for rel, not \"nan\""},
      // Once accepted: the average pressure printed as Nan with sd 0.0.
      {{"--oxide-sd", "abs:1e300", "a.txt"},
       "--oxide-sd needs an sd from 0 to 100 wt% for abs, not \"1e300\""},
      {{"--oxide-sd", "abs:1e50", "a.txt"},
       "--oxide-sd needs an sd from 0 to 100 wt% for abs, not \"1e50\""},
      {{"--oxide-sd", "abs:100.5", "a.txt"},
       "--oxide-sd needs an sd from 0 to 100 wt% for abs, not \"100.5\""},
      {{"--oxide-sd", "rel:1e5", "a.txt"},
       "--oxide-sd needs an sd from 0 to 1 for rel, not \"1e5\""},
      {{"--oxide-sd", "SiO2=0.3,Al2O3=1e308", "a.txt"},
       "--oxide-sd needs an sd from 0 to 100 wt% for Al2O3, not \"1e308\""},
      {{"--mineral-sd", "rel:1.01", "a.txt"},
       "--mineral-sd needs an sd from 0 to 1 for rel, not \"1.01\""},
      {{"--mineral-sd", "abs:2", "a.txt"},
       "--mineral-sd needs an sd from 0 to 1 for abs, not \"2\""},
      {{"--mineral-sd", "abs:-inf", "a.txt"},
       "--mineral-sd needs an sd from 0 to 1 for abs, not \"-inf\""},
      {{"--ferric-sd", "rel:1.5", "a.txt"},
       "--ferric-sd needs an sd from 0 to 1 for rel, not \"1.5\""},
      {{"--oxide-sd", "rel:0.02,", "a.txt"},
       "--oxide-sd takes items such as rel:0.02, abs:0.01 or SiO2=0.3, not \"\""},
      {{"--oxide-sd", "SiO2=0.3,SiO2=0.2", "a.txt"}, "--oxide-sd names SiO2 twice"},
      {{"--oxide-sd", "sio2=0.3", "a.txt"},
       "--oxide-sd does not know \"sio2\" (rel, abs or an oxide such as SiO2)"},
      {{"--mineral-sd", "SiO2=0.3", "a.txt"}, "--mineral-sd does not know \"SiO2\" (rel or abs)"},
      {{"--ferric-sd", "abs:0.1", "a.txt"}, "--ferric-sd does not know \"abs\" (rel only)"},
      {{"--ferric-sd", "rel:inf", "a.txt"},
       "--ferric-sd needs an sd from 0 to 1 for rel, not \"inf\""},
      {{"a.txt", "--oxide-sd"}, "--oxide-sd needs a value"},
      {{"--ferric-bracket", "a.txt"},
       "--ferric-bracket needs --csv TABLE: its columns go to the table"},
      {{"--formulas", "", "a.txt"}, "--formulas needs a file name, not an empty one"},
      // Names of a table's parts.
      {{"a.csv", "--sheet"}, "--sheet needs a value"},
      {{"--sheet", "A", "--sheet", "B", "a.xlsx"}, "--sheet given twice"},
      {{"a.csv", "--sample-column"}, "--sample-column needs a value"},
      {{"--sample-column", "A", "--sample-column", "B", "a.csv"}, "--sample-column given twice"},
      {{"a.csv", "--phase-column"}, "--phase-column needs a value"},
      {{"--phase-column", "A", "--phase-column", "B", "a.csv"}, "--phase-column given twice"},
      // --save-input: a file name, for one table input.
      {{"a.csv", "--save-input"}, "--save-input needs a file name"},
      {{"--save-input", "", "a.csv"}, "--save-input needs a file name, not an empty one"},
      {{"--save-input", "s.txt", "--save-input", "t.txt", "a.csv"}, "--save-input given twice"},
      {{"--save-input", "s.txt", "--save-input"}, "--save-input given twice"},
      {{"--save-input", "s.txt", "a.txt"}, "--save-input takes one table input only"},
      {{"--save-input", "s.txt", "a.csv", "b.csv"}, "--save-input takes one table input only"},
      {{"--save-input", "s.txt", "--format", "text", "a.csv"},
       "--save-input takes one table input only"},
      // --samples: a file name; --sample-from-label: a pattern with a sample
      // group, with --samples.
      {{"a.csv", "--samples"}, "--samples needs a file name"},
      {{"--samples", "", "a.csv"}, "--samples needs a file name, not an empty one"},
      {{"--samples", "s.csv", "--samples", "t.csv", "a.csv"}, "--samples given twice"},
      {{"a.txt", "--sample-from-label"}, "--sample-from-label needs a regular expression"},
      {{"--samples", "s.csv", "--sample-from-label", "^\\S+", "a.txt"},
       "--sample-from-label needs a named group (?<sample>...)"},
      {{"--sample-from-label", "(?<sample>\\S+)", "a.txt"},
       "--sample-from-label needs --samples FILE"},
      // The rules between options, in this order.
      {{"--seed", "1", "--monte-carlo", "5", "-o", "r.txt"}, "no input file given"},
      {{"--monte-carlo", "5", "-o", "r.txt", "a.txt", "b.txt"}, "-o takes one input only"},
      {{"--seed", "1", "--monte-carlo", "5", "a.txt"},
       "--monte-carlo needs --csv TABLE or --samples FILE: its results go to a table"},
      {{"--threads", "1", "--save-input", "s.txt", "a.txt"}, "--threads needs --monte-carlo"},
  };
  // Rules between options are checked after the whole list and in a fixed order, not in the order
  // of the arguments: with "--threads 2 --seed 5" and no Monte Carlo, the message is about --seed.
  // A missing input comes before them all, then -o with several inputs, then where the Monte
  // Carlo's results go.
  for (const Case& c : cases) {
    const BatchCommand command = ParseBatchOptions(c.args);
    // The options of a failed parse are not looked at; only the action and the message are fixed.
    EXPECT_STREQ(Name(command.action), "usage error") << Show(c.args);
    EXPECT_EQ(command.error, c.error) << Show(c.args);
  }
}

// The help lists every option of the synopsis, and every option it lists is
// one the command reads.
TEST(BatchOptions, HelpNamesEveryOption) {
  const std::string usage = BatchUsage();
  const std::string help = BatchHelp();
  // The help must begin with the synopsis word for word. This is an ASSERT because the last step
  // cuts the help at usage.size(), and substr throws when that lies past the end.
  ASSERT_EQ(help.substr(0, usage.size()), usage);

  std::set<std::string> inUsage, inHelp;
  // Each optional part of the synopsis opens with "[-", and its name runs from the dash to the
  // first blank or closing bracket. In "[--csv TABLE]" the bracket is at 0 and the blank at 6, so
  // 6 - 0 - 1 = 5 characters are taken: "--csv". A flag such as "[--force]" ends at the bracket
  // instead.
  for (std::size_t at = usage.find("[-"); at != std::string::npos; at = usage.find("[-", at + 1)) {
    inUsage.insert(usage.substr(at + 1, usage.find_first_of(" ]", at) - at - 1));
  }
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) {
    // An option's line has exactly two blanks before its dash; text indented further is skipped.
    // In "  --seed S" the next blank is at 8, so 8 - 2 = 6 characters give "--seed". When no blank
    // follows, the length is huge and substr stops at the end of the line.
    if (line.starts_with("  -")) inHelp.insert(line.substr(2, line.find(' ', 2) - 2));
  }
  // Guards the loops below: if the synopsis changed its brackets and nothing was found, they would
  // have nothing to check and pass.
  ASSERT_FALSE(inUsage.empty());
  for (const std::string& name : inUsage) EXPECT_TRUE(inHelp.contains(name)) << name;
  for (const std::string& name : inHelp) {
    // These two may be left out of the synopsis; any other option listed in the help has to be in
    // it.
    if (name != "--help" && name != "--version") {
      EXPECT_TRUE(inUsage.contains(name)) << name << " is missing from the synopsis";
    }
    // The name is parsed alone, so most options still fail here, for want of a value or an input.
    // Such errors are fine: only the "unknown option" message shows that the parser does not have
    // the name.
    const BatchCommand command = ParseBatchOptions({name});
    EXPECT_NE(command.error, "unknown option " + name);
  }
  // No line of the help is wider than a terminal.
  std::istringstream again(help.substr(usage.size()));
  // The width is counted in bytes, and the synopsis, cut off above, is not measured.
  for (std::string line; std::getline(again, line);) EXPECT_LE(line.size(), 80u) << line;
}

// A plan's settings, written back as arguments, give the same plan: every
// option away from its default is named with its value as the batch command
// takes it.
TEST(PlanSettings, ParseBackToTheSamePlan) {
  // Four lists, since some options exclude each other: --save-input wants a single table input,
  // for example. An option is put to the test only by a value away from its default, because the
  // loop below drops defaults; so --systematic-sd is given rel:0, where the default is rel:0.01.
  const std::vector<std::vector<std::string>> lists = {
      {"rock.txt"},
      {"-o", "r.txt", "--csv", "t.csv", "--ferric-bracket", "--formulas", "f.csv", "--force",
       "--monte-carlo", "200", "--seed", "7", "--threads", "3", "--amphibole-ferric", "max",
       "--oxide-sd", "rel:0.02,abs:0.01,SiO2=0.3", "--mineral-sd", "abs:0.01", "--ferric-sd",
       "rel:0.125", "rock.txt"},
      {"--samples", "s.csv", "--sample-from-label", "^(?<sample>\\S+)", "--sample-method",
       "spots", "--systematic-sd", "rel:0", "--oxide-sd", "MgO=0.2", "rock.txt"},
      {"--format", "table", "--sheet", "Probe", "--sample-column", "Rock", "--phase-column",
       "Mineral", "--pairing", "all", "--garnet-ferric", "charge-balance", "--garnet-mn",
       "dilute", "--garnet-spots", "rim", "--plagioclase-spots", "inclusion",
       "--comment-pattern", "(?<sample>\\w+)", "--save-input", "in.txt", "probe.csv"},
  };
  for (const std::vector<std::string>& args : lists) {
    const BatchCommand first = ParseBatchOptions(args);
    // An ASSERT, as the settings of a failed parse would mean nothing; it ends the test, so the
    // later lists are not run.
    ASSERT_STREQ(Name(first.action), "run") << Show(args) << ": " << first.error;
    std::vector<std::string> again;
    for (const OptionSetting& s : PlanSettings(first.options)) {
      // Defaults have to be left out, since some are only described: "all cores" is not a value
      // --threads takes.
      if (s.isDefault) continue;
      again.push_back(s.name);
      // A flag takes no value, so its text would be read as one more input. FindOption's result is
      // used unchecked, which requires each setting to carry the name of an option in the table.
      if (FindOption(s.name)->kind != OptionKind::kFlag) again.push_back(s.value);
    }
    // Keeps an input that begins with a dash from being read as an option.
    again.push_back("--");
    again.insert(again.end(), first.options.inputs.begin(), first.options.inputs.end());
    const BatchCommand second = ParseBatchOptions(again);
    ASSERT_STREQ(Name(second.action), "run") << Show(again) << ": " << second.error;
    // The rebuilt list follows the order of PlanSettings, not that of the first list, so this also
    // relies on the order of options making no difference.
    EXPECT_EQ(Describe(second.options), Describe(first.options)) << Show(args);
  }
}

// The settings of a plan of defaults are all reported as defaults, each
// written as its option takes it or described where no value spells it.
TEST(PlanSettings, DefaultsAreDefaults) {
  const BatchCommand command = ParseBatchOptions({"rock.txt"});
  const std::vector<OptionSetting> settings = PlanSettings(command.options);
  // The closed list of headings a setting may stand under; a new group has to be added here.
  const std::set<std::string> groups = {"conventions", "error model", "reading tables",
                                        "samples", "outputs"};
  std::map<std::string, std::string> value;
  for (const OptionSetting& s : settings) {
    EXPECT_TRUE(s.isDefault) << s.name << " " << s.value;
    EXPECT_TRUE(groups.contains(s.group)) << s.name << " in " << s.group;
    // The default's text exists twice, in the option table and as PlanSettings writes it from the
    // options. This line keeps the two the same.
    EXPECT_EQ(s.value, FindOption(s.name)->defaultValue) << s.name;
    value[s.name] = s.value;
  }
  // A sample of defaults spelled out, so that a change made in both places at once is still
  // noticed. "by extension", "all cores" and the "none" of --csv are descriptions: passed back as
  // an argument, that "none" would be a file name.
  const std::map<std::string, std::string> expected = {
      {"--garnet-mn", "exclude"},         {"--amphibole-ferric", "midpoint"},
      {"--mineral-sd", "rel:0.025,abs:0.005"}, {"--systematic-sd", "rel:0.01"},
      {"--format", "by extension"},       {"--threads", "all cores"},
      {"--seed", std::to_string(kDefaultMonteCarloSeed)}, {"--csv", "none"},
  };
  // The map's [] adds an empty text for a missing name, so a setting that was dropped fails the
  // comparison with its name shown.
  for (const auto& [name, text] : expected) EXPECT_EQ(value[name], text) << name;
  // Not options of a plan.
  for (const char* name : {"--help", "--version", "--quiet"}) {
    // Asked with contains and not [], which would add the very name being looked for.
    EXPECT_FALSE(value.contains(name)) << name;
  }
}

// The section of the docs each option names is a heading of that file.
TEST(OptionDescription, DocsSectionsExist) {
  // The docs paths are relative to the folder that holds the examples. A trailing slash on
  // PELORIX_EXAMPLES would break this, as parent_path would then remove only the slash.
  const std::filesystem::path root = std::filesystem::path(PELORIX_EXAMPLES).parent_path();
  for (const OptionDescription& d : OptionTable()) {
    const std::size_t hash = d.docs.find('#');
    // Without a '#' there is no section to look for, and the hash + 1 used below would wrap round
    // to 0 and take the whole text as the anchor.
    ASSERT_NE(hash, std::string::npos) << d.name << ": " << d.docs;
    std::ifstream file(root / d.docs.substr(0, hash));
    ASSERT_TRUE(file) << d.name << ": " << d.docs;
    bool found = false;
    for (std::string line; std::getline(file, line) && !found;) {
      if (!line.starts_with("#")) continue;
      // The heading's anchor: lower case, spaces as '-', other punctuation dropped.
      std::string anchor;
      // Traced for "## Error model": the text after the marks is " Error model", which becomes
      // "-error-model"; the leading dash is then removed, leaving "error-model".
      for (const char c : line.substr(line.find_first_not_of('#'))) {
        // The cast matters for bytes above 127: where char is signed they are negative, and
        // isalnum and tolower are undefined for such values.
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') {
          anchor += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else if (c == ' ') {
          anchor += '-';
        }
      }
      // Removes the dash made from the blank between the marks and the title; only one is taken
      // off.
      if (anchor.starts_with("-")) anchor.erase(0, 1);
      found = anchor == d.docs.substr(hash + 1);
    }
    EXPECT_TRUE(found) << d.name << ": " << d.docs;
  }
}

// A choice's words are its help's value and its message's list.
TEST(OptionDescription, ChoicesAreTheWordsTaken) {
  for (const OptionDescription& d : OptionTable()) {
    // Other kinds have no closed list of words to compare.
    if (d.kind != OptionKind::kChoice) continue;
    std::string value;
    for (const OptionChoice& c : d.choices) {
      // Builds the help's form of the list, with a bar before every word but the first: the words
      // text and table give "text|table". The order of the choices therefore matters too.
      value += (value.empty() ? "" : "|") + c.word;
      // Fresh options for each word, so no choice is judged on top of the one before it.
      BatchOptions options;
      // An empty optional means the word was accepted; otherwise it holds a value, as the wrong
      // word below must show.
      EXPECT_EQ(d.take(options, &c.word), std::nullopt) << d.name << " " << c.word;
      EXPECT_FALSE(c.label.empty()) << d.name << " " << c.word;
    }
    EXPECT_EQ(d.value, value) << d.name;
    BatchOptions options;
    // A word that no choice may use, or the check below would fail for that option. It is a named
    // string because take receives a pointer to its value.
    const std::string wrong = "x";
    EXPECT_NE(d.take(options, &wrong), std::nullopt) << d.name;
  }
}

}  // namespace
}  // namespace pelorix
