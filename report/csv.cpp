/*
 * Writes the results table as CSV text. Each block of columns has a function for its names and one
 * for its values, and the two are matched by position alone, so a column added, moved or removed
 * in one must be changed in the other and in the count constants. CsvHeader and AppendCsvRow then
 * join the blocks in the same order. The optional blocks appear in the header by flag and in a row
 * by non-null pointer, and a table is consistent only when both agree.
 */
#include "report/csv.h"

#include <charconv>
#include <cmath>

#include "calc/equilibria.h"
#include "calc/grids.h"
#include "report/decimal.h"

namespace pelorix {

void AppendCsvField(std::string& out, std::string_view text) {
  // Text without a special character is copied as it is. Otherwise it is enclosed in quotes and
  // inner quotes are doubled: a"b becomes "a""b".
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    out.append(text);
    return;
  }
  out.push_back('"');
  for (char c : text) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

void AppendCsvNumber(std::string& out, double x) {
  // The non-finite values are spelled out here, so a NaN with its sign bit set is still written as
  // "nan".
  if (std::isnan(x)) {
    out += "nan";
  } else if (std::isinf(x)) {
    out += x < 0 ? "-inf" : "inf";
  } else {
    // The longest result, such as -1.2345678901234567e-308, takes 24 characters. The text is not
    // null-terminated, so its end comes from result.ptr.
    char text[32];
    auto result = ToChars(text, text + sizeof text, x, std::chars_format::general, 17);
    out.append(text, result.ptr);
  }
}

// The list is built once, on the first call, and later calls return the same array. The names fill
// it exactly when kOutputCount is kBarometerCount + 1, the thermometer being the one extra output.
const std::array<std::string, kCsvNumberCount>& CsvNumberNames() {
  static const std::array<std::string, kCsvNumberCount> names = [] {
    std::array<std::string, kCsvNumberCount> n;
    int k = 0;
    n[k++] = "T_5kbar_C";
    n[k++] = "T_5kbar_sd_C";
    // EquilibriumAt and TGridCelsius count from 1, while CsvNumbers reads the summary's arrays
    // from 0; both loops visit the same items in the same order.
    for (int b = 1; b <= kBarometerCount; ++b) {
      const std::string key = EquilibriumAt(b).key;
      n[k++] = "P_" + key + "_600C_kbar";
      n[k++] = "P_" + key + "_600C_sd_kbar";
    }
    for (int i = 1; i <= kGridPoints; ++i) {
      const std::string t = std::to_string(TGridCelsius(i));
      // Each name is put together in two statements, and only the second advances k. A grid
      // temperature of 600 gives avP_600C_kbar, avP_600C_sd_kbar and avP_600C_fit.
      n[k] = "avP_";
      n[k++] += t + "C_kbar";
      n[k] = "avP_";
      n[k++] += t + "C_sd_kbar";
      n[k] = "avP_";
      n[k++] += t + "C_fit";
    }
    for (const char* name : {"intersection_T_C", "intersection_P_kbar", "intersection_T_sd_C",
                             "intersection_P_sd_kbar", "intersection_TP_corr"}) {
      n[k++] = name;
    }
    return n;
  }();
  return names;
}

// The caller provides room for kCsvNumberCount doubles; nothing here checks it. The order of the
// writes is that of CsvNumberNames.
void CsvNumbers(const AnalysisSummary& r, double* values) {
  double* v = values;
  // The summary's arrays are indexed from 0: grid point i is [i - 1].
  *v++ = r.thermometer[kP5kbar - 1];
  *v++ = r.outputSd[kOutThermometer - 1];  // K, the same number in °C
  // Value and sd alternate for each barometer, which relies on outputSd holding the barometers'
  // sds first, in the order of barometers.
  for (int b = 0; b < kBarometerCount; ++b) {
    *v++ = r.barometers[b][kT600C - 1];
    *v++ = r.outputSd[b];
  }
  for (int i = 0; i < kGridPoints; ++i) {
    *v++ = r.avP[i];
    *v++ = r.avPSd[i];
    *v++ = r.avPFit[i];
  }
  *v++ = r.crossT;
  *v++ = r.crossP;
  *v++ = r.cross.crossSdT;
  *v++ = r.cross.crossSdP;
  *v++ = r.cross.crossCorr;
}

// After the thermometer and the barometers, which make kOutputCount names, come 16 more.
// kCsvMonteCarloNonfinite and kCsvMonteCarloLinearOk are positions in this list: mc_nonfinite is
// the twelfth of the 16, hence kOutputCount + 11, and linear_ok the last, hence + 15. Inserting a
// name before them means changing both constants.
const std::array<std::string, kCsvMonteCarloCount>& CsvMonteCarloNames() {
  static const std::array<std::string, kCsvMonteCarloCount> names = [] {
    std::array<std::string, kCsvMonteCarloCount> n;
    int k = 0;
    n[k++] = "mc_T_5kbar_sd_C";
    for (int b = 1; b <= kBarometerCount; ++b) {
      n[k++] = std::string("mc_P_") + EquilibriumAt(b).key + "_600C_sd_kbar";
    }
    for (const char* name : {
      "mc_avP_600C_kbar",         "mc_avP_600C_sd_kbar",
      "mc_intersection_T_C",      "mc_intersection_P_kbar",
      "mc_intersection_T_sd_C",   "mc_intersection_P_sd_kbar",
      "mc_intersection_TP_corr",  "mc_intersection_T_p2.5_C",
      "mc_intersection_T_p97.5_C", "mc_intersection_P_p2.5_kbar",
      "mc_intersection_P_p97.5_kbar", "mc_nonfinite",
      "avP_600C_sd_unscaled_kbar", "intersection_T_sd_unscaled_C",
      "intersection_P_sd_unscaled_kbar", "linear_ok"}) {
      n[k++] = name;
    }
    return n;
  }();
  return names;
}

void CsvMonteCarloNumbers(const MonteCarloResult& mc, double* values) {
  double* v = values;
  *v++ = mc.thermometer.sd;
  // Writes as many values as mc.barometers has elements, so that must be kBarometerCount or the
  // later columns shift.
  for (const MonteCarloStats& b : mc.barometers) *v++ = b.sd;
  *v++ = mc.avP600.mean;
  *v++ = mc.avP600.sd;
  *v++ = mc.crossT.mean;
  *v++ = mc.crossP.mean;
  *v++ = mc.crossT.sd;
  *v++ = mc.crossP.sd;
  *v++ = mc.crossCorr;
  *v++ = mc.crossT.p2_5;
  *v++ = mc.crossT.p97_5;
  *v++ = mc.crossP.p2_5;
  *v++ = mc.crossP.p97_5;
  *v++ = static_cast<double>(mc.nonfinite);
  *v++ = mc.avP600SdUnscaled;
  *v++ = mc.crossSdTUnscaled;
  *v++ = mc.crossSdPUnscaled;
  *v++ = mc.linearOk ? 1 : 0;
}

// The flag names must stay last and start at kCsvFirstFlag, because AppendCsvRow decides by
// position which details to write as true or false.
const std::array<std::string, kCsvDetailCount>& CsvDetailNames() {
  static const std::array<std::string, kCsvDetailCount> names = [] {
    std::array<std::string, kCsvDetailCount> n;
    int k = 0;
    for (int m = 1; m <= kMineralCount; ++m) n[k++] = MineralName(m);
    for (int i = 1; i <= kOxideCount; ++i) n[k++] = std::string("amp_") + CationName(i);
    for (const char* name : {"warned", "fit_above_limit_600C", "fit_above_limit_at_intersection",
                             "intersection_extrapolated", "avP_outside_barometers_600C"}) {
      n[k++] = name;
    }
    return n;
  }();
  return names;
}

void CsvDetailNumbers(const AnalysisSummary& r, double* values) {
  double* v = values;
  for (double x : r.minerals) *v++ = x;
  for (double x : r.cations) *v++ = x;
  const ResultFlags& f = r.flags;
  // The same order as the five flag names in CsvDetailNames.
  for (bool flag : {f.warned, f.fitAboveLimit600C, f.fitAboveLimitAtIntersection,
                    f.intersectionExtrapolated, f.avPOutsideBarometers600C}) {
    *v++ = flag ? 1 : 0;
  }
}

const std::array<std::string, kCsvBracketCount>& CsvBracketNames() {
  static const std::array<std::string, kCsvBracketCount> names = {
      "intersection_T_C_fe3_min", "intersection_P_kbar_fe3_min", "intersection_T_C_fe3_max",
      "intersection_P_kbar_fe3_max"};
  return names;
}

// Temperature and pressure alternate, first for the minimum and then for the maximum, as in
// CsvBracketNames.
void CsvBracketNumbers(const FerricBracket& b, double* values) {
  values[0] = b.minT;
  values[1] = b.minP;
  values[2] = b.maxT;
  values[3] = b.maxP;
}

// The result is a view, not a copy, and must not outlive the text behind r.warningList. A list of
// blanks alone gives an empty field.
std::string_view CsvWarnings(const AnalysisSummary& r) {
  std::string_view warnings = r.warningList;
  while (!warnings.empty() && warnings.front() == ' ') warnings.remove_prefix(1);
  return warnings;
}

// Names are joined without quoting, so none may contain a comma, a quote or a line end.
std::string CsvHeader(bool monteCarlo, bool ferricBracket) {
  std::string h = "input_file,label,warnings";
  for (const std::string& name : CsvNumberNames()) {
    h += ',';
    h += name;
  }
  h += ",sample,group,amphibole_row,garnet_rows,plagioclase_rows,xMnGt,xAn,xOr";
  if (monteCarlo) {
    for (const std::string& name : CsvMonteCarloNames()) {
      h += ',';
      h += name;
    }
  }
  for (const std::string& name : CsvDetailNames()) {
    h += ',';
    h += name;
  }
  if (ferricBracket) {
    for (const std::string& name : CsvBracketNames()) {
      h += ',';
      h += name;
    }
  }
  h += "\r\n";
  return h;
}

// Appends to out without clearing it, so rows can be collected in one string. Passing mc or
// bracket must match the flags given to CsvHeader, or the fields no longer stand under their
// names.
void AppendCsvRow(std::string& out, std::string_view inputFile, const AnalysisSummary& r,
                  const TableOrigin* origin, const MonteCarloResult* mc,
                  const FerricBracket* bracket) {
  AppendCsvField(out, inputFile);
  out.push_back(',');
  AppendCsvField(out, r.label);
  out.push_back(',');
  AppendCsvField(out, CsvWarnings(r));
  double values[kCsvNumberCount];
  CsvNumbers(r, values);
  for (double x : values) {
    out.push_back(',');
    AppendCsvNumber(out, x);
  }
  if (origin == nullptr) {
    // Eight empty fields, one for each origin column from sample to xOr, keep the later columns in
    // place.
    out += ",,,,,,,,";
  } else {
    for (const std::string* field : {&origin->sample, &origin->group, &origin->amphiboleRow,
                                     &origin->garnetRows, &origin->plagioclaseRows}) {
      out.push_back(',');
      AppendCsvField(out, *field);
    }
    for (double x : {origin->xMnGt, origin->xAn, origin->xOr}) {
      out.push_back(',');
      AppendCsvNumber(out, x);
    }
  }
  if (mc != nullptr) {
    double values[kCsvMonteCarloCount];
    CsvMonteCarloNumbers(*mc, values);
    for (int k = 0; k < kCsvMonteCarloCount; ++k) {
      out.push_back(',');
      // These two columns are written from the result itself, as an integer and as a word; their
      // doubles in values serve only to hold the positions.
      if (k == kCsvMonteCarloNonfinite) {
        out += std::to_string(mc->nonfinite);
      } else if (k == kCsvMonteCarloLinearOk) {
        out += mc->linearOk ? "true" : "false";
      } else {
        AppendCsvNumber(out, values[k]);
      }
    }
  }
  double details[kCsvDetailCount];
  CsvDetailNumbers(r, details);
  for (int k = 0; k < kCsvDetailCount; ++k) {
    out.push_back(',');
    // From kCsvFirstFlag on the details are flags stored as 1 or 0; those before it are plain
    // numbers.
    if (k >= kCsvFirstFlag) {
      out += details[k] != 0 ? "true" : "false";
    } else {
      AppendCsvNumber(out, details[k]);
    }
  }
  if (bracket != nullptr) {
    double limits[kCsvBracketCount];
    CsvBracketNumbers(*bracket, limits);
    for (double x : limits) {
      out.push_back(',');
      AppendCsvNumber(out, x);
    }
  }
  out += "\r\n";
}

}  // namespace pelorix
