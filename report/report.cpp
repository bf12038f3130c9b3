/*
 * Turns one finished analysis into the fixed-width text block of the report, and supplies the
 * banner that opens the file. Each row is built up in a single string from fields of set width,
 * and WriteLine then moves it to the output and empties it, so a call on an empty string gives a
 * blank line. For an analysis with warnings the thermometer and barometer grids show asterisks,
 * while their sds, the average pressure and the intersection are still printed as numbers.
 */
#include "report/report.h"

#include <cmath>

#include "calc/grids.h"
#include "calc/oxides.h"
#include "report/format.h"

namespace pelorix {

namespace {

// Changes both arguments: line comes back empty, so the next row can start with an AppendField and
// no reset.
void WriteLine(std::string& out, std::string& line) {
  line.push_back('\n');
  out += line;
  line.clear();
}

// A grid value, or "*" in its field when the formula raised a warning.
void AppendMasked(std::string& line, bool masked, double value, int d) {
  if (masked) {
    AppendField(line, "*", 6);
  } else {
    AppendFixed(line, value, 6, d);
  }
}

// b is at once the equilibrium's number and the grid's row, both from 1. Only the grid values are
// masked; the sd is printed either way.
void AppendBarometerRow(std::string& line, int b, const Matrix20& grid, bool masked, double sd) {
  AppendField(line, EquilibriumAt(b).name, 12);
  for (int i = 1; i <= kGridPoints; ++i) AppendMasked(line, masked, grid(b, i), 1);
  line += "   kbar";
  AppendFixed(line, sd, 6, 1);
}

}  // namespace

// Holds no newline, AppendBanner adds it, so the text can be compared with a line already stripped
// of its ending.
const char* const kBannerFirstLine =
    "This program calculates Garnet-Hornblende-plagioclase pressures";

void AppendBanner(std::string& out) {
  out += kBannerFirstLine;
  out += "\n";
  out += "Calibration: amphibole-plagioclase-garnet barometers, garnet-hornblende thermometer\n";
  // The version has to be a string literal, since it is joined to its neighbours at compile time.
  out += "Pelorix " PELORIX_VERSION "\n";
}

void AppendReportBlock(std::string& out, const AnalysisResult& r) {
  const Vector20& oxides = r.variables;
  const Vector20& cations = r.base.Formula.Cations;
  const int n = kOxideCount;
  const EvaluationResults& b = r.base;
  std::string line;
  line.reserve(256);
  WriteLine(out, line);
  WriteLine(out, line);
  WriteLine(out, line);
  line.assign(74, '-');
  WriteLine(out, line);
  line = r.label;
  WriteLine(out, line);
  WriteLine(out, line);

  // This head and those of the next three rows are padded to eight characters, which keeps the
  // columns under one another.
  line = "oxide   ";
  for (int i = 1; i <= n; ++i) AppendField(line, OxideTable()[i].name, 6);
  WriteLine(out, line);
  line = "wt %    ";
  for (int i = 1; i <= n; ++i) AppendFixed(line, oxides[i], 6, 2);
  WriteLine(out, line);
  line = "cat     ";
  for (int i = 1; i <= n; ++i) AppendFixed(line, cations[i], 6, 3);
  WriteLine(out, line);
  line = "sd      ";
  for (int i = 1; i <= n; ++i) AppendFixed(line, r.inputSd[i], 6, 3);
  WriteLine(out, line);
  WriteLine(out, line);

  line.assign(6, ' ');
  for (int m = 1; m <= kMineralCount; ++m) AppendField(line, MineralName(m), 8);
  WriteLine(out, line);
  line.assign(6, ' ');
  for (int i = 1; i <= kMineralCount; ++i) AppendFixed(line, r.minerals[i], 8, 3);
  WriteLine(out, line);
  line = "sd    ";
  // The minerals' sds lie in the same vector as the oxides', from kXMgGt to kXAb. The row matches
  // the names and values above it only while that range has kMineralCount entries.
  for (int i = kXMgGt; i <= kXAb; ++i) AppendFixed(line, r.inputSd[i], 8, 3);
  WriteLine(out, line);
  WriteLine(out, line);

  if (r.Warned()) {
    line = "warnings:   ";
    line += WarningWords(b.Formula.Warnings);
    WriteLine(out, line);
  }
  // Written with or without warnings, so a warned block is one line longer.
  WriteLine(out, line);

  const bool masked = r.Warned();
  line = "thermometer:";
  WriteLine(out, line);
  line.assign(12, ' ');
  for (int i = 1; i <= kGridPoints; ++i) {
    AppendFixed(line, PGridHeading(i), 6, 1);
  }
  line += "   kbar    sd";
  WriteLine(out, line);
  AppendField(line, EquilibriumAt(kOutThermometer).name, 12);
  for (int i = 1; i <= kGridPoints; ++i) {
    if (masked) {
      AppendField(line, "*", 6);
    } else {
      AppendInteger(line, RoundHalfEven(b.TgthbGrid[i]), 6);
    }
  }
  line += "   degC";
  AppendInteger(line, RoundHalfEven(r.outputSd[kOutThermometer]), 6);
  WriteLine(out, line);
  WriteLine(out, line);

  line = "barometers:";
  WriteLine(out, line);
  line.assign(12, ' ');
  for (int i = 1; i <= kGridPoints; ++i) AppendInteger(line, TGridCelsius(i), 6);
  line += "   degC    sd";
  WriteLine(out, line);
  for (int k = 1; k <= kBarometerCount; ++k) {
    AppendBarometerRow(line, k, b.BaroGrid, masked, r.outputSd[k]);
    WriteLine(out, line);
  }
  WriteLine(out, line);

  AppendField(line, "avP", 12);
  for (int i = 1; i <= kGridPoints; ++i) AppendFixed(line, r.avP[i], 6, 1);
  line += "   kbar";
  WriteLine(out, line);
  AppendField(line, "+/-", 12);
  // Twice the stored sd: 0.6 is printed as 1.2, as the row's "(2sd)" says.
  for (int i = 1; i <= kGridPoints; ++i) AppendFixed(line, 2 * r.avPSd[i], 6, 1);
  line += "   kbar  (2sd)";
  WriteLine(out, line);
  AppendField(line, "f", 12);
  for (int i = 1; i <= kGridPoints; ++i) AppendFixed(line, r.avPFit[i], 6, 2);
  line += "  (limit ";
  line += FitLimitText();
  line += ")";
  WriteLine(out, line);
  WriteLine(out, line);

  line = "         Intersection of T and avP:";
  AppendFixed(line, r.intersection.CrossP, 5, 1);
  line += " kbar,";
  AppendFixed(line, r.intersection.CrossT, 5, 0);
  line += " deg C";
  WriteLine(out, line);
}

// Formatted on the first call and kept for the rest of the run, so the returned reference stays
// valid.
const std::string& FitLimitText() {
  static const std::string text = FormatFixed(AveragePressureFitLimit(), 0, 2);
  return text;
}

}  // namespace pelorix
