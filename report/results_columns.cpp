/*
 * Describes the results table as data: a column joins a name, a unit and a format to small
 * functions that read its value from one kind of source, such as an analysis summary, a table
 * origin or a Monte Carlo check. The readers capture nothing, so a column made in a loop stores
 * its index, which the reader gets back as its second argument. Each table is built on the first
 * call of its function and handed out by reference from then on, and the order in which columns
 * are added is their order in the output. The prefixed cross-check table is derived from the plain
 * one, so the two stay in step.
 */
#include "report/results_columns.h"

#include <charconv>
#include <limits>

#include "calc/equilibria.h"
#include "calc/grids.h"
#include "calc/oxides.h"
#include "report/csv.h"

namespace pelorix {

namespace {

// The summary's arrays are indexed from 0: grid point i is [i - 1], barometer
// b is [b - 1]; at counts from 1 as the grids and kEquilibria do.
using Summary = AnalysisSummary;
using Carlo = MonteCarloResult;  // a Monte Carlo check

// Flag readers return a double as the number readers do, hence 1 and 0 in place of a bool.
double OneIf(bool flag) { return flag ? 1 : 0; }

// A table's row number from its text ("12"); NaN for any other text.
double RowNumber(std::string_view text) {
  long row = 0;
  // from_chars skips no leading blanks and stops at the first character that does not fit, so the
  // end is compared as well: "14-16" reads as 14 but stops at the hyphen and gives NaN. Empty text
  // and a number too large for long come back as errors and give NaN too.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), row);
  if (error != std::errc() || end != text.data() + text.size()) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  return static_cast<double>(row);
}

}  // namespace

// The label is a view into the summary, not a copy, so the summary has to outlive the text read
// from it.
const ColumnTable<AnalysisSummary>& ResultTextColumns() {
  static const ColumnTable<Summary> columns = {
      TextColumn<Summary>("label", [](const Summary& r, int) { return std::string_view(r.label); }),
      TextColumn<Summary>("warnings", [](const Summary& r, int) { return CsvWarnings(r); }),
  };
  return columns;
}

const ColumnTable<AnalysisSummary>& ResultNumberColumns() {
  static const ColumnTable<Summary> columns = [] {
    ColumnTable<Summary> c;
    c.push_back(NumberColumn<Summary>("T_5kbar_C", "°C", [](const Summary& r, int) {
      return r.thermometer[kP5kbar - 1];
    }));
    // The thermometer's sd is in K, the same number in °C.
    c.push_back(NumberColumn<Summary>("T_5kbar_sd_C", "°C", [](const Summary& r, int) {
      return r.outputSd[kOutThermometer - 1];
    }));
    // Each barometer adds its pressure at 600 °C and then its sd. The sd has no temperature index:
    // outputSd holds one value per equilibrium, with the barometers first, so b finds both.
    for (int b = 1; b <= kBarometerCount; ++b) {
      const std::string key = EquilibriumAt(b).key;
      c.push_back(NumberColumn<Summary>(
          "P_" + key + "_600C_kbar", "kbar",
          [](const Summary& r, int at) { return r.barometers[at - 1][kT600C - 1]; }, b));
      c.push_back(NumberColumn<Summary>(
          "P_" + key + "_600C_sd_kbar", "kbar",
          [](const Summary& r, int at) { return r.outputSd[at - 1]; }, b));
    }
    // Three columns for each grid temperature, side by side: at 600 these are avP_600C_kbar,
    // avP_600C_sd_kbar and avP_600C_fit. The sd here is the single one, whereas the text report
    // prints it doubled.
    for (int i = 1; i <= kGridPoints; ++i) {
      const std::string t = "avP_" + std::to_string(TGridCelsius(i)) + "C_";
      c.push_back(NumberColumn<Summary>(
          t + "kbar", "kbar", [](const Summary& r, int at) { return r.avP[at - 1]; }, i));
      c.push_back(NumberColumn<Summary>(
          t + "sd_kbar", "kbar", [](const Summary& r, int at) { return r.avPSd[at - 1]; }, i));
      c.push_back(NumberColumn<Summary>(
          t + "fit", "", [](const Summary& r, int at) { return r.avPFit[at - 1]; }, i));
    }
    c.push_back(NumberColumn<Summary>("intersection_T_C", "°C",
                                [](const Summary& r, int) { return r.crossT; }));
    c.push_back(NumberColumn<Summary>("intersection_P_kbar", "kbar",
                                [](const Summary& r, int) { return r.crossP; }));
    c.push_back(NumberColumn<Summary>("intersection_T_sd_C", "°C",
                                [](const Summary& r, int) { return r.cross.crossSdT; }));
    c.push_back(NumberColumn<Summary>("intersection_P_sd_kbar", "kbar",
                                [](const Summary& r, int) { return r.cross.crossSdP; }));
    c.push_back(NumberColumn<Summary>("intersection_TP_corr", "",
                                [](const Summary& r, int) { return r.cross.crossCorr; }));
    return c;
  }();
  return columns;
}

const ColumnTable<TableOrigin>& OriginColumns() {
  using O = TableOrigin;
  // The amphibole row is the one column here with both readers, a number and a text, because it
  // comes from a single row: "12" gives 12 as well as its text. The garnet and plagioclase rows
  // may be lists such as "14-16;20" and are text only. The texts are views into the origin, which
  // has to outlive them.
  static const ColumnTable<O> columns = {
      TextColumn<O>("sample", [](const O& o, int) { return std::string_view(o.sample); }),
      TextColumn<O>("group", [](const O& o, int) { return std::string_view(o.group); }),
      {"amphibole_row", "", CellFormat::kRow,
       [](const O& o, int) { return RowNumber(o.amphiboleRow); },
       [](const O& o, int) { return std::string_view(o.amphiboleRow); }, 0},
      TextColumn<O>("garnet_rows", [](const O& o, int) { return std::string_view(o.garnetRows); }),
      TextColumn<O>("plagioclase_rows",
              [](const O& o, int) { return std::string_view(o.plagioclaseRows); }),
      NumberColumn<O>("xMnGt", "", [](const O& o, int) { return o.xMnGt; }),
      NumberColumn<O>("xAn", "", [](const O& o, int) { return o.xAn; }),
      NumberColumn<O>("xOr", "", [](const O& o, int) { return o.xOr; }),
  };
  return columns;
}

const ColumnTable<MonteCarloResult>& MonteCarloColumns() {
  static const ColumnTable<Carlo> columns = [] {
    ColumnTable<Carlo> c;
    c.push_back(NumberColumn<Carlo>("mc_T_5kbar_sd_C", "°C",
                              [](const Carlo& m, int) { return m.thermometer.sd; }));
    // The thermometer and the barometers give only their sd from the check; means are given for
    // the average pressure at 600 °C and for the intersection.
    for (int b = 1; b <= kBarometerCount; ++b) {
      c.push_back(NumberColumn<Carlo>(
          std::string("mc_P_") + EquilibriumAt(b).key + "_600C_sd_kbar", "kbar",
          [](const Carlo& m, int at) { return m.barometers[at - 1].sd; }, b));
    }
    // The columns that need no index. The names without the mc_ prefix, the unscaled sds and
    // linear_ok, are also read from the Monte Carlo result, so they are present only together with
    // the others. The count of non-finite samples is turned into a double because readers return
    // doubles.
    const std::initializer_list<Column<Carlo>> rest = {
        NumberColumn<Carlo>("mc_avP_600C_kbar", "kbar",
                      [](const Carlo& m, int) { return m.avP600.mean; }),
        NumberColumn<Carlo>("mc_avP_600C_sd_kbar", "kbar",
                      [](const Carlo& m, int) { return m.avP600.sd; }),
        NumberColumn<Carlo>("mc_intersection_T_C", "°C",
                      [](const Carlo& m, int) { return m.crossT.mean; }),
        NumberColumn<Carlo>("mc_intersection_P_kbar", "kbar",
                      [](const Carlo& m, int) { return m.crossP.mean; }),
        NumberColumn<Carlo>("mc_intersection_T_sd_C", "°C",
                      [](const Carlo& m, int) { return m.crossT.sd; }),
        NumberColumn<Carlo>("mc_intersection_P_sd_kbar", "kbar",
                      [](const Carlo& m, int) { return m.crossP.sd; }),
        NumberColumn<Carlo>("mc_intersection_TP_corr", "",
                      [](const Carlo& m, int) { return m.crossCorr; }),
        NumberColumn<Carlo>("mc_intersection_T_p2.5_C", "°C",
                      [](const Carlo& m, int) { return m.crossT.p2_5; }),
        NumberColumn<Carlo>("mc_intersection_T_p97.5_C", "°C",
                      [](const Carlo& m, int) { return m.crossT.p97_5; }),
        NumberColumn<Carlo>("mc_intersection_P_p2.5_kbar", "kbar",
                      [](const Carlo& m, int) { return m.crossP.p2_5; }),
        NumberColumn<Carlo>("mc_intersection_P_p97.5_kbar", "kbar",
                      [](const Carlo& m, int) { return m.crossP.p97_5; }),
        CountColumn<Carlo>("mc_nonfinite",
                     [](const Carlo& m, int) { return static_cast<double>(m.nonfinite); }),
        NumberColumn<Carlo>("avP_600C_sd_unscaled_kbar", "kbar",
                      [](const Carlo& m, int) { return m.avP600SdUnscaled; }),
        NumberColumn<Carlo>("intersection_T_sd_unscaled_C", "°C",
                      [](const Carlo& m, int) { return m.crossSdTUnscaled; }),
        NumberColumn<Carlo>("intersection_P_sd_unscaled_kbar", "kbar",
                      [](const Carlo& m, int) { return m.crossSdPUnscaled; }),
        FlagColumn<Carlo>("linear_ok", [](const Carlo& m, int) { return OneIf(m.linearOk); }),
    };
    // The elements of an initializer_list are const, so they are copied into the table, not moved.
    c.insert(c.end(), rest);
    return c;
  }();
  return columns;
}

const ColumnTable<AnalysisSummary>& DetailColumns() {
  static const ColumnTable<Summary> columns = [] {
    ColumnTable<Summary> c;
    // The mineral fractions keep their bare names, so these must not clash with a column of
    // another group that stands in the same table.
    for (int m = 1; m <= kMineralCount; ++m) {
      c.push_back(NumberColumn<Summary>(
          MineralName(m), "", [](const Summary& r, int at) { return r.minerals[at - 1]; }, m));
    }
    // The prefix tells the amphibole's cations from the garnet's and plagioclase's, which
    // CrossCheckOriginColumns names with gt_ and pl_.
    for (int i = 1; i <= kOxideCount; ++i) {
      c.push_back(NumberColumn<Summary>(
          std::string("amp_") + CationName(i), "",
          [](const Summary& r, int at) { return r.cations[at - 1]; }, i));
    }
    // Each flag is copied from the summary as it was set there; no limit or range is tested again
    // here.
    const std::initializer_list<Column<Summary>> flags = {
        FlagColumn<Summary>("warned", [](const Summary& r, int) { return OneIf(r.flags.warned); }),
        FlagColumn<Summary>("fit_above_limit_600C",
                      [](const Summary& r, int) { return OneIf(r.flags.fitAboveLimit600C); }),
        FlagColumn<Summary>("fit_above_limit_at_intersection", [](const Summary& r, int) {
          return OneIf(r.flags.fitAboveLimitAtIntersection);
        }),
        FlagColumn<Summary>("intersection_extrapolated", [](const Summary& r, int) {
          return OneIf(r.flags.intersectionExtrapolated);
        }),
        FlagColumn<Summary>("avP_outside_barometers_600C", [](const Summary& r, int) {
          return OneIf(r.flags.avPOutsideBarometers600C);
        }),
    };
    c.insert(c.end(), flags);
    return c;
  }();
  return columns;
}

const ColumnTable<FerricBracket>& BracketColumns() {
  using B = FerricBracket;
  // The suffixes name the end of the ferric iron range, not the lower or higher result: nothing
  // here puts the two temperatures or the two pressures in order.
  static const ColumnTable<B> columns = {
      NumberColumn<B>("intersection_T_C_fe3_min", "°C", [](const B& b, int) { return b.minT; }),
      NumberColumn<B>("intersection_P_kbar_fe3_min", "kbar",
                      [](const B& b, int) { return b.minP; }),
      NumberColumn<B>("intersection_T_C_fe3_max", "°C", [](const B& b, int) { return b.maxT; }),
      NumberColumn<B>("intersection_P_kbar_fe3_max", "kbar",
                      [](const B& b, int) { return b.maxP; }),
  };
  return columns;
}

// Five columns for each calibration, then nine for the garnet-free intersection, so six
// calibrations make 39. The kind of a calibration decides its letter and unit, °C for a
// thermometer and kbar for a barometer.
const ColumnTable<CrossCheckResult>& CrossCheckColumns() {
  using X = CrossCheckResult;
  static const ColumnTable<X> columns = [] {
    ColumnTable<X> c;
    for (const CrossCheckCalibration& cal : CrossCheckCalibrations()) {
      // The key's number counts from 0 and indexes the values directly, so these readers take [at]
      // where the other tables take [at - 1].
      const int k = static_cast<int>(cal.key);
      const bool thermometer = cal.kind == CrossCheckKind::kThermometer;
      // Head and tail enclose the middle part of each name: for a thermometer called GrtHbl84 they
      // are "T_GrtHbl84_" and "C", which give T_GrtHbl84_C, T_GrtHbl84_sd_C and
      // T_GrtHbl84_cal_sd_C. The flag and the note take the head alone, having no unit.
      const std::string head = std::string(thermometer ? "T_" : "P_") + cal.name + "_";
      const char* unit = thermometer ? "°C" : "kbar";
      const std::string tail = thermometer ? "C" : "kbar";
      c.push_back(NumberColumn<X>(
          head + tail, unit, [](const X& r, int at) { return r.values[at].value; }, k));
      c.push_back(NumberColumn<X>(
          head + "sd_" + tail, unit, [](const X& r, int at) { return r.values[at].sd; }, k));
      // Empty where the calibration quotes no sd of its own.
      c.push_back(NumberColumn<X>(
          head + "cal_sd_" + tail, unit, [](const X& r, int at) { return r.values[at].calSd; },
          k, CellFormat::kOptional));
      // Written out in full to pass the index k. A flag fills the number reader and leaves the
      // text reader null, and the note below does the reverse, so the format has to be looked at
      // before either reader is called.
      c.push_back({head + "in_range", "", CellFormat::kFlag,
                   [](const X& r, int at) { return OneIf(r.values[at].inRange); }, nullptr, k});
      c.push_back({head + "range_note", "", CellFormat::kText, nullptr,
                   [](const X& r, int at) { return std::string_view(r.values[at].rangeNote); },
                   k});
    }
    using G = GarnetFreeIntersection;
    const std::string pair = "HblPl94B_HblPl15_";
    // These readers ignore their index; the 0 given for the two quoted sds only fills its place so
    // that the format after it can be set. With kOptional those two may be empty, like the
    // calibrations' own quoted sds.
    const std::initializer_list<Column<X>> garnetFree = {
        NumberColumn<X>("T_" + pair + "C", "°C",
                        [](const X& r, int) { return r.garnetFree.temperatureC; }),
        NumberColumn<X>("P_" + pair + "kbar", "kbar",
                        [](const X& r, int) { return r.garnetFree.pressureKbar; }),
        NumberColumn<X>("T_" + pair + "sd_C", "°C",
                        [](const X& r, int) { return r.garnetFree.sdT; }),
        NumberColumn<X>("P_" + pair + "sd_kbar", "kbar",
                        [](const X& r, int) { return r.garnetFree.sdP; }),
        NumberColumn<X>(pair + "TP_corr", "",
                        [](const X& r, int) {
                          // The result holds a covariance, so the correlation is worked out here:
                          // a covariance of 12 with sds of 20 °C and 1 kbar gives 12 / (20 * 1) =
                          // 0.6. If the covariance and an sd are both zero, the division gives
                          // NaN.
                          const G& g = r.garnetFree;
                          return g.covTP / (g.sdT * g.sdP);
                        }),
        NumberColumn<X>("T_" + pair + "cal_sd_C", "°C",
                        [](const X& r, int) { return r.garnetFree.calSdT; }, 0,
                        CellFormat::kOptional),
        NumberColumn<X>("P_" + pair + "cal_sd_kbar", "kbar",
                        [](const X& r, int) { return r.garnetFree.calSdP; }, 0,
                        CellFormat::kOptional),
        FlagColumn<X>(pair + "in_range", [](const X& r, int) { return OneIf(r.garnetFree.inRange); }),
        TextColumn<X>(pair + "range_note",
                      [](const X& r, int) { return std::string_view(r.garnetFree.rangeNote); }),
    };
    c.insert(c.end(), garnetFree);
    return c;
  }();
  return columns;
}

const ColumnTable<CrossCheckResult>& PrefixedCrossCheckColumns() {
  static const ColumnTable<CrossCheckResult> columns = [] {
    // Works on a copy, so the plain table keeps its names. Only the name changes; readers, units,
    // formats and order are carried over, and a column added to CrossCheckColumns appears here
    // with its prefix without further work.
    ColumnTable<CrossCheckResult> c = CrossCheckColumns();
    for (Column<CrossCheckResult>& column : c) column.name.insert(0, kCrossCheckPrefix);
    return c;
  }();
  return columns;
}

const ColumnTable<TableOrigin>& CrossCheckOriginColumns() {
  using O = TableOrigin;
  // The cation indices count from 1 and the arrays from 0, hence the - 1. Both arrays are in the
  // same cation order, so the mineral is chosen by the array and the element by the index.
  static const ColumnTable<O> columns = {
      NumberColumn<O>("pl_Al", "", [](const O& o, int) { return o.plagioclaseCations[Al - 1]; }),
      NumberColumn<O>("pl_Si", "", [](const O& o, int) { return o.plagioclaseCations[Si - 1]; }),
      NumberColumn<O>("gt_Fe3", "", [](const O& o, int) { return o.garnetCations[Fe3 - 1]; }),
      NumberColumn<O>("gt_Fe2", "", [](const O& o, int) { return o.garnetCations[Fe2 - 1]; }),
  };
  return columns;
}

// Hands over the garnet's values first, then the plagioclase's, with Fe3+ before Fe2+ and Al
// before Si. All six are plain doubles, so the compiler would not notice two of them swapped. The
// same six values appear in the table, xMnGt and xOr through OriginColumns and the four cations
// through CrossCheckOriginColumns, so a change to what is passed here should be matched there.
CrossCheckMinerals OriginCrossCheckMinerals(const TableOrigin& o) {
  return PairedCrossCheckMinerals(o.xMnGt, o.garnetCations[Fe3 - 1], o.garnetCations[Fe2 - 1],
                                  o.xOr, o.plagioclaseCations[Al - 1],
                                  o.plagioclaseCations[Si - 1]);
}

}  // namespace pelorix
