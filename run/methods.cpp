/*
 * Builds the plain-text account of how a run got its numbers, from the run's plan, its option
 * settings and facts about its inputs. MethodsText joins the sections in a fixed order and leaves
 * out those on tables, samples and cross-checks when the run has none. The prose takes its figures
 * from the calibration, the grids and the plan, and passes through Wrap for its line breaks, while
 * settings and inputs are listed one per line, unwrapped. ReadInputFacts gathers each input's size
 * and digest beforehand, since MethodsText only prints the facts it is handed. Each section ends
 * in a newline of its own, and MethodsText adds the blank lines between them.
 */
#include "run/methods.h"

#include <nettle/sha2.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <fstream>

#include "calc/analysis.h"
#include "calc/calibration.h"
#include "calc/crosscheck.h"
#include "calc/equilibria.h"
#include "calc/grids.h"
#include "calc/oxides.h"
#include "report/decimal.h"
#include "report/format.h"
#include "report/text.h"
#include "run/input.h"
#include "run/option_description.h"

namespace pelorix {

const char* const kMethodsFirstLine = "Methods of a Pelorix run";

namespace {

// Where the text's paragraphs break.
constexpr std::size_t kWidth = 78;

// The shortest decimal text that reads back as x ("0.015", "-12.25").
std::string Number(double x) {
  // FormatShortest fills the buffer and its result is the length of the string made from it, so
  // the text needs no terminating NUL.
  char text[kDecimalTextRoom];
  return std::string(text, FormatShortest(text, x));
}

// Joins a number to its unit in the prose: a line never breaks there.
constexpr char kGlue = '\x1f';
// kGlue is a char, so the std::string has to stand on its left: added to a bare string literal it
// would move the pointer instead of joining text. Wrap splits at real spaces only, so "8" and
// "kbar" joined here travel as one word.
std::string Unit(std::string number, std::string_view unit) {
  return number + kGlue + std::string(unit);
}

// The characters of UTF-8 text (its bytes that begin one).
std::size_t Width(std::string_view text) {
  std::size_t n = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx and are not counted: "°C" is three bytes but
  // two characters. Counting bytes would break lines with degree signs or en dashes too early.
  // kGlue counts as one, the same as the space that replaces it.
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// text broken at spaces into lines of at most kWidth characters, the first
// after `first`, the others after `rest` (the indents of a list's item).
std::string Wrap(std::string_view text, std::string_view first = {},
                 std::string_view rest = {}) {
  std::string out, line(first);
  std::size_t lineWidth = Width(first);
  // Tells a line that holds only its indent from one that holds words. The indent already ends in
  // its own space, so the first word must not get another.
  bool empty = true;  // no word on the line yet
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(start, end - start);
    start = end + 1;
    // Two spaces in a row give an empty word between them; skipping it makes runs of spaces
    // collapse into one.
    if (word.empty()) continue;
    const std::size_t w = Width(word);
    // The 1 is the space before the word: after 70 characters a word of 7 still fits (70 + 1 + 7 =
    // 78), one of 8 goes to the next line. A word wider than a whole line is never split; it gets
    // a line to itself and overruns, and the test of empty keeps a blank line from being written
    // before it.
    if (!empty && lineWidth + 1 + w > kWidth) {
      out += line + "\n";
      line = rest;
      lineWidth = Width(rest);
      empty = true;
    }
    // The space is written before a word, not after one, so no line ends in a space.
    if (!empty) {
      line += ' ';
      ++lineWidth;
    }
    line += word;
    lineWidth += w;
    empty = false;
  }
  // The last line is still pending when the loop ends. Empty text therefore gives the first indent
  // and a newline, not an empty string.
  out += line + "\n";
  // Glue turns into spaces only after every break has been chosen; done earlier, a number could be
  // parted from its unit.
  for (char& c : out) {
    if (c == kGlue) c = ' ';
  }
  return out;
}

// "a", "a and b", "a, b and c".
std::string Listed(const std::vector<std::string>& items) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // The last separator is " and ", without a comma before it. One item stands alone and an empty
    // list gives empty text, so callers that may have no items test for that before they write a
    // sentence around it.
    if (i > 0) text += i + 1 == items.size() ? " and " : ", ";
    text += items[i];
  }
  return text;
}

// The program, the grids and the reactions of the calibration with their
// constants.
std::string CalibrationPart(const Calibration& c, std::string_view frontEnd) {
  // PELORIX_VERSION is joined to its neighbours as adjacent string literals, so the build must
  // define it as a quoted string.
  std::string out = Wrap("Program: Pelorix " PELORIX_VERSION ", run with " +
                         std::string(frontEnd) + ".");
  out += "\n";
  // Grid points are numbered from 1 to kGridPoints. Each step is the difference of the first two
  // points, so the sentence describes the whole grid only while its points are evenly spaced.
  out += Wrap(
      "Temperatures were calculated with the garnet–hornblende Fe–Mg exchange thermometer at "
      "the pressures " + Number(PGrid(1)) + " to " + Unit(Number(PGrid(kGridPoints)), "kbar") +
      " in steps of " + Unit(Number(PGrid(2) - PGrid(1)), "kbar") + ", and pressures with " +
      CountWord(kBarometerCount) + " amphibole–plagioclase–garnet barometers at the "
      "temperatures " + std::to_string(TGridCelsius(1)) + " to " +
      Unit(std::to_string(TGridCelsius(kGridPoints)), "°C") + " in steps of " +
      Unit(std::to_string(TGridCelsius(2) - TGridCelsius(1)), "°C") +
      ". The calibration's reactions, each with its constant and that constant's sd:");
  out += "\n";
  // Equilibria are numbered from 1, and the same number picks the constant and its sd. Both
  // indents given to Wrap are four characters wide, so continuation lines align with the item's
  // text.
  for (int k = 1; k <= kEquilibriumCount; ++k) {
    const Equilibrium& e = EquilibriumAt(k);
    out += Wrap(std::string(e.name) + ": " + e.reaction + "; " +
                    Unit(Number(c.ReactionConstants[k]), "kJ") + ", sd " +
                    Unit(Number(c.ConstSd[k]), "kJ") + ".",
                "  - ", "    ");
  }
  return out;
}

// The amphibole's formula and its ferric iron.
std::string FormulaPart(const Calibration& c) {
  std::string ferric;
  // There is no default case: a new enumerator needs its own words here, or the sentence ends in
  // "estimated as" with nothing after it.
  switch (c.Ferric) {
    case AmphiboleFerric::kMidpoint:
      ferric = "the midpoint of the least and the most that the formula's crystal-chemical "
               "limits allow";
      break;
    case AmphiboleFerric::kMin: ferric = "the least that the formula's limits allow"; break;
    case AmphiboleFerric::kMax: ferric = "the most that the formula's limits allow"; break;
    case AmphiboleFerric::kNone: ferric = "none (all iron ferrous)"; break;
  }
  return Wrap("The amphibole formula was calculated on 23 oxygens; where no Fe2O3 was given, "
              "its ferric iron was estimated as " + ferric + ".");
}

// The garnet and plagioclase of a microprobe table.
std::string TablePart(const TableOptions& t) {
  const std::string ferric = t.garnetFerric == GarnetFerric::kChargeBalance
                                 ? "with Fe3+ from 8 cations and 12 oxygens"
                                 : "with all iron ferrous";
  std::string over = t.garnetMn == GarnetMn::kDilute ? "Fe2+ + Mg + Ca + Mn" : "Fe2+ + Mg + Ca";
  // The sum is glued into one word, so a line break cannot fall inside the formula.
  for (char& c : over) {
    if (c == ' ') c = kGlue;
  }
  return Wrap("A table's garnet spots were recalculated on 12 oxygens, " + ferric +
              ", their xMg, xCa and xFe taken over " + over +
              ", and its plagioclase spots on 8 oxygens; both were paired with the hornblende "
              "of their sample.");
}

// The sd of the oxides as the error model gives it.
std::string OxideModel(const Calibration& c) {
  std::string text;
  // The sd is a relative part plus a constant one, and the basis decides what the relative part
  // multiplies: cations per 23 oxygens here, weight per cent in the other branch. With 0.01 and
  // 0.05 as the two values, the text reads "0.01 c + 0.05 wt%" or "0.01 w + 0.05 wt%".
  if (c.OxideBasis == OxideSdBasis::kCations) {
    text = "Each amphibole oxide had the sd " + Number(c.OxideRelSd) + " c + " +
           Number(c.OxideAbsSd) + " wt%, c being the oxide's cations per 23 oxygens; Fe2O3 "
           "and FeO";
    // "As below" points to the sentence on the ferric share at the end of this function, which
    // tests the same flag; the two have to change together.
    text += c.FerricShare ? " were split as below"
                          : " each had " + Number(c.FerricRelSd) +
                                " Fe3+ (cations per 23 oxygens) as their sd in wt%, "
                                "independent of each other";
    text += ".";
  } else {
    text = "Each amphibole oxide, Fe2O3 and FeO included, had the sd " + Number(c.OxideRelSd) +
           " w + " + Number(c.OxideAbsSd) + " wt%, w being its weight per cent.";
  }
  // Oxides are numbered from 1. Those with an sd of their own are listed as exceptions, after the
  // model that still holds for the rest.
  std::vector<std::string> given;
  for (int i = 1; i <= kOxideCount; ++i) {
    if (c.OxideSdGiven.given[i]) {
      given.push_back(OxideName(i) + " " + Unit(Number(c.OxideSdGiven.sd[i]), "wt%"));
    }
  }
  if (!given.empty()) text += " Given in place of that model: " + Listed(given) + ".";
  if (c.FerricShare) {
    text += " The ferric iron had the sd " + Number(c.FerricShareSd) +
            " Fe2O3 (its weight per cent as used), FeO moving against it by the FeO of the "
            "same iron so that total iron was kept.";
  }
  return text;
}

// The correlations of the reaction constants, each pair named by its keys.
std::string Correlations(const Calibration& c) {
  std::vector<std::string> pairs;
  for (int k = 1; k <= kConstantCount; ++k) {
    // The matrix is symmetric, so starting l at k + 1 names each pair once and leaves out the
    // diagonal: four constants would give 4 * 3 / 2 = 6 pairs. Zero correlations are listed too.
    for (int l = k + 1; l <= kConstantCount; ++l) {
      pairs.push_back(std::string(EquilibriumAt(k).key) + " with " + EquilibriumAt(l).key +
                      kGlue + Number(c.ConstCorr(k, l)));
    }
  }
  return Listed(pairs);
}

// The error model as applied, the propagation, the average pressure and the
// Monte Carlo.
std::string UncertaintyPart(const RunPlan& plan, const std::vector<InputFacts>& inputs) {
  const Calibration& c = plan.calibration;
  std::string text = "Uncertainties were propagated linearly, through a numerical Jacobian, "
                     "from the covariance of the inputs to every temperature and pressure. ";
  text += OxideModel(c);
  text += " Garnet xMg, xCa, xFe and plagioclase xAb had the sd " + Number(c.MineralRelSd) +
          " x + " + Number(c.MineralAbsSd) + ".";
  // ReadInputFacts does not set measuredSds, so whoever reads the tables has to record it before
  // this text is made. Without such an input the sentence is left out.
  std::vector<std::string> measured;
  for (const InputFacts& input : inputs) {
    if (input.measuredSds) measured.push_back(input.path);
  }
  if (!measured.empty()) {
    text += " The amphibole analyses of " + Listed(measured) +
            " carried their own oxide sds (the table's sd columns), which were taken where "
            "given in place of the model.";
  }
  std::vector<std::string> sds;
  for (int k = 1; k <= kConstantCount; ++k) {
    sds.push_back(Unit(Number(c.ConstSd[k]), "kJ") + " (" + EquilibriumAt(k).key + ")");
  }
  // With a ferric share, FeO moves against Fe2O3 to keep total iron, so these two are named as the
  // exception to independence.
  text += " The reaction constants had the sds " + Listed(sds) + " and the correlations " +
          Correlations(c) + ". The oxides and the mineral fractions were independent of each "
          "other" + (c.FerricShare ? " (but for Fe2O3 and FeO)" : "") +
          " and of the constants; an oxide not analysed was held fixed.";
  std::string out = Wrap(text) + "\n";
  out += Wrap("At each temperature the " + CountWord(kBarometerCount) +
              " pressures were averaged by generalised least squares, with the average's sd "
              "and its fit (limit " + FormatFixed(AveragePressureFitLimit(), 0, 2) +
              " at 95" + kGlue + "%); each analysis' temperature and pressure is the intersection of the "
              "thermometer with that average.");
  // Zero samples means that no Monte Carlo was run. This paragraph and the next each write their
  // own blank line first, so leaving one out leaves no gap.
  if (plan.monteCarlo.samples > 0) {
    out += "\n";
    out += Wrap("The linear sds were checked by " + std::to_string(plan.monteCarlo.samples) +
                " Monte Carlo draws of each " + (plan.samplesPath ? "analysis and sample" : "analysis") +
                " from the same covariance (seed " + std::to_string(plan.monteCarlo.seed) +
                "; the same seed gives the same draws with any number of threads).");
  }
  if (plan.ferricBracket) {
    out += "\n";
    out += Wrap("Each analysis' intersection was also calculated with the least and the most "
                "ferric iron of the amphibole's limits, as a bracket of the estimate's "
                "systematic uncertainty.");
  }
  return out;
}

// How each sample's temperature and pressure was estimated.
std::string SamplePart(const RunPlan& plan) {
  const SampleOptions& s = plan.sampleOptions;
  std::string text =
      s.method == SampleMethod::kMean
          ? "Each sample's temperature and pressure is that of its mean assemblage: the means "
            "of its hornblende, garnet and plagioclase spots evaluated as one analysis, each "
            "mean's sd from the error model and the spots' spread."
          : "Each sample's temperature and pressure is the weighted mean of its hornblende "
            "spots' intersections, each spot taken with the sample's mean garnet and "
            "plagioclase, weighted by the error model and the spots' spread.";
  // The absence of a systematic sd is stated outright, so that a reader need not infer it from
  // silence.
  if (s.systematicRel > 0) {
    text += " A systematic sd of " + Number(s.systematicRel) +
            " of each analysed value (the standardisation of each phase) was counted once "
            "per sample.";
  } else {
    text += " No systematic sd was added.";
  }
  return Wrap(text);
}

// --cross-check: the published calibrations evaluated beside the program's
// own, where, and with which uncertainties.
std::string CrossCheckPart(const RunPlan& plan) {
  using K = CrossCheckKey;
  // Names are looked up by key, so the prose follows the calibration table. The sentences around
  // them are fixed, however: a calibration added to the table changes the count and the list of
  // sds, but has to be described here by hand.
  const auto name = [](K key) { return std::string(CrossCheckAt(key).name); };
  std::vector<std::string> quoted;
  for (const CrossCheckCalibration& c : CrossCheckCalibrations()) {
    // NaN marks a calibration without a quoted sd; it is left out of the list rather than printed
    // as a number.
    if (std::isnan(c.calSd)) continue;
    quoted.push_back(std::string(c.name) + " " +
                     Unit(Number(c.calSd),
                          c.kind == CrossCheckKind::kThermometer ? "°C" : "kbar"));
  }
  std::string text =
      "As cross-checks, " + CountWord(kCrossCheckCount) +
      " published calibrations of the same minerals (cited below) were evaluated beside the "
      "program's own, each with its published conventions (T(K) - 273.15, R = 8.3144 J/(mol K)): "
      "the garnet-hornblende thermometers " + name(K::kGrtHbl84) + ", " + name(K::kGrtHbl85a) +
      " and " + name(K::kGrtHbl85b) + ", which have no pressure term, with all iron as Fe2+ "
      "and their pressure read where each meets the average pressure; the "
      "hornblende-plagioclase thermometers " + name(K::kHblPl94A) + " and " +
      name(K::kHblPl94B) + " at their intersection with the average pressure; the barometer " +
      name(K::kHblPl15) + " at its intersection with the thermometer; and " +
      name(K::kHblPl94B) + " intersected with " + name(K::kHblPl15) +
      ", the P-T of hornblende and plagioclase alone. Their analytical sds were propagated "
      "through a numerical Jacobian over the same inputs and error model, each value's place "
      "held; the calibrations' quoted sds (" + Listed(quoted) +
      ") are given apart, and each value was tested against its calibration's range. A "
      "table's analysis took its paired garnet's total iron and X_Mn and its plagioclase's "
      "X_or and Al/Si; a text input's analysis, which gives the plagioclase's xAb alone, "
      "X_an = 1 - xAb, X_or = 0 and the ideal plagioclase's Al/Si (1 + X_an)/(3 - X_an).";
  if (plan.samplesPath) {
    text += " A sample's cross-checks are those of its mean assemblage with the mean's "
            "covariance.";
  }
  return Wrap(text);
}

// An option that names an output file (or lets one be replaced) changes no
// number, and each front end names its outputs its own way: the list leaves
// them out, so that the text is the same from every front end.
bool NamesAnOutput(const OptionSetting& s) {
  // --force is matched by name, whatever its kind. A name that FindOption does not know gives null
  // and stays in the list.
  const OptionDescription* option = FindOption(s.name);
  return s.name == "--force" || (option != nullptr && option->kind == OptionKind::kFile);
}

std::string SettingsPart(const std::vector<OptionSetting>& settings) {
  std::string out = "Options, each with its value (the output files left out):\n";
  // Set only by a setting that is printed, so a run given nothing but output options still reads
  // "(none)".
  bool any = false;
  for (const OptionSetting& s : settings) {
    if (NamesAnOutput(s)) continue;
    any = true;
    // One line each, unbroken: a value may be a pattern or a file name.
    out += "  - " + s.name + (s.value.empty() ? "" : " " + s.value) +
           (s.isDefault ? " (default)\n" : " (given)\n");
  }
  if (!any) out += "  (none)\n";
  return out;
}

std::string CitationsPart(const RunPlan& plan) {
  // The list is empty unless the run cross-checks, the same condition under which CrossCheckPart
  // promises citations "below".
  const std::vector<CalibrationCitation> citations = PlanCitations(plan);
  std::string out = "Further calibrations:\n";
  if (citations.empty()) out += "  (none)\n";
  for (const CalibrationCitation& c : citations) {
    out += Wrap(c.what + ": " + c.citation, "  - ", "    ");
  }
  return out;
}

std::string InputsPart(const std::vector<InputFacts>& inputs) {
  std::string out = "Inputs, each with its size and SHA-256:\n";
  if (inputs.empty()) out += "  (none)\n";
  for (const InputFacts& input : inputs) {
    // One line each, unbroken, as a checksum list is read.
    std::string item = "  - " + input.path + ": ";
    // Three outcomes of ReadInputFacts are told apart: no size, a size without a digest, and both.
    // An empty file falls under the last, since its digest is still 64 digits.
    if (!input.bytes) {
      item += "not a regular file, so neither size nor SHA-256";
    } else if (input.sha256.empty()) {
      item += std::to_string(*input.bytes) + " bytes, not readable for its SHA-256";
    } else {
      item += std::to_string(*input.bytes) + " bytes, SHA-256 " + input.sha256;
    }
    out += item + "\n";
  }
  return out;
}

// The digest of what ctx has taken, as 64 lower-case hex digits.
std::string DigestHex(sha256_ctx& ctx) {
  std::uint8_t digest[SHA256_DIGEST_SIZE];
  // Nettle's sha256_digest also resets the context, so a second call on it would give the digest
  // of an empty message.
  sha256_digest(&ctx, SHA256_DIGEST_SIZE, digest);
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (const std::uint8_t b : digest) {
    // The high four bits come first, as checksum tools print them: 0xAF becomes "af".
    hex += kHex[b >> 4];
    hex += kHex[b & 15];
  }
  return hex;
}

}  // namespace

// Shares DigestHex with ReadInputFacts, so the digest of bytes in memory can be compared as text
// with that of a file.
std::string Sha256Hex(std::string_view bytes) {
  sha256_ctx ctx;
  sha256_init(&ctx);
  sha256_update(&ctx, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
  return DigestHex(ctx);
}

InputFacts ReadInputFacts(const std::string& path) {
  InputFacts facts;
  facts.path = path;
  struct stat st;
  // The check comes before the open because opening a pipe can block, and reading it would use up
  // data meant for the run. stat follows symbolic links, so a link to a regular file is hashed
  // like the file itself.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return facts;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    facts.bytes = static_cast<std::uint64_t>(st.st_size);
    return facts;
  }
  sha256_ctx ctx;
  sha256_init(&ctx);
  std::uint64_t bytes = 0;
  char piece[1 << 16];
  while (in) {
    in.read(piece, sizeof piece);
    // The last read usually comes up short and sets the stream's fail bit, yet its bytes count, so
    // gcount decides and not the stream's state. A file of 70000 bytes is taken as 65536 and then
    // 4464.
    const std::streamsize n = in.gcount();
    if (n <= 0) break;
    sha256_update(&ctx, static_cast<std::size_t>(n), reinterpret_cast<const std::uint8_t*>(piece));
    bytes += static_cast<std::uint64_t>(n);
  }
  // The size is the count of bytes hashed, not the one stat gave, so size and digest agree even if
  // the file grew in between.
  facts.bytes = bytes;
  // Reaching the end sets only the eof and fail bits; bad means that a read failed. The digest is
  // then withheld, since it would cover only part of the file.
  if (in.bad()) return facts;
  facts.sha256 = DigestHex(ctx);
  return facts;
}

std::vector<CalibrationCitation> PlanCitations(const RunPlan& plan) {
  // The default calibration is the program's own and is described by its
  // reactions; each cross-check calibration is cited by its journal.
  std::vector<CalibrationCitation> citations;
  if (!plan.crossCheck) return citations;
  for (const CrossCheckCalibration& c : CrossCheckCalibrations()) {
    // Thermometers are marked T and barometers P, giving an item such as "T (name, reaction),
    // cross-check".
    citations.push_back({std::string(c.kind == CrossCheckKind::kThermometer ? "T" : "P") + " (" +
                             c.name + ", " + c.reaction + "), cross-check",
                         c.citation});
  }
  return citations;
}

std::string MethodsText(const RunPlan& plan, std::string_view frontEnd,
                        const std::vector<OptionSetting>& settings,
                        const std::vector<InputFacts>& inputs) {
  std::string out = std::string(kMethodsFirstLine) + "\n\n";
  out += CalibrationPart(plan.calibration, frontEnd) + "\n";
  out += FormulaPart(plan.calibration);
  bool anyTable = false;
  // One table among the inputs is enough for the section. The plan's format is passed along, so a
  // format forced on the run decides here as it does in OpenInput.
  for (const InputFacts& input : inputs) anyTable |= IsTableInput(input.path, plan.format);
  if (anyTable) out += "\n" + TablePart(plan.table);
  out += "\n" + UncertaintyPart(plan, inputs);
  // SamplePart reads the sample options without checking that they apply, so it is called only
  // when the run writes samples.
  if (plan.samplesPath) out += "\n" + SamplePart(plan);
  if (plan.crossCheck) out += "\n" + CrossCheckPart(plan);
  out += "\n" + SettingsPart(settings);
  out += "\n" + CitationsPart(plan);
  out += "\n" + InputsPart(inputs);
  return out;
}

}  // namespace pelorix
